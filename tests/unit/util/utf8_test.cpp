#include "util/utf8.hpp"

#include "util/unicode_text.hpp"
#include "util/utf16.hpp"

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

// Every reader of UTF-8 decodes through one core; they differ only in how much of a malformed
// sequence one U+FFFD stands for. The UTF-16 conversion replaces each malformed byte; the text
// readers (ICU-style) replace the longest start of a well-formed sequence.
struct MalformedCase {
    const char* bytes;
    std::u32string one_byte;
    std::u32string maximal_subpart;
};

const MalformedCase kMalformed[] = {
    {"a\x80"
     "b",
     U"a\uFFFDb", U"a\uFFFDb"},                                      // lone trail
    {"\xC0\xAF", U"\uFFFD\uFFFD", U"\uFFFD\uFFFD"},                  // overlong lead
    {"\xE2\x82", U"\uFFFD\uFFFD", U"\uFFFD"},                        // cut at the end
    {"\xE2\x82x", U"\uFFFD\uFFFDx", U"\uFFFDx"},                     // cut before ASCII
    {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
    {"\xF0\x9F\x98", U"\uFFFD\uFFFD\uFFFD", U"\uFFFD"},              // cut emoji
    {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // > U+10FFFF
    {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD", U"\uFFFD\uFFFD\uFFFD"},                  // overlong
    {"\xF5\x80", U"\uFFFD\uFFFD", U"\uFFFD\uFFFD"},                                  // no such lead
    {"\xFF", U"\uFFFD", U"\uFFFD"},
    {"\xE1\x80\xE1\x80\x80", U"\uFFFD\uFFFD\u1000", U"\uFFFD\u1000"},        // cut, then whole
    {"\xF0\x9F\x98\x80\xC3\xA9", U"\U0001F600\u00E9", U"\U0001F600\u00E9"},  // well-formed
};

std::u32string read_all(std::string_view bytes, Utf8Malformed policy) {
    std::u32string out;
    for (std::size_t pos = 0; pos < bytes.size();) {
        out.push_back(decode_utf8(bytes, pos, policy));
    }
    return out;
}

std::u16string as_utf16(const std::u32string& cps) {
    std::u16string out;
    for (char32_t cp : cps) {
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

TEST(Utf8, OneDecoderTwoReplacementPolicies) {
    for (const auto& c : kMalformed) {
        const std::string_view bytes(c.bytes);
        EXPECT_EQ(read_all(bytes, Utf8Malformed::OneByte), c.one_byte) << c.bytes;
        EXPECT_EQ(read_all(bytes, Utf8Malformed::MaximalSubpart), c.maximal_subpart) << c.bytes;
        // The callers keep their own policy.
        EXPECT_EQ(utf8_to_utf16(bytes), as_utf16(c.one_byte)) << c.bytes;
        EXPECT_EQ(utf16_length(bytes), as_utf16(c.one_byte).size()) << c.bytes;
        std::u32string read;
        for (std::size_t pos = 0; pos < bytes.size();) {
            read.push_back(next_utf8_char(bytes, pos));
        }
        EXPECT_EQ(read, c.maximal_subpart) << c.bytes;
        EXPECT_EQ(is_valid_utf8(bytes), c.one_byte.find(U'\uFFFD') == std::u32string::npos)
            << c.bytes;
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
