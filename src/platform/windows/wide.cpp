#include "platform/windows/wide.hpp"

#include <cstdio>

#include "util/utf16.hpp"

namespace velmor::platform::win32 {
namespace {

std::u16string to_u16(const wchar_t* units, std::size_t count) {
    std::u16string copy(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) {
        copy[i] = static_cast<char16_t>(units[i]);
    }
    return copy;
}

// HRESULT_FROM_WIN32: facility Win32 (7) with the failure bit, the code in the low 16 bits.
std::uint32_t hresult_from_win32(DWORD code) {
    const auto value = static_cast<std::uint32_t>(code);
    if (static_cast<std::int32_t>(value) <= 0) {
        return value;
    }
    return (value & 0xFFFFU) | 0x80070000U;
}

}  // namespace

std::string to_utf8_lossy(const wchar_t* units, std::size_t count) {
    return util::utf16_to_utf8_lossy(to_u16(units, count));
}

std::optional<std::string> to_utf8_strict(const wchar_t* units, std::size_t count) {
    return util::utf16_to_utf8_strict(to_u16(units, count));
}

std::wstring to_wide(std::string_view text) {
    const std::u16string units = util::utf8_to_utf16(text);
    return std::wstring(units.begin(), units.end());
}

std::string system_error_text(DWORD code) {
    const std::uint32_t hresult = hresult_from_win32(code);
    char code_text[16];
    std::snprintf(code_text, sizeof code_text, "0x%08X", static_cast<unsigned>(hresult));

    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(hresult), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text;
    if (length != 0 && message != nullptr) {
        text = to_utf8_lossy(message, length);
    }
    if (message != nullptr) {
        LocalFree(message);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                             text.back() == '\t')) {
        text.pop_back();
    }
    if (text.empty()) {
        return code_text;
    }
    return text + " (" + code_text + ")";
}

std::string last_error_text() {
    return system_error_text(GetLastError());
}

}  // namespace velmor::platform::win32
