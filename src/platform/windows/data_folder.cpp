#include "platform/windows/data_folder.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/credential_store.hpp"
#include "platform/windows/wide.hpp"

namespace velmor::platform::win32 {

std::optional<std::filesystem::path> application_data_folder() {
    wchar_t* roaming = nullptr;
    const HRESULT found =
        SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(found) && roaming != nullptr && *roaming != L'\0') {
        folder = std::filesystem::path(roaming) / to_wide(kServiceName);
    }
    CoTaskMemFree(roaming);
    return folder;
}

}  // namespace velmor::platform::win32
