#include "app/install_hooks.hpp"

#include <unistd.h>

#include <cstdio>

#include "platform/default_handler.hpp"

namespace velmor::app {

updater::InstallHooks desktop_install_hooks() {
    return {[](const std::string& path) {
                switch (platform::open_with_default_handler(path)) {
                    case platform::HandlerLaunch::Launched:
                        return updater::Launch::Launched;
                    case platform::HandlerLaunch::NoHandler:
                        return updater::Launch::NoHandler;
                    default:
                        return updater::Launch::Failed;
                }
            },
            [] {
                std::fflush(nullptr);
                _exit(0);
            }};
}

}  // namespace velmor::app
