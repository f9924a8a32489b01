#include "token_vault/quoted_text.hpp"

#include <gtest/gtest.h>

namespace velmor::token_vault {
namespace {

TEST(QuotedLiteral, Escapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", R"("plain text")"},
        {"", R"("")"},
        {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
        {"tab\tcr\rlf\n", R"("tab\tcr\rlf\n")"},
        {std::string("nul\0end", 7), R"("nul\0end")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},  // other control characters
        {"e\xCC\x81", R"("e\u{301}")"},              // combining acute accent
        {"\xE2\x83\x9D", R"("\u{20dd}")"},           // enclosing circle, alone
        {"a\xC2\xA0"
         "b",
         R"("a\u{a0}b")"},                                      // no-break space
        {"\xE2\x80\x8B\xE2\x80\xA8", R"("\u{200b}\u{2028}")"},  // format char, line separator
        {"\xEE\x80\x80", R"("\u{e000}")"},                      // private use
        {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80",
         "\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80\""},
        {"bad\xFF"
         "byte",
         "\"bad\xEF\xBF\xBD"
         "byte\""},                                                      // not UTF-8: U+FFFD
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},    // encoded surrogate
        {"\xF0\x9F\x98!", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!\""},  // cut: one per byte
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(quoted_literal(text), expected) << expected;
    }
}

}  // namespace
}  // namespace velmor::token_vault
