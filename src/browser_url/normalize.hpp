#pragma once
// Turns the text of a browser's address bar into the address the snapshot reports.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::browser_url {

inline constexpr std::size_t MAX_URL_BYTES = 2000;

// An http:// or https:// address without query, fragment or user information, at most
// MAX_URL_BYTES long; none for blank text, search phrases and addresses of other schemes. A text
// without a scheme gets "http://" (localhost, a dotted-decimal IPv4 address) or "https://" (a
// dotted host name).
std::optional<std::string> normalize_browser_url(std::string_view raw);

}  // namespace velmor::browser_url
