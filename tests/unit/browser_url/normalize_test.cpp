#include "browser_url/normalize.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace velmor::browser_url {
namespace {

TEST(NormalizeBrowserUrl, Table) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"  https://example.com/docs/a?q=1#top \n", "https://example.com/docs/a"},
        {"HTTPS://Example.COM/Path", "HTTPS://Example.COM/Path"},
        {"HtTp://example.com", "HtTp://example.com"},
        {"example.com", "https://example.com"},
        {"example.com:8443/app/x#frag", "https://example.com:8443/app/x"},
        {"localhost:3000/api", "http://localhost:3000/api"},
        {"LocalHost", "http://LocalHost"},
        {"localhost.dev/x", "https://localhost.dev/x"},
        {"192.168.1.20/status", "http://192.168.1.20/status"},
        {"255.255.255.255", "http://255.255.255.255"},
        {"192.168.01.20/status", "https://192.168.01.20/status"},  // leading 0: dotted host
        {"192.168.1.256", "https://192.168.1.256"},
        {"192.168.1", "https://192.168.1"},
        {"https://user:secret@example.com/a", "https://example.com/a"},
        {"https://a@b@example.com/p@q", "https://example.com/p@q"},
        {"localhost:pw@example.com/x", "http://example.com/x"},
        {"user:pw@example.com", std::nullopt},
        {"user@example.com", std::nullopt},
        {"https://?q=1", "https://"},
        {"ftp://files.example.com", std::nullopt},
        {"chrome://settings", std::nullopt},
        {"about:blank", std::nullopt},
        {"Data:text/plain,hi", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"how to cook rice", std::nullopt},
        {"a\tb.com", std::nullopt},
        {"a\u00A0b.com", std::nullopt},
        {"\u3000example.com\u2029", "https://example.com"},
        {"intranet", std::nullopt},
        {".example.com", std::nullopt},
        {"example.com.", std::nullopt},
        {"my_host.example.com", std::nullopt},
        {"b\u00FCcher.de", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(normalize_browser_url(input), expected) << '"' << input << '"';
    }
}

TEST(NormalizeBrowserUrl, CapsAtTwoThousandBytesOnACharacterBoundary) {
    const std::string head = "https://example.com/";
    // 1,999 bytes, then a two-byte character at bytes 2,000 and 2,001.
    const std::string ascii = head + std::string(1999 - head.size(), 'a');
    auto cut = normalize_browser_url(ascii + "\u00E9");
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(*cut, ascii);
    // Exactly 2,000 bytes stay whole; 2,001 ASCII bytes lose one.
    EXPECT_EQ(normalize_browser_url(ascii + "b"), ascii + "b");
    EXPECT_EQ(normalize_browser_url(ascii + "bc"), ascii + "b");
}

TEST(NormalizeBrowserUrl, ArbitraryBytesAreReadWithinTheirEnd) {
    // Lead bytes with too few bytes after them, the last one right at the end of the input.
    std::string found_by_fuzzing = "\x67\xE8" + std::string(31, '\xF7') + "\x65\x65";
    ASSERT_EQ(found_by_fuzzing.size(), 35U);
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {found_by_fuzzing, std::nullopt},
        {"https://a\xF7", "https://a\xF7"},
        {"\xE2\x80", std::nullopt},
        {"example.com\xF0", std::nullopt},
        {"https://example.com/\xE2\x80\x83", "https://example.com/"},  // trailing EM SPACE
    };
    for (const auto& [input, expected] : cases) {
        // In a heap block of exactly its size, so that a read past the end is caught.
        const auto bytes = std::make_unique<char[]>(input.size());
        std::copy(input.begin(), input.end(), bytes.get());
        EXPECT_EQ(normalize_browser_url({bytes.get(), input.size()}), expected) << input;
    }
}

}  // namespace
}  // namespace velmor::browser_url
