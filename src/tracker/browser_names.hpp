#pragma once
// Which applications count as web browsers.

#include <array>
#include <string_view>

namespace velmor::tracker {

// In this order; the order only decides which name is found first.
inline constexpr std::array<std::string_view, 13> BROWSER_NAMES = {
    "chrome",        "firefox", "msedge",        "brave",           "opera",
    "vivaldi",       "safari",  "Google Chrome", "Mozilla Firefox", "Microsoft Edge",
    "Brave Browser", "Opera",   "Vivaldi",
};

// True when the lower-cased name holds a lower-cased browser name anywhere.
bool is_browser_app(std::string_view app_name);

}  // namespace velmor::tracker
