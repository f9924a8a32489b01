#include "token_vault/quoted_text.hpp"

#include <cstdio>

#include "util/unicode_text.hpp"
#include "util/utf8.hpp"

namespace velmor::token_vault {
namespace {

// Shown as it is: anything outside general categories C (controls, format characters,
// surrogates, private use, unassigned) and Z (separators), and the space.
bool is_printable(char32_t cp) {
    return cp == U' ' || !util::is_other_or_separator(cp);
}

}  // namespace

std::string quoted_literal(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        // Each malformed byte reads as one U+FFFD.
        const char32_t cp = util::decode_utf8(text, i, util::Utf8Malformed::OneByte);
        switch (cp) {
            case U'"':
                out += "\\\"";
                continue;
            case U'\\':
                out += "\\\\";
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        if (util::is_grapheme_extend(cp) || !is_printable(cp)) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
            out += buffer;
        } else {
            util::append_utf8(out, cp);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace velmor::token_vault
