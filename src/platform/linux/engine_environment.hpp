#pragma once
// The Linux side of platform/engine_environment.hpp, for the back end's own launches.

#include <gio/gio.h>

#include "platform/engine_environment.hpp"

namespace velmor::platform {

// A new launch context whose programs get the environment without the variables
// set_engine_environment() set; a variable the user had set is passed on. Unref when done.
GAppLaunchContext* new_user_launch_context();

}  // namespace velmor::platform
