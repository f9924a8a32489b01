#pragma once
// A position in JSON text and the steps every hand-written reader of it takes: white space, one
// expected character, the end. The readers that build on it add their own tokens.

#include <cstddef>
#include <string_view>

namespace velmor::util {

inline bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class JsonCursor {
  public:
    explicit JsonCursor(std::string_view text) : text_(text) {}

    void skip_space() {
        while (at_ < text_.size() && is_json_space(text_[at_])) {
            ++at_;
        }
    }
    // Steps over white space and then `c`, when `c` is next.
    bool take(char c) {
        skip_space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        skip_space();
        return at_ < text_.size() && text_[at_] == c;
    }
    // The next character after white space, or '\0' at the end.
    char next() {
        skip_space();
        return at_ < text_.size() ? text_[at_] : '\0';
    }
    bool at_end() {
        skip_space();
        return at_ == text_.size();
    }
    std::size_t position() const { return at_; }

  protected:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace velmor::util
