#include "tracker/title_guess.hpp"

#include <vector>

#include "tracker/browser_names.hpp"
#include "util/unicode_text.hpp"
#include "util/utf8.hpp"

namespace velmor::tracker {

using util::equal_ignore_ascii_case;
using util::find_ignore_ascii_case;
using util::is_alphanumeric;
using util::lower_case;
using util::split_white_space;
using util::trim_unkept;
using util::trim_white_space;

const std::array<SiteKeyword, 72> SITE_KEYWORDS = {{
    {"github", "github.com"},
    {"stack overflow", "stackoverflow.com"},
    {"stackoverflow", "stackoverflow.com"},
    {"youtube", "youtube.com"},
    {"gmail", "mail.google.com"},
    {"google docs", "docs.google.com"},
    {"google sheets", "sheets.google.com"},
    {"google slides", "slides.google.com"},
    {"google drive", "drive.google.com"},
    {"google calendar", "calendar.google.com"},
    {"google maps", "maps.google.com"},
    {"google meet", "meet.google.com"},
    {"google search", "google.com"},
    {"wikipedia", "wikipedia.org"},
    {"reddit", "reddit.com"},
    {"twitter", "twitter.com"},
    {"linkedin", "linkedin.com"},
    {"facebook", "facebook.com"},
    {"instagram", "instagram.com"},
    {"amazon", "amazon.com"},
    {"netflix", "netflix.com"},
    {"spotify", "open.spotify.com"},
    {"slack", "app.slack.com"},
    {"discord", "discord.com"},
    {"notion", "notion.so"},
    {"figma", "figma.com"},
    {"jira", "atlassian.net"},
    {"confluence", "atlassian.net"},
    {"bitbucket", "bitbucket.org"},
    {"gitlab", "gitlab.com"},
    {"trello", "trello.com"},
    {"asana", "app.asana.com"},
    {"zoom", "zoom.us"},
    {"microsoft teams", "teams.microsoft.com"},
    {"outlook", "outlook.office.com"},
    {"chatgpt", "chatgpt.com"},
    {"openai", "openai.com"},
    {"claude", "claude.ai"},
    {"vercel", "vercel.com"},
    {"netlify", "app.netlify.com"},
    {"heroku", "dashboard.heroku.com"},
    {"aws console", "console.aws.amazon.com"},
    {"azure portal", "portal.azure.com"},
    {"codepen", "codepen.io"},
    {"codesandbox", "codesandbox.io"},
    {"replit", "replit.com"},
    {"medium", "medium.com"},
    {"dev community", "dev.to"},
    {"hacker news", "news.ycombinator.com"},
    {"producthunt", "producthunt.com"},
    {"dribbble", "dribbble.com"},
    {"behance", "behance.net"},
    {"pinterest", "pinterest.com"},
    {"twitch", "twitch.tv"},
    {"whatsapp", "web.whatsapp.com"},
    {"telegram", "web.telegram.org"},
    {"dropbox", "dropbox.com"},
    {"canva", "canva.com"},
    {"miro", "miro.com"},
    {"airtable", "airtable.com"},
    {"hubspot", "app.hubspot.com"},
    {"salesforce", "salesforce.com"},
    {"shopify", "admin.shopify.com"},
    {"stripe dashboard", "dashboard.stripe.com"},
    {"firebase", "console.firebase.google.com"},
    {"supabase", "supabase.com"},
    {"planetscale", "app.planetscale.com"},
    {"npmjs", "npmjs.com"},
    {"crates.io", "crates.io"},
    {"pypi", "pypi.org"},
    {"docker hub", "hub.docker.com"},
    {"stackoverflow jobs", "stackoverflow.com"},
}};

namespace {

constexpr std::array<std::string_view, 4> kZeroWidth = {"\u200B", "\u200C", "\u200D", "\uFEFF"};

struct Split {
    std::string_view before;
    std::string_view after;
};

std::optional<Split> split_last(std::string_view text, std::string_view separator) {
    const auto at = text.rfind(separator);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return Split{text.substr(0, at), text.substr(at + separator.size())};
}

std::vector<std::string_view> split_every(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (auto at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

bool is_url_end_char(char32_t cp) {
    return is_alphanumeric(cp) ||
           std::u32string_view(U"#%&-./:=?_").find(cp) != std::u32string_view::npos;
}

bool is_site_end_char(char32_t cp) {
    return is_alphanumeric(cp) || cp == U'.' || cp == U'/';
}

bool is_profile_name(std::string_view part) {
    const std::string name = lower_case(trim_white_space(part));
    return name.starts_with("profile") || name == "personal" || name == "work" || name == "guest";
}

bool is_browser_name(std::string_view part) {
    for (std::string_view browser : BROWSER_NAMES) {
        if (equal_ignore_ascii_case(part, browser)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string clean_title(std::string_view title) {
    std::string text;
    text.reserve(title.size());
    for (std::size_t i = 0; i < title.size();) {
        bool skipped = false;
        for (std::string_view zw : kZeroWidth) {
            if (title.substr(i).starts_with(zw)) {
                i += zw.size();
                skipped = true;
                break;
            }
        }
        if (!skipped) {
            text += title[i++];
        }
    }

    for (std::string_view separator : BROWSER_SUFFIX_SEPARATORS) {
        auto split = split_last(text, separator);
        if (split && is_browser_name(trim_white_space(split->after))) {
            text = std::string(trim_white_space(split->before));
            break;
        }
    }

    for (std::string_view separator : PROFILE_SEPARATORS) {
        auto split = split_last(text, separator);
        if (split && is_profile_name(split->after)) {
            text = std::string(trim_white_space(split->before));
        }
    }

    const auto tail = find_ignore_ascii_case(text, " and ");
    if (tail != std::string_view::npos &&
        lower_case(std::string_view(text).substr(tail)).find("more page") != std::string::npos) {
        text = std::string(trim_white_space(std::string_view(text).substr(0, tail)));
    }
    return text;
}

std::optional<std::string> guess_url_from_title(std::string_view title) {
    const std::string cleaned = clean_title(title);
    if (cleaned.empty()) {
        return std::nullopt;
    }
    const auto words = split_white_space(cleaned);
    for (std::string_view word : words) {
        const std::string_view trimmed = trim_unkept(word, is_url_end_char);
        if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) {
            return std::string(trimmed);
        }
    }
    for (std::string_view separator : SITE_SEPARATORS) {
        for (std::string_view piece : split_every(cleaned, separator)) {
            const std::string_view trimmed = trim_white_space(piece);
            if (looks_like_domain(trimmed)) {
                return std::string(trimmed);
            }
        }
    }
    for (std::string_view word : words) {
        const std::string_view trimmed = trim_unkept(word, is_site_end_char);
        if (looks_like_domain(trimmed)) {
            return std::string(trimmed);
        }
    }
    return domain_from_title(cleaned);
}

bool looks_like_domain(std::string_view text) {
    if (text.empty() || text.find(' ') != std::string_view::npos) {
        return false;
    }
    const auto dot = text.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string_view last = text.substr(dot + 1);
    last = last.substr(0, last.find('/'));
    if (last.size() < 2 || last.size() > 10) {
        return false;
    }
    // A malformed sequence reads as U+FFFD, which is not alphanumeric.
    for (std::size_t i = 0; i < last.size();) {
        if (!is_alphanumeric(util::next_utf8_char(last, i))) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> domain_from_title(std::string_view text) {
    const std::string lowered = lower_case(text);
    for (const auto& row : SITE_KEYWORDS) {
        if (lowered.find(row.keyword) != std::string::npos) {
            return std::string(row.host);
        }
    }
    return std::nullopt;
}

}  // namespace velmor::tracker
