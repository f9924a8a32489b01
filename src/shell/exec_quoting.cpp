#include "shell/exec_quoting.hpp"

namespace velmor::shell {

// A quoted argument of the entry's Exec key: a backslash before " ` $ \, and that backslash
// doubled because the key's value is itself unescaped once; "%" doubled, since a single one
// starts a field code.
std::string quote_exec_argument(const std::string& arg) {
    std::string out;
    out.push_back('"');
    for (char c : arg) {
        if (c == '\\') {
            out.append(3, '\\');  // the backslash itself is doubled by the value's escaping too
        } else if (c == '"' || c == '`' || c == '$') {
            out.append(2, '\\');
        } else if (c == '%') {
            out.push_back('%');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace velmor::shell
