#pragma once
// The release commands `check_update` and `install_update`. Their bodies belong to the updater
// plugin, which puts a ReleaseCommands object under management; each runs on a worker of the
// run time (not the blocking pool) and answers with the updater's result or its error text.

#include <functional>

#include "commands/request.hpp"

namespace velmor::commands {

struct ReleaseCommands {
    std::function<Answer()> check_update;    // null or {"version": text, "notes": text|null}
    std::function<Answer()> install_update;  // null; a successful install ends the process
};

void run_check_update(CommandRequest& request);
void run_install_update(CommandRequest& request);

}  // namespace velmor::commands
