#pragma once
// Windows' UTF-16 text (wchar_t) to and from the program's UTF-8, and the text of a system error.

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::platform::win32 {

// `count` units of `units`; each unpaired surrogate becomes U+FFFD.
std::string to_utf8_lossy(const wchar_t* units, std::size_t count);

// `count` units of `units`; none when they hold an unpaired surrogate.
std::optional<std::string> to_utf8_strict(const wchar_t* units, std::size_t count);

// UTF-8 text as UTF-16 for the Windows calls.
std::wstring to_wide(std::string_view text);

// The system's message for an error code, trailing white space removed, then a blank and the
// code's HRESULT form in parentheses ("... (0x80070005)"); the code alone when the system has no
// message for it.
std::string system_error_text(DWORD code);

// system_error_text of the calling thread's last error.
std::string last_error_text();

}  // namespace velmor::platform::win32
