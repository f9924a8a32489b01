#pragma once

#include <string>

namespace velmor::platform::linux_x11 {

// The `Name` of the desktop entry of an application, matched through the window's WM_CLASS
// (instance and class) or the executable's path; empty when no entry matches.
std::string desktop_entry_name(const std::string& wm_instance, const std::string& wm_class,
                               const std::string& image_path);

}  // namespace velmor::platform::linux_x11
