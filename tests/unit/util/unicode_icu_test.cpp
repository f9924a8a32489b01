// The generated Unicode tables and the UTF-8 readers against ICU, which the text helpers and the
// quoted literals used before: the same answers for every code point, every character's
// lower-case form and quoted literal, the final sigma in every neighbourhood, and malformed
// UTF-8.

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unicode/uversion.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "token_vault/quoted_text.hpp"
#include "util/unicode_tables.hpp"
#include "util/unicode_text.hpp"
#include "util/utf8.hpp"

namespace velmor::util {
namespace {

constexpr char32_t kLast = 0x10FFFF;
constexpr char32_t kSigma = 0x3A3;

bool is_surrogate(char32_t cp) {
    return cp >= 0xD800 && cp <= 0xDFFF;
}

std::string icu_lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string hex(char32_t cp) {
    std::ostringstream out;
    out << "U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(cp);
    return out.str();
}

std::string hex_bytes(std::string_view bytes) {
    std::ostringstream out;
    out << std::hex;
    for (char c : bytes) {
        out << static_cast<unsigned>(static_cast<unsigned char>(c)) << ' ';
    }
    return out.str();
}

TEST(UnicodeTablesVsIcu, SameUnicodeVersion) {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    char text[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, text);  // "15.0" for 15.0.0
    EXPECT_EQ(std::string(unicode_tables::kUnicodeVersion).rfind(text, 0), 0U)
        << "tables " << unicode_tables::kUnicodeVersion << ", ICU " << text;
}

TEST(UnicodeTablesVsIcu, PropertiesOfEveryCodePoint) {
    std::vector<std::string> differences;
    const auto compare = [&](char32_t cp, const char* name, bool tables, bool icu) {
        if (tables != icu) {
            differences.push_back(hex(cp) + " " + name);
        }
    };
    for (char32_t cp = 0; cp <= kLast; ++cp) {
        const auto c = static_cast<UChar32>(cp);
        const unsigned flags = unicode_tables::record_of(cp).flags;
        compare(cp, "White_Space", is_white_space(cp),
                u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0);
        compare(
            cp, "alphanumeric", is_alphanumeric(cp),
            u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0 || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0);
        // What decides whether a capital sigma is final.
        compare(cp, "Cased", (flags & unicode_tables::kCased) != 0,
                u_hasBinaryProperty(c, UCHAR_CASED) != 0);
        compare(cp, "Case_Ignorable", (flags & unicode_tables::kCaseIgnorable) != 0,
                u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE) != 0);
        // What a quoted literal escapes.
        compare(cp, "general category C or Z", is_other_or_separator(cp),
                (U_GET_GC_MASK(c) & (U_GC_C_MASK | U_GC_Z_MASK)) != 0);
        compare(cp, "Grapheme_Extend", is_grapheme_extend(cp),
                u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0);
    }
    EXPECT_TRUE(differences.empty())
        << differences.size() << " differences, first " << differences.front();
}

// Past U+10FFFF nothing is assigned.
TEST(UnicodeTablesVsIcu, BeyondTheLastCodePoint) {
    for (const char32_t cp : {char32_t{0x110000}, char32_t{0x7FFFFFFF}, char32_t{0xFFFFFFFF}}) {
        const auto c = static_cast<UChar32>(cp);
        EXPECT_EQ(is_other_or_separator(cp), u_charType(c) == U_UNASSIGNED) << hex(cp);
        EXPECT_EQ(is_grapheme_extend(cp), u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0)
            << hex(cp);
        EXPECT_EQ(is_white_space(cp), u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0) << hex(cp);
        EXPECT_EQ(is_alphanumeric(cp), u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0) << hex(cp);
    }
}

// Lower-cases the pieces joined, and each piece alone where the joined texts differ; the pieces
// are separated by a space, which ends a final sigma's neighbourhood.
void expect_lower_like_icu(const std::vector<std::string>& pieces,
                           std::vector<std::string>& differences) {
    std::string joined;
    for (const auto& piece : pieces) {
        joined += piece;
        joined += ' ';
    }
    if (lower_case(joined) == icu_lower(joined)) {
        return;
    }
    for (const auto& piece : pieces) {
        if (lower_case(piece) != icu_lower(piece)) {
            differences.push_back(hex_bytes(piece) + "→ " + hex_bytes(lower_case(piece)) +
                                  "instead of " + hex_bytes(icu_lower(piece)));
        }
    }
}

std::string utf8(char32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

TEST(UnicodeTablesVsIcu, LowerCaseOfEveryCodePoint) {
    std::vector<std::string> differences;
    std::vector<std::string> pieces;
    for (char32_t cp = 0; cp <= kLast; ++cp) {
        if (!is_surrogate(cp)) {
            pieces.push_back(utf8(cp));
        }
        if (pieces.size() == 4096 || cp == kLast) {
            expect_lower_like_icu(pieces, differences);
            pieces.clear();
        }
    }
    EXPECT_TRUE(differences.empty())
        << differences.size() << " differences, first " << differences.front();
}

// A capital sigma is final after a cased letter and before none, case-ignorable characters
// skipped. The properties that decide it are checked for every code point above; here a few
// code points of each kind (cased or not, case-ignorable or not) stand in every place around it.
TEST(UnicodeTablesVsIcu, FinalSigmaInEveryNeighbourhood) {
    std::vector<std::string> kinds[4];
    for (char32_t cp = 0; cp <= kLast; ++cp) {
        const auto c = static_cast<UChar32>(cp);
        auto& kind = kinds[(u_hasBinaryProperty(c, UCHAR_CASED) != 0 ? 2 : 0) +
                           (u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE) != 0 ? 1 : 0)];
        if (!is_surrogate(cp) && kind.size() < 40) {
            kind.push_back(utf8(cp));
        }
    }
    for (const auto& kind : kinds) {
        ASSERT_FALSE(kind.empty());
    }
    std::vector<std::string> samples;
    for (const auto& kind : kinds) {
        samples.insert(samples.end(), kind.begin(), kind.end());
    }
    const std::string sigma = utf8(kSigma);
    std::vector<std::string> pieces;
    for (const auto& x : samples) {
        pieces.push_back(sigma + x);
        pieces.push_back(x + sigma);
        for (const auto& y : samples) {
            pieces.push_back(x + sigma + y);
            pieces.push_back(x + y + sigma);
            pieces.push_back(sigma + x + y);
        }
    }
    std::vector<std::string> differences;
    expect_lower_like_icu(pieces, differences);
    EXPECT_TRUE(differences.empty())
        << differences.size() << " differences, first " << differences.front();
    EXPECT_EQ(lower_case("A\xCE\xA3"), "a\xCF\x82");  // the final form
    EXPECT_EQ(lower_case("A\xCE\xA3."), "a\xCF\x82.");
    EXPECT_EQ(lower_case("A\xCE\xA3"
                         "b"),
              "a\xCF\x83"
              "b");
    EXPECT_EQ(lower_case("\xCE\xA3"), "\xCF\x83");
}

// Every sequence of up to four bytes taken from the boundaries of UTF-8's byte classes: each
// reader steps as ICU's U8_NEXT and U8_PREV do, and the lower-cased text is ICU's.
TEST(UnicodeTablesVsIcu, MalformedUtf8ReadsAsIcuReadsIt) {
    const unsigned char bytes[] = {0x00, 0x20, 0x41, 0x7F, 0x80, 0x83, 0x8F, 0x90, 0x9F,
                                   0xA0, 0xA3, 0xBF, 0xC0, 0xC1, 0xC2, 0xCE, 0xDF, 0xE0,
                                   0xE2, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    constexpr std::size_t n = sizeof bytes;
    std::vector<std::string> differences;
    std::vector<std::string> pieces;
    for (std::size_t length = 1; length <= 4; ++length) {
        std::size_t count = 1;
        for (std::size_t k = 0; k < length; ++k) {
            count *= n;
        }
        for (std::size_t index = 0; index < count; ++index) {
            std::string text;
            for (std::size_t k = 0, rest = index; k < length; ++k, rest /= n) {
                text.push_back(static_cast<char>(bytes[rest % n]));
            }
            const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
            const auto size = static_cast<std::int32_t>(text.size());
            for (std::int32_t i = 0; i < size;) {
                std::size_t pos = static_cast<std::size_t>(i);
                UChar32 expected = 0;
                U8_NEXT(s, i, size, expected);
                const char32_t cp = next_utf8_char(text, pos);
                if (cp != (expected < 0 ? 0xFFFD : static_cast<char32_t>(expected)) ||
                    pos != static_cast<std::size_t>(i)) {
                    differences.push_back("next " + hex_bytes(text));
                    break;
                }
            }
            for (std::int32_t i = size; i > 0;) {
                std::size_t pos = static_cast<std::size_t>(i);
                UChar32 expected = 0;
                U8_PREV(s, 0, i, expected);
                const char32_t cp = previous_utf8_char(text, pos);
                if (cp != (expected < 0 ? 0xFFFD : static_cast<char32_t>(expected)) ||
                    pos != static_cast<std::size_t>(i)) {
                    differences.push_back("previous " + hex_bytes(text));
                    break;
                }
            }
            pieces.push_back(text);
            if (pieces.size() == 1024) {
                expect_lower_like_icu(pieces, differences);
                pieces.clear();
            }
        }
    }
    expect_lower_like_icu(pieces, differences);
    EXPECT_TRUE(differences.empty())
        << differences.size() << " differences, first " << differences.front();
}

// The quoted literal of one code point as ICU's properties decide it: escaped when it is a
// combining mark (Grapheme_Extend) or not printable (general category C or Z, the space
// excepted); the six characters with their own escapes are left to the literal's own tests.
std::string icu_quoted(char32_t cp) {
    const auto c = static_cast<UChar32>(cp);
    const bool printable = cp == U' ' || (U_GET_GC_MASK(c) & (U_GC_C_MASK | U_GC_Z_MASK)) == 0;
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0 || !printable) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
        return "\"" + std::string(buffer) + "\"";
    }
    return "\"" + utf8(cp) + "\"";
}

TEST(UnicodeTablesVsIcu, QuotedLiteralOfEveryCodePoint) {
    std::vector<std::string> differences;
    for (char32_t cp = 0; cp <= kLast; ++cp) {
        if (is_surrogate(cp) || cp == U'"' || cp == U'\\' || cp == U'\t' || cp == U'\r' ||
            cp == U'\n' || cp == 0) {
            continue;
        }
        const std::string quoted = token_vault::quoted_literal(utf8(cp));
        if (quoted != icu_quoted(cp)) {
            differences.push_back(hex(cp) + " quoted " + quoted);
        }
    }
    EXPECT_TRUE(differences.empty())
        << differences.size() << " differences, first " << differences.front();
}

}  // namespace
}  // namespace velmor::util
