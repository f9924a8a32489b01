#pragma once
// The web engine's settings that only its environment carries, and opening an address for the
// user without them. Settings are made at the start of the process, before any thread starts, so
// that the web view's helper processes inherit them; programs the agent opens for the user (the
// browser, a file's default application) get the environment without them: a browser built on
// the same engine must not run with the agent's choices. Each back end that hosts the web view
// provides these.

#include <functional>
#include <string>

#include "util/result.hpp"

namespace velmor::platform {

// Sets each of the engine's variables that the environment does not already have.
void set_engine_environment();

// Starts opening `address` with the desktop's default handler for it, in the user's environment
// (see above), without waiting: finding and starting the handler can wait on other processes.
// Call on the event loop's thread; `done` runs there with the outcome, whose error text is the
// desktop's own message, or "cannot open the address".
void open_address_for_user(const std::string& address, std::function<void(util::Status)> done);

}  // namespace velmor::platform
