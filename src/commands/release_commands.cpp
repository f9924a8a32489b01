#include "commands/release_commands.hpp"

namespace velmor::commands {
namespace {

void run(CommandRequest& request, std::function<Answer()> ReleaseCommands::*body) {
    const auto& states = request.context.states;
    auto commands = states ? states->get<ReleaseCommands>() : nullptr;
    if (!commands || !((*commands).*body)) {
        request.responder.reject("state not managed for field `updater` on command `" +
                                 request.name +
                                 "`. You must call `.manage()` before using this command");
        return;
    }
    request.responder.respond(((*commands).*body)());
}

}  // namespace

void run_check_update(CommandRequest& request) {
    run(request, &ReleaseCommands::check_update);
}

void run_install_update(CommandRequest& request) {
    run(request, &ReleaseCommands::install_update);
}

}  // namespace velmor::commands
