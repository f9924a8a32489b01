/*
 * Checks that read_request_envelope finds the top-level key and cmd strings whatever the order of
 * members, and is not stopped by arguments that are nested very deeply, hold a lone surrogate or
 * are cut off; a member that is not a string, a message that is not an object, or empty text
 * leaves the value empty.
 */
#include "shell/request_envelope.hpp"

#include <gtest/gtest.h>

namespace velmor::shell {
namespace {

TEST(RequestEnvelope, KeyAndCommandAreReadInAnyOrderPastUnreadableMembers) {
    // 100,000 nested arrays: a key written after them must still be found, so the reader has to
    // step past the arguments rather than give up at their depth.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    struct Case {
        std::string message;
        std::optional<std::string> key;
        std::optional<std::string> cmd;
    };
    const Case cases[] = {
        {R"({"key":"k1","cmd":"push_activity","args":{"event":"\ud800"}})", "k1", "push_activity"},
        {R"({"key":"k1","cmd":"push_activity","args":)" + deep + "}", "k1", "push_activity"},
        {R"({"cmd":"c","args":{"key":"inner","cmd":"inner"},"key":"k2"})", "k2", "c"},
        // The web view writes the members in no fixed order.
        {R"({"args":)" + deep + R"(,"key":"late","cmd":"c"})", "late", "c"},
        {R"({"args":{"t":"a\"]}\\","n":[1,{"x":null}]},"cmd":"c","key":"k3"})", "k3", "c"},
        {R"({"key":"\ud800","cmd":"c"})", std::nullopt, "c"},
        {R"({"key":"k4","cmd":"c","args":{"open":[)", "k4", "c"},
        {R"({"args":{"open":[,"key":"k5"})", std::nullopt, std::nullopt},
        {R"({"key":7,"cmd":["x"]})", std::nullopt, std::nullopt},
        {R"(["key","k"])", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto envelope = read_request_envelope(c.message);
        EXPECT_EQ(envelope.key, c.key) << c.message.substr(0, 60);
        EXPECT_EQ(envelope.cmd, c.cmd) << c.message.substr(0, 60);
    }
}

}  // namespace
}  // namespace velmor::shell
