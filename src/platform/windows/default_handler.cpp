// The default application of a file's type, as the shell's file associations name it.

#include <windows.h>

#include <shellapi.h>

#include "platform/default_handler.hpp"
#include "platform/windows/wide.hpp"

namespace velmor::platform {

HandlerLaunch open_with_default_handler(const std::string& path) {
    const std::wstring file = win32::to_wide(path);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_FLAG_NO_UI;  // a failure is answered, never shown in a dialog
    execute.lpFile = file.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&execute)) {
        return HandlerLaunch::Launched;
    }
    const DWORD code = GetLastError();
    const auto result = reinterpret_cast<INT_PTR>(execute.hInstApp);
    if (code == ERROR_NO_ASSOCIATION || result == SE_ERR_NOASSOC) {
        return HandlerLaunch::NoHandler;
    }
    return HandlerLaunch::Failed;
}

}  // namespace velmor::platform
