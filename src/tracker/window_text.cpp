#include "tracker/window_text.hpp"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <vector>

namespace velmor::tracker {

std::string cut_title(std::string_view raw, std::size_t max_units) {
    // Decode to UTF-16 units, stopping once the limit is reached.
    std::vector<char16_t> units;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(raw.data());
    const auto length = static_cast<std::int32_t>(raw.size());
    std::int32_t i = 0;
    while (i < length && units.size() < max_units) {
        UChar32 cp = 0;
        U8_NEXT(bytes, i, length, cp);
        if (cp < 0) {
            cp = 0xFFFD;
        }
        if (U_IS_BMP(cp)) {
            units.push_back(static_cast<char16_t>(cp));
        } else {
            units.push_back(U16_LEAD(cp));
            units.push_back(U16_TRAIL(cp));
        }
    }
    if (units.size() > max_units) {
        units.resize(max_units);
    }
    // Encode back, each unpaired surrogate becoming U+FFFD.
    std::string out;
    out.reserve(units.size() * 3);
    for (std::size_t k = 0; k < units.size(); ++k) {
        UChar32 cp = units[k];
        if (U16_IS_LEAD(cp) && k + 1 < units.size() && U16_IS_TRAIL(units[k + 1])) {
            cp = U16_GET_SUPPLEMENTARY(cp, units[k + 1]);
            ++k;
        } else if (U16_IS_SURROGATE(cp)) {
            cp = 0xFFFD;
        }
        std::uint8_t buf[4];
        std::int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, cp);
        out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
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
