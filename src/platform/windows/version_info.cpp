#include "platform/windows/version_info.hpp"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "platform/windows/wide.hpp"

namespace velmor::platform::win32 {

std::string file_description(const std::string& image_path) {
    const std::wstring path = to_wide(image_path);
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    if (size == 0) {
        return {};
    }
    std::vector<BYTE> block(size, 0);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return {};
    }
    void* translation = nullptr;
    UINT translation_bytes = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation,
                        &translation_bytes) ||
        translation == nullptr || translation_bytes < 2 * sizeof(WORD)) {
        return {};
    }
    // The first entry: the language, then the code page, 16 bits each.
    const auto* pair = static_cast<const WORD*>(translation);
    wchar_t query[64];
    std::swprintf(query, sizeof query / sizeof query[0],
                  L"\\StringFileInfo\\%04x%04x\\FileDescription", static_cast<unsigned>(pair[0]),
                  static_cast<unsigned>(pair[1]));
    void* value = nullptr;
    UINT units = 0;
    if (!VerQueryValueW(block.data(), query, &value, &units) || value == nullptr) {
        return {};
    }
    return to_utf8_lossy(static_cast<const wchar_t*>(value), units);
}

}  // namespace velmor::platform::win32
