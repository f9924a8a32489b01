#pragma once
// How the updater hands a verified installer to this desktop, and how the agent then ends.

#include "updater/updater.hpp"

namespace velmor::app {

// Opens the installer with the default application of its type; once the launch is reported the
// process ends with code 0, without the exit event (open store files are not written).
updater::InstallHooks desktop_install_hooks();

}  // namespace velmor::app
