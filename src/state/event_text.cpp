#include "state/event_text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "util/json_cursor.hpp"
#include "util/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmor::state {
namespace {

// Objects and arrays inside `metadata` deeper than this go to the general reader.
constexpr int kMaxFastDepth = 32;
// Longer integers may not fit the reader's 64-bit numbers; they go to the general reader.
constexpr std::size_t kMaxFastDigits = 18;

bool is_lower_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The escapes the event writer writes for a control character: the short forms, else \u00xx.
bool has_short_escape(unsigned code) {
    return code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r';
}

// One member of an object being written.
struct Member {
    std::string_view key;  // the key's characters, without quotes
    std::size_t begin;     // its `"key":value` text in the output
    std::size_t end;
};

class EventScanner : public util::JsonCursor {
  public:
    // `members` is the list the members of open objects are kept in while they are written.
    EventScanner(std::string_view text, std::vector<Member>& members)
        : JsonCursor(text), members_(members) {}

    // A text token, quotes included, whose escapes are exactly those the writer would write for
    // the same text, so that it can be copied as it is; empty otherwise.
    std::string_view canonical_string() {
        skip_space();
        if (at_ >= text_.size() || text_[at_] != '"') {
            return {};
        }
        const std::size_t start = at_++;
        bool escaped = false;
        bool ascii = true;
        for (;;) {
            skip_plain_run(ascii);
            if (at_ >= text_.size()) {
                return {};
            }
            if (text_[at_] == '"') {
                ++at_;
                const auto token = text_.substr(start, at_ - start);
                // Escapes are ASCII, so checking the whole token checks the characters.
                if (!ascii && !util::is_valid_utf8(token)) {
                    return {};
                }
                last_escaped_ = escaped;
                return token;
            }
            // A backslash, or a control character (which JSON text may not hold).
            if (text_[at_] != '\\' || !canonical_escape()) {
                return {};
            }
            escaped = true;
        }
    }
    // Whether the last text token held an escape.
    bool last_escaped() const { return last_escaped_; }

    // An integer token as the writer writes it (no sign for zero, no leading zero, no fraction
    // or exponent, at most kMaxFastDigits digits); empty otherwise.
    std::string_view canonical_integer(bool allow_minus) {
        skip_space();
        const std::size_t start = at_;
        if (allow_minus && at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        const std::size_t digits = at_;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            ++at_;
        }
        const std::size_t count = at_ - digits;
        if (count == 0 || count > kMaxFastDigits || (text_[digits] == '0' && count > 1) ||
            (text_[digits] == '0' && digits != start)) {
            return {};
        }
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
            return {};
        }
        return text_.substr(start, at_ - start);
    }

    bool take_word(std::string_view word) {
        skip_space();
        if (text_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    // Appends one value in the writer's form: members of every object in ascending key order,
    // no space. False when the value is one the general reader must read.
    bool write_value(std::string& out, int depth) {
        switch (next()) {
            case '"': {
                const auto token = canonical_string();
                out += token;
                return !token.empty();
            }
            case '{':
                return depth < kMaxFastDepth && write_object(out, depth + 1);
            case '[':
                return depth < kMaxFastDepth && write_array(out, depth + 1);
            case 't':
                out += "true";
                return take_word("true");
            case 'f':
                out += "false";
                return take_word("false");
            case 'n':
                out += "null";
                return take_word("null");
            default: {
                const auto token = canonical_integer(true);
                out += token;
                return !token.empty();
            }
        }
    }

  private:
    // Steps over characters that need no attention inside a text (anything but a quote, a
    // backslash or a control character), sixteen at a time where the processor allows;
    // `ascii` turns false when one of them is not ASCII.
    void skip_plain_run(bool& ascii) {
        const char* const data = text_.data();
        const std::size_t size = text_.size();
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i zero = _mm_setzero_si128();
        while (at_ + 16 <= size) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at_));
            // Signed bytes: those from 0x80 up are negative, so 0 <= v < 0x20 is a control.
            const __m128i control =
                _mm_andnot_si128(_mm_cmplt_epi8(v, zero), _mm_cmplt_epi8(v, space));
            const __m128i stop = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
            const auto stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
            if (stops == 0) {
                ascii = ascii && high == 0;
                at_ += 16;
                continue;
            }
            const unsigned before = (1u << static_cast<unsigned>(__builtin_ctz(stops))) - 1;
            ascii = ascii && (high & before) == 0;
            at_ += static_cast<std::size_t>(__builtin_ctz(stops));
            return;
        }
#endif
        while (at_ < size) {
            const auto c = static_cast<unsigned char>(data[at_]);
            if (c < 0x20 || c == '"' || c == '\\') {
                return;
            }
            ascii = ascii && c < 0x80;
            ++at_;
        }
    }

    bool canonical_escape() {
        if (at_ + 1 >= text_.size()) {
            return false;
        }
        const char e = text_[at_ + 1];
        if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
            at_ += 2;
            return true;
        }
        // \u00xx for a control character without a short form, in lower-case hex.
        if (e != 'u' || at_ + 6 > text_.size() || text_[at_ + 2] != '0' || text_[at_ + 3] != '0' ||
            (text_[at_ + 4] != '0' && text_[at_ + 4] != '1') || !is_lower_hex(text_[at_ + 5])) {
            return false;
        }
        const char low = text_[at_ + 5];
        const unsigned code = static_cast<unsigned>(text_[at_ + 4] - '0') * 16 +
                              static_cast<unsigned>(low <= '9' ? low - '0' : low - 'a' + 10);
        if (has_short_escape(code)) {
            return false;
        }
        at_ += 6;
        return true;
    }

    bool write_object(std::string& out, int depth) {
        take('{');
        out += '{';
        if (take('}')) {
            out += '}';
            return true;
        }
        // Members of every open object share one list; this object's start at `first`.
        std::vector<Member>& members = members_;
        const std::size_t first = members.size();
        bool ascending = true;
        do {
            const std::size_t begin = out.size();
            const auto key = canonical_string();
            if (key.empty() || last_escaped() || !take(':')) {
                return false;
            }
            const auto name = key.substr(1, key.size() - 2);
            if (members.size() > first && !(members.back().key < name)) {
                ascending = false;
            }
            out += key;
            out += ':';
            if (!write_value(out, depth)) {
                return false;
            }
            members.push_back({name, begin, out.size()});
        } while (take(',') && (out += ',', true));
        if (!take('}')) {
            return false;
        }
        if (!ascending && !sort_members(out, members, first)) {
            return false;
        }
        members.resize(first);
        out += '}';
        return true;
    }

    // Rewrites the members from `first` on, written last, in ascending key order; false for a
    // repeated key.
    static bool sort_members(std::string& out, std::vector<Member>& members, std::size_t first) {
        const auto begin = members.begin() + static_cast<std::ptrdiff_t>(first);
        const std::size_t start = begin->begin;
        std::sort(begin, members.end(),
                  [](const Member& a, const Member& b) { return a.key < b.key; });
        for (auto it = begin + 1; it < members.end(); ++it) {
            if ((it - 1)->key == it->key) {
                return false;
            }
        }
        // The members' text waits in a buffer that keeps its room on this thread.
        thread_local std::string written;
        written.assign(out, start);
        out.resize(start);
        for (auto it = begin; it < members.end(); ++it) {
            if (it != begin) {
                out += ',';
            }
            out.append(written, it->begin - start, it->end - it->begin);
        }
        return true;
    }

    bool write_array(std::string& out, int depth) {
        take('[');
        out += '[';
        if (take(']')) {
            out += ']';
            return true;
        }
        do {
            if (!write_value(out, depth)) {
                return false;
            }
        } while (take(',') && (out += ',', true));
        out += ']';
        return take(']');
    }

    bool last_escaped_ = false;
    std::vector<Member>& members_;
};

enum Field : std::size_t { kType, kApp, kTitle, kUrl, kDuration, kTimestamp, kMetadata, kCount };

// The field named by a member's key token (quotes included); kCount for any other.
Field field_of(std::string_view key) {
    using namespace std::string_view_literals;
    switch (key.size()) {
        case 5:
            return key == "\"url\""sv ? kUrl : kCount;
        case 10:
            return key == "\"app_name\""sv ? kApp : key == "\"metadata\""sv ? kMetadata : kCount;
        case 11:
            return key == "\"timestamp\""sv ? kTimestamp : kCount;
        case 12:
            return key == "\"event_type\""sv ? kType : kCount;
        case 14:
            return key == "\"window_title\""sv ? kTitle : kCount;
        case 18:
            return key == "\"duration_seconds\""sv ? kDuration : kCount;
        default:
            return kCount;
    }
}

// Reads one value of `field` into `token` (texts and numbers as their tokens) or, for the
// metadata, into `metadata` in the writer's form.
bool read_field(EventScanner& scan, Field field, std::string_view& token, std::string& metadata) {
    switch (field) {
        case kType:
        case kApp:
        case kTitle:
        case kTimestamp:
            token = scan.canonical_string();
            return !token.empty();
        case kUrl:
            token = scan.next() == 'n' ? (scan.take_word("null") ? "null" : "")
                                       : scan.canonical_string();
            return !token.empty();
        case kDuration: {
            if (scan.next() == 'n') {
                token = scan.take_word("null") ? "null" : "";
                return !token.empty();
            }
            token = scan.canonical_integer(false);
            // The field holds a 32-bit count.
            return !token.empty() && token.size() <= 10 &&
                   (token.size() < 10 || token <= std::string_view("4294967295"));
        }
        case kMetadata:
            return scan.write_value(metadata, 0);
        default:
            return false;
    }
}

}  // namespace

namespace {

// Reads one event object at the scanner's position into its encoded form.
std::optional<std::string> read_event_object(EventScanner& scan, std::string& metadata) {
    if (!scan.take('{')) {
        return std::nullopt;
    }
    std::array<std::string_view, kCount> tokens{};
    std::array<bool, kCount> seen{};
    if (!scan.take('}')) {
        do {
            const auto field = field_of(scan.canonical_string());
            if (field == kCount || !scan.take(':') || seen[field] ||
                !read_field(scan, field, tokens[field], metadata)) {
                return std::nullopt;
            }
            seen[field] = true;
        } while (scan.take(','));
        if (!scan.take('}')) {
            return std::nullopt;
        }
    }
    if (!seen[kType] || !seen[kApp] || !seen[kTitle] || !seen[kTimestamp]) {
        return std::nullopt;
    }
    using namespace std::string_view_literals;
    constexpr auto kNull = "null"sv;
    const std::string_view url = seen[kUrl] ? tokens[kUrl] : kNull;
    const std::string_view duration = seen[kDuration] ? tokens[kDuration] : kNull;
    const std::string_view meta = seen[kMetadata] ? std::string_view(metadata) : kNull;
    constexpr std::string_view kKeys[] = {
        "{\"event_type\":"sv,       ",\"app_name\":"sv,  ",\"window_title\":"sv, ",\"url\":"sv,
        ",\"duration_seconds\":"sv, ",\"timestamp\":"sv, ",\"metadata\":"sv};
    std::size_t size = 1;
    for (const auto key : kKeys) {
        size += key.size();
    }
    size += tokens[kType].size() + tokens[kApp].size() + tokens[kTitle].size() + url.size() +
            duration.size() + tokens[kTimestamp].size() + meta.size();
    std::string out;
    out.reserve(size);  // the text is kept as it is: no room beyond it
    out += kKeys[0];
    out += tokens[kType];
    out += kKeys[1];
    out += tokens[kApp];
    out += kKeys[2];
    out += tokens[kTitle];
    out += kKeys[3];
    out += url;
    out += kKeys[4];
    out += duration;
    out += kKeys[5];
    out += tokens[kTimestamp];
    out += kKeys[6];
    out += meta;
    out += '}';
    return out;
}

// The metadata's text and the scanner's member list keep their room from one event to the next
// on this thread; both readers below share them.
struct EventScratch {
    std::string metadata;
    std::vector<Member> members;
};

EventScratch& event_scratch() {
    thread_local EventScratch scratch;
    scratch.metadata.clear();
    scratch.members.clear();
    return scratch;
}

}  // namespace

std::optional<std::string> encode_event_arguments(std::string_view args_json) {
    EventScratch& scratch = event_scratch();
    EventScanner scan(args_json, scratch.members);
    if (!scan.take('{') || scan.canonical_string() != "\"event\"" || !scan.take(':')) {
        return std::nullopt;
    }
    auto out = read_event_object(scan, scratch.metadata);
    if (!out || !scan.take('}') || !scan.at_end()) {
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> encode_event_object(std::string_view object_json) {
    EventScratch& scratch = event_scratch();
    EventScanner scan(object_json, scratch.members);
    auto out = read_event_object(scan, scratch.metadata);
    if (!out || !scan.at_end()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace velmor::state
