#pragma once
// The application's per-user data folder on Windows, where its settings file (and in it the
// token that earlier versions kept in plain text) lives.

#include <filesystem>
#include <optional>

namespace velmor::platform::win32 {

// "{roaming application data}\com.velmor.desktop-agent" (%APPDATA% of the user); none when the
// system names no such folder.
std::optional<std::filesystem::path> application_data_folder();

}  // namespace velmor::platform::win32
