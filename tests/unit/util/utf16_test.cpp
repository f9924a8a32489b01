#include "util/utf16.hpp"

#include <gtest/gtest.h>

namespace velmor::util {
namespace {

struct Case {
    std::u16string units;
    std::string lossy;
    bool valid;
};

TEST(Utf16, DecodesPairsAndReplacesUnpairedSurrogates) {
    const Case cases[] = {
        {u"", "", true},
        {u"Notes - Editor", "Notes - Editor", true},
        {u"caf\u00e9 \u2713", "caf\xc3\xa9 \xe2\x9c\x93", true},
        {u"\U0001D11E clef", "\xf0\x9d\x84\x9e clef", true},  // pair
        {std::u16string{u'a', char16_t(0xD834), u'b'},
         "a\xef\xbf\xbd"
         "b",
         false},                                                           // lone high
        {std::u16string{u'a', char16_t(0xDD1E)}, "a\xef\xbf\xbd", false},  // lone low
        {std::u16string{char16_t(0xDD1E), char16_t(0xD834)}, "\xef\xbf\xbd\xef\xbf\xbd", false},
        {std::u16string{char16_t(0xD834)}, "\xef\xbf\xbd", false},  // cut pair
        {std::u16string{u'x', u'\0', u'y'}, std::string("x\0y", 3), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16_to_utf8_lossy(c.units), c.lossy) << c.lossy;
        const auto strict = utf16_to_utf8_strict(c.units);
        EXPECT_EQ(strict.has_value(), c.valid) << c.lossy;
        if (c.valid) {
            EXPECT_EQ(*strict, c.lossy);
            EXPECT_EQ(utf8_to_utf16(c.lossy), c.units);
            EXPECT_EQ(utf16_length(c.lossy), c.units.size());
        }
    }
}

TEST(Utf16, MalformedUtf8BecomesReplacementUnits) {
    EXPECT_EQ(utf8_to_utf16("a\xff"
                            "b"),
              std::u16string(u"a\uFFFDb"));
    EXPECT_EQ(utf8_to_utf16("\xe2\x9c"), std::u16string(u"\uFFFD\uFFFD"));  // cut sequence
    EXPECT_EQ(utf8_to_utf16("\xed\xa0\x80"), std::u16string(u"\uFFFD\uFFFD\uFFFD"));  // surrogate
    EXPECT_EQ(utf16_length("\xf0\x9d\x84\x9e\xff"), 3U);
}

}  // namespace
}  // namespace velmor::util
