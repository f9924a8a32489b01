#include "shell/open_scope.hpp"

#include <gtest/gtest.h>

namespace velmor::shell {
namespace {

TEST(OpenScope, AdmitsWebMailAndPhoneAddressesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://portal.velmor.example/downloads", true},
        {"http://127.0.0.1:8080/", true},
        {"mailto:help@velmor.example", true},
        {"tel:0123456", true},
        {"https://", false},
        {"https://-evil.example", false},  // not a word character after the scheme
        {"https:///etc/passwd", false},
        {"https://a", false},  // one word character and nothing after it
        {"file:///etc/passwd", false},
        {"ftp://files.example", false},
        {"javascript:alert(1)", false},
        {"HTTPS://portal.example", false},  // the rule is case-sensitive
        {" https://portal.example", false},
        {"", false},
    };
    for (const auto& [address, admitted] : cases) {
        EXPECT_EQ(open_scope_admits(address), admitted) << address;
    }
}

}  // namespace
}  // namespace velmor::shell
