/*
 * Checks that parse_version accepts only strict semantic versions, with an optional leading v, and
 * that compare_versions orders them by semantic version precedence in both directions; to_string
 * writes the version back without the v.
 */
#include <gtest/gtest.h>

#include "updater/version.hpp"

namespace velmor::updater {
namespace {

struct Order {
    const char* a;
    const char* b;
    int expected;  // sign of compare(a, b)
};

TEST(Version, OrdersBySemanticVersionPrecedence) {
    const Order cases[] = {
        {"0.3.0", "0.3.0", 0},
        {"0.4.0", "0.3.0", 1},
        {"0.3.1", "0.3.0", 1},
        {"1.0.0", "0.99.99", 1},
        {"0.10.0", "0.9.0", 1},  // numeric, not text order
        {"v0.4.0", "0.4.0", 0},
        {"0.4.0-beta.1", "0.4.0", -1},
        {"0.4.0-beta.2", "0.4.0-beta.10", -1},
        {"0.4.0-alpha", "0.4.0-alpha.1", -1},
        {"0.4.0-1", "0.4.0-alpha", -1},
        {"0.3.0+build.7", "0.3.0", 0},
        {"0.4.0-rc.1", "0.3.0", 1},
    };
    for (const auto& c : cases) {
        auto a = parse_version(c.a);
        auto b = parse_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        const int got = compare_versions(*a, *b);
        // Reduces any result to its sign, so compare_versions may return any magnitude; comparing
        // b with a must give the opposite sign.
        EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.a << " vs " << c.b;
        const int back = compare_versions(*b, *a);
        EXPECT_EQ((back > 0) - (back < 0), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
    // Leading zeros, missing or extra parts, empty pre-release or build parts, empty identifiers,
    // surrounding text and a leading minus are all refused.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01",
                             "1.2.3+", "1.2.3-a..b", " 1.2.3", "1.2.3/../../x", "-1.2.3"}) {
        EXPECT_FALSE(parse_version(text).has_value()) << text;
    }
}

TEST(Version, WritesItselfBack) {
    auto v = parse_version("v1.20.3-rc.1+exp.sha");
    ASSERT_TRUE(v);
    // The v is dropped while the pre-release and build parts are kept as written.
    EXPECT_EQ(v->to_string(), "1.20.3-rc.1+exp.sha");
}

}  // namespace
}  // namespace velmor::updater
