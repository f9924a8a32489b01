#include "commands/release_commands.hpp"

#include "commands/answer.hpp"
#include "updater/release_logic.hpp"

namespace velmor::commands {

// A context without release logic (a test's) answers as a build without the updater does.
Answer check_update(const CommandContext& context, const CommandRequest&) {
    if (!context.release) {
        return util::err(updater::kNoUpdaterText);
    }
    return to_answer(context.release->check_update());
}

Answer install_update(const CommandContext& context, const CommandRequest&) {
    if (!context.release) {
        return util::err(updater::kNoUpdaterText);
    }
    return to_answer(context.release->install_update());
}

}  // namespace velmor::commands
