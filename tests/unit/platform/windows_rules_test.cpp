#include "platform/windows_rules.hpp"

#include <gtest/gtest.h>

namespace velmor::platform::windows_rules {
namespace {

TEST(WindowsRules, FrameHostIsTheExactFileNameAfterEitherSeparator) {
    const std::pair<const char*, bool> cases[] = {
        {"C:\\Windows\\System32\\ApplicationFrameHost.exe", true},
        {"C:/Windows/System32/ApplicationFrameHost.exe", true},
        {"ApplicationFrameHost.exe", true},
        {"C:\\Windows\\System32\\applicationframehost.exe", false},
        {"C:\\Windows\\System32\\ApplicationFrameHost.exe.bak", false},
        {"C:\\ApplicationFrameHost.exe\\calc.exe", false},
        {"", false},
    };
    for (const auto& [path, host] : cases) {
        EXPECT_EQ(is_frame_host(path), host) << path;
    }
}

}  // namespace
}  // namespace velmor::platform::windows_rules
