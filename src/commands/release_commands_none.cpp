#include "commands/release_commands.hpp"

namespace velmor::commands {

// This build has no updater: neither command can check or install a release.
Answer check_update(const CommandContext&, const CommandRequest&) {
    return util::err(kNoUpdaterText);
}

Answer install_update(const CommandContext&, const CommandRequest&) {
    return util::err(kNoUpdaterText);
}

}  // namespace velmor::commands
