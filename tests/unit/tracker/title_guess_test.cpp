#include "tracker/title_guess.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmor::tracker {
namespace {

struct GuessCase {
    const char* title;
    const char* cleaned;
    std::optional<std::string> guess;
};

TEST(TitleGuess, CleansAndGuesses) {
    const GuessCase cases[] = {
        // Worked titles.
        {"Inbox - Gmail - Google Chrome", "Inbox - Gmail", "mail.google.com"},
        {"Q3 plan - Profile 1 - Microsoft Edge", "Q3 plan", std::nullopt},
        {"Issue list and 3 more pages - Work - Microsoft Edge", "Issue list", std::nullopt},
        {"Release 3.12 notes - Mozilla Firefox", "Release 3.12 notes", "3.12"},
        {"report.pdf \u2014 Viewer \u2014 Opera", "report.pdf \u2014 Viewer", "report.pdf"},
        {"Google Chrome - Help", "Google Chrome - Help", std::nullopt},
        // Nothing left after cleaning.
        {"\u200B\u200C\u200D\uFEFF", "", std::nullopt},
        {" - Google Chrome", "", std::nullopt},
        // Zero-width characters go wherever they stand.
        {"git\u200Bhub - Firefox", "github", "github.com"},
        // At most one browser name goes; the last " - " is tried before the last " — ".
        {"A - B \u2014 Chrome", "A - B", std::nullopt},
        {"X - Chrome - Chrome", "X - Chrome", std::nullopt},
        {"Notes - CHROME", "Notes", std::nullopt},
        {"Notes - Chrome Beta", "Notes - Chrome Beta", std::nullopt},
        {"Notes - Google Chrome Canary", "Notes - Google Chrome Canary", std::nullopt},
        // Profile names: only after " - " and " — ".
        {"Mail | Work \u2014 Opera", "Mail | Work", std::nullopt},
        {"Mail - Personal", "Mail", std::nullopt},
        {"Mail \u2014 GUEST - Work", "Mail", std::nullopt},
        {"Mail - Profiles of users", "Mail", std::nullopt},
        {"Mail - Workshop", "Mail - Workshop", std::nullopt},
        // Page-count tails: the first " and " decides.
        {"Rock and Roll - Site and 2 more pages", "Rock", std::nullopt},
        {"Rock AND Roll and 2 More Pages", "Rock", std::nullopt},
        {"Salt and pepper", "Salt and pepper", std::nullopt},
        // Characters whose lower-case form has another length do not move the cut.
        {"\u212Aelvin notes and 2 more pages", "\u212Aelvin notes", std::nullopt},
        {"\u0130stanbul and 4 more pages - Chrome", "\u0130stanbul", std::nullopt},
        // URL words: end characters trimmed, inner kept; the scheme in lower case only.
        {"see (https://example.org/a_b?x=1), now", "see (https://example.org/a_b?x=1), now",
         "https://example.org/a_b?x=1"},
        {"HTTPS://Example.org/x", "HTTPS://Example.org/x", "HTTPS://Example.org/x"},
        {"go to http://localhost:8080 now", "go to http://localhost:8080 now",
         "http://localhost:8080"},
        // Site pieces before site words, in separator order.
        {"Docs \u00B7 wiki.example.net \u00B7 team", "Docs \u00B7 wiki.example.net \u00B7 team",
         "wiki.example.net"},
        {"Welcome to (news.example.com)!", "Welcome to (news.example.com)!", "news.example.com"},
        // Keywords, in table order, inside longer words and in any case.
        {"zoomed in", "zoomed in", "zoom.us"},
        {"JIRA board", "JIRA board", "atlassian.net"},
        {"Stackoverflow Jobs", "Stackoverflow Jobs", "stackoverflow.com"},
        {"Search on crates.io", "Search on crates.io", "crates.io"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_title(c.title), c.cleaned) << c.title;
        EXPECT_EQ(guess_url_from_title(c.title), c.guess) << c.title;
    }
}

TEST(TitleGuess, LooksLikeDomain) {
    const std::pair<const char*, bool> cases[] = {
        {"3.12", true},
        {"1.2.3", false},
        {"a.b", false},
        {"notes.backup", true},
        {"x.abcdefghijk", false},  // 11 letters
        {"x.abcdefghij", true},    // 10 letters
        {"end.", false},
        {"x.txt/more", true},
        {"x.\u03B1\u03B2\u03B3\u03B4", true},               // 4 Greek letters, 8 bytes
        {"x.\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6", false},  // 6 Greek letters, 12 bytes
        {"file name.txt", false},
        {"tab\tname.txt", true},  // only the plain space counts
        {"", false},
        {"nodot", false},
        {"x.t-t", false},
        {"x.\u0661\u0662", true},  // Arabic-Indic digits are numbers
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(looks_like_domain(text), expected) << text;
    }
}

TEST(TitleGuess, SiteKeywordTable) {
    ASSERT_EQ(SITE_KEYWORDS.size(), 72U);
    std::set<std::string_view> keywords;
    for (const auto& row : SITE_KEYWORDS) {
        EXPECT_TRUE(keywords.insert(row.keyword).second) << row.keyword;
        for (char c : row.keyword) {
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << row.keyword;
        }
        EXPECT_TRUE(looks_like_domain(row.host)) << row.host;
        EXPECT_EQ(row.host.find_first_of(":/ "), std::string_view::npos) << row.host;
    }
    EXPECT_EQ(SITE_KEYWORDS[1].host, SITE_KEYWORDS[2].host);
    EXPECT_EQ(SITE_KEYWORDS[2].host, SITE_KEYWORDS[71].host);
    EXPECT_EQ(SITE_KEYWORDS[26].host, SITE_KEYWORDS[27].host);
    EXPECT_EQ(SITE_KEYWORDS[68].keyword, SITE_KEYWORDS[68].host);
    EXPECT_EQ(domain_from_title("nothing known here"), std::nullopt);
    EXPECT_EQ(domain_from_title("GitHub and GitLab"), "github.com");  // table order decides
}

}  // namespace
}  // namespace velmor::tracker
