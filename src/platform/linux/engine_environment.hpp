#pragma once
// Settings for the web engine that only its environment carries: set at the start of the
// process, before any thread starts, so that the web view's helper processes inherit them.
// Programs the agent opens for the user (the browser, a file's default application) get the
// environment without them: a browser built on the same engine must not run with the agent's
// choices.

#include <gio/gio.h>

namespace velmor::platform {

// Sets each of the engine's variables that the environment does not already have.
void set_engine_environment();

// A new launch context whose programs get the environment without the variables
// set_engine_environment() set; a variable the user had set is passed on. Unref when done.
GAppLaunchContext* new_user_launch_context();

}  // namespace velmor::platform
