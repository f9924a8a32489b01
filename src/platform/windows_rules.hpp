#pragma once
// Rules of the Windows back end that need no Windows header: kept as plain functions so that
// every build compiles and tests them. Portable code never calls them; the Windows back end
// applies them behind the platform interfaces.

#include <cstdint>
#include <string_view>

#include "platform/screen_source.hpp"

namespace velmor::platform::windows_rules {

// Both separate the components of a Windows path.
inline constexpr std::string_view kPathSeparators = "\\/";

// The file name (last component) of a Windows path.
constexpr std::string_view file_name_of(std::string_view path) {
    const auto slash = path.find_last_of(kPathSeparators);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name of the host process whose windows frame other applications' windows.
inline constexpr std::string_view kFrameHostFileName = "ApplicationFrameHost.exe";

// Whether an executable is the frame host, so that its window stands for the framed one.
constexpr bool is_frame_host(std::string_view image_path) {
    return file_name_of(image_path) == kFrameHostFileName;
}

// Windows builds below this one leave the fourth byte of a screen copy 0.
inline constexpr std::uint32_t kAlphaBuildThreshold = 9200;

// The rule for a Windows build number; a missing or unreadable build counts as 0.
constexpr AlphaRule alpha_rule_for_build(std::uint32_t build) {
    return build < kAlphaBuildThreshold ? AlphaRule::ZeroBecomesOpaque : AlphaRule::KeepAsCopied;
}

}  // namespace velmor::platform::windows_rules
