#include "util/utf8.hpp"

#include "util/unicode_text.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

// The bytes in a heap block of exactly their size, so that a read past them is caught.
struct ExactBytes {
    explicit ExactBytes(std::string_view bytes)
        : data(std::make_unique<char[]>(bytes.size())), size(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), data.get());
    }
    std::string_view view() const { return {data.get(), size}; }
    std::unique_ptr<char[]> data;
    std::size_t size;
};

TEST(Utf8, ArbitraryBytesAreReadWithinTheirEnd) {
    struct Case {
        std::string bytes;
        std::string trimmed;
        bool valid;
    };
    const Case cases[] = {
        {"\xE8", "\xE8", false},  // a lead byte with nothing after it
        {"a\xF7", "a\xF7", false},
        {" \xE2\x80", "\xE2\x80", false},  // cut short after leading space
        {"\xE2\x80 ", "\xE2\x80", false},
        {"\x80\x80 x \xBF", "\x80\x80 x \xBF", false},  // stray continuation bytes
        {"\xF0\x9F\x98", "\xF0\x9F\x98", false},
        {" \xE2\x80\x83", "", true},             // U+2003 EM SPACE is trimmed
        {"\xC2\xA0\xC2", "\xC2", false},         // a lead byte right after U+00A0
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD", true},  // U+FFFD itself stays valid
    };
    for (const auto& c : cases) {
        const ExactBytes bytes(c.bytes);
        EXPECT_EQ(trim_white_space(bytes.view()), c.trimmed) << c.bytes;
        EXPECT_EQ(is_valid_utf8(bytes.view()), c.valid) << c.bytes;
        EXPECT_LE(take_code_points(bytes.view(), 1).size(), c.bytes.size());
        EXPECT_LE(count_code_points(bytes.view()), c.bytes.size());
    }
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
