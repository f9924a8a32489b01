#include <gtest/gtest.h>

#include "shell/exec_quoting.hpp"

namespace velmor::shell {
namespace {

TEST(QuoteExecArgument, EscapesWhatTheExecKeyWouldOtherwiseRead) {
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/velmor/agent", R"("/opt/velmor/agent")"},
        {"/home/a b/agent", R"("/home/a b/agent")"},
        {"/opt/100%/agent", R"("/opt/100%%/agent")"},
        {"/opt/%u/agent", R"("/opt/%%u/agent")"},
        {R"(/opt/"q"/a$b`c\d)", R"("/opt/\\"q\\"/a\\$b\\`c\\\\d")"},
    };
    for (const auto& [arg, expected] : cases) {
        EXPECT_EQ(quote_exec_argument(arg), expected) << arg;
    }
}

}  // namespace
}  // namespace velmor::shell
