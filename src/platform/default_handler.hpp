#pragma once
// Opening a file with the desktop's default application for its type.

#include <string>

namespace velmor::platform {

enum class HandlerLaunch {
    Launched,   // the desktop reported the application as started
    NoHandler,  // no application is associated with the file's type
    Failed,     // the launch failed
};

HandlerLaunch open_with_default_handler(const std::string& path);

}  // namespace velmor::platform
