#include "util/utf8.hpp"

#include "util/unicode_text.hpp"

#include <gtest/gtest.h>

namespace velmor::util {
namespace {

TEST(Utf8, Validation) {
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},
        {"\xC3\xA9", true},           // é
        {"\xF0\x9F\x98\x80", true},   // emoji
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(text), valid) << text;
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_white_space(" \t\xE3\x80\x80name\xC2\xA0\r\n"), "name");
    // U+200B ZERO WIDTH SPACE is not White_Space.
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
    EXPECT_EQ(trim_white_space(" \n "), "");
}

TEST(Utf8, CutsByCharacters) {
    std::string two_byte;
    for (int i = 0; i < 3; ++i) {
        two_byte += "\xC3\xA9";
    }
    EXPECT_EQ(count_code_points(two_byte), 3U);
    EXPECT_EQ(take_code_points(two_byte, 2), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(take_code_points(two_byte, 3), two_byte);
    EXPECT_EQ(take_code_points(two_byte, 10), two_byte);
}

}  // namespace
}  // namespace velmor::util
