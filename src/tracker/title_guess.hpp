#pragma once
// A site guessed from a browser window's title, for when the address bar gives nothing.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmor::tracker {

inline constexpr std::array<std::string_view, 3> BROWSER_SUFFIX_SEPARATORS = {" - ", " \u2014 ",
                                                                              " | "};
inline constexpr std::array<std::string_view, 2> PROFILE_SEPARATORS = {" - ", " \u2014 "};
inline constexpr std::array<std::string_view, 4> SITE_SEPARATORS = {" - ", " \u2014 ", " | ",
                                                                    " \u00B7 "};

struct SiteKeyword {
    std::string_view keyword;  // lower case
    std::string_view host;     // bare host name
};

// Well-known sites by a keyword of their name; the order is the priority.
extern const std::array<SiteKeyword, 72> SITE_KEYWORDS;

// The title without zero-width characters, a trailing browser name, a browser-profile name and
// a "and N more pages" tail; may be empty.
std::string clean_title(std::string_view title);

// A full address, a domain-like piece or word, or a well-known site's host found in the cleaned
// title; none when nothing fits.
std::optional<std::string> guess_url_from_title(std::string_view title);

// A text without plain spaces whose part after its last '.' (up to a '/') is 2 to 10 bytes of
// letters and digits.
bool looks_like_domain(std::string_view text);

// The host of the first keyword found in the lower-cased text.
std::optional<std::string> domain_from_title(std::string_view text);

}  // namespace velmor::tracker
