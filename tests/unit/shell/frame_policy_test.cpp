// Reading a content security policy's frame-ancestors directive.

#include "shell/frame_policy.hpp"

#include <gtest/gtest.h>

namespace velmor::shell {
namespace {

TEST(FramePolicy, OnlyFrameAncestorsNoneForbidsFraming) {
    const struct {
        const char* header;
        bool forbids;
    } cases[] = {
        {"default-src 'self'; frame-ancestors 'none'", true},
        {"frame-ancestors 'none'", true},
        {"  FRAME-ANCESTORS   'NONE'  ;script-src 'self'", true},
        {"default-src 'self', frame-ancestors 'none'", true},  // the second of two policies
        {"frame-ancestors 'self'", false},
        {"frame-ancestors 'none' https://example.com", false},
        {"default-src 'none'", false},
        {"frame-ancestors-x 'none'", false},
        {"script-src 'self' 'none'; object-src frame-ancestors", false},
        {"frame-ancestors", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy_forbids_framing(c.header), c.forbids) << c.header;
    }
}

}  // namespace
}  // namespace velmor::shell
