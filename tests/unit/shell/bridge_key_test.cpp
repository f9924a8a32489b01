#include "shell/bridge_key.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmor::shell {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
    const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(hello, sizeof hello), "HelloWorld");
    const std::uint8_t zeros[4] = {};
    EXPECT_EQ(z85_encode(zeros, 4), "00000");
    const std::uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(z85_encode(ones, 4), "%nSc0");
}

TEST(BridgeKey, IsTwentyZ85CharactersAndFreshEachTime) {
    const std::string alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto key = make_bridge_key();
        ASSERT_TRUE(key.ok()) << key.error();
        ASSERT_EQ(key->size(), 20u);
        EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos) << *key;
        // Nothing in the key can end the script string it is written into.
        EXPECT_EQ(key->find_first_of("'\"\\"), std::string::npos);
        seen.insert(*key);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(BridgeKey, ComparisonNeedsTheWholeKey) {
    const std::string key = "abcdefghij0123456789";
    EXPECT_TRUE(keys_equal(key, key));
    EXPECT_FALSE(keys_equal(key, ""));
    EXPECT_FALSE(keys_equal(key, key.substr(0, 19)));
    EXPECT_FALSE(keys_equal(key, key + "x"));
    EXPECT_FALSE(keys_equal(key, "abcdefghij012345678X"));
    EXPECT_FALSE(keys_equal(key, "Xbcdefghij0123456789"));
}

}  // namespace
}  // namespace velmor::shell
