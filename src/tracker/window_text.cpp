#include "tracker/window_text.hpp"

#include <vector>

#include "util/utf8.hpp"

namespace velmor::tracker {

std::string cut_title(std::string_view raw, std::size_t max_units) {
    // Decode to UTF-16 units, stopping once the limit is reached.
    std::vector<char16_t> units;
    std::size_t i = 0;
    while (i < raw.size() && units.size() < max_units) {
        const char32_t cp = util::next_utf8_char(raw, i);  // U+FFFD for a malformed sequence
        if (cp < 0x10000) {
            units.push_back(static_cast<char16_t>(cp));
        } else {
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    if (units.size() > max_units) {
        units.resize(max_units);
    }
    // Encode back, each unpaired surrogate becoming U+FFFD.
    std::string out;
    out.reserve(units.size() * 3);
    const auto is_lead = [](char32_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    const auto is_trail = [](char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    for (std::size_t k = 0; k < units.size(); ++k) {
        char32_t cp = units[k];
        if (is_lead(cp) && k + 1 < units.size() && is_trail(units[k + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[k + 1] - 0xDC00U);
            ++k;
        } else if (is_lead(cp) || is_trail(cp)) {
            cp = 0xFFFD;
        }
        util::append_utf8(out, cp);
    }
    return out;
}

std::string_view file_name_of(std::string_view path, std::string_view separators) {
    const auto slash = path.find_last_of(separators);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string app_name_from_file_name(std::string_view path, std::string_view separators) {
    const std::string_view name = file_name_of(path, separators);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(name);
    }
    return std::string(name.substr(0, dot));
}

std::string app_name_from_description(std::string_view description, std::string_view image_path,
                                      std::string_view separators) {
    const auto first = description.find_first_not_of('\0');
    if (first != std::string_view::npos) {
        const auto last = description.find_last_not_of('\0');
        return std::string(description.substr(first, last - first + 1));
    }
    return app_name_from_file_name(image_path, separators);
}

}  // namespace velmor::tracker
