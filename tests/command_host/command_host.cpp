// The command test host: assembles the command context as the application does (the platform's
// services, the token vault on the system's credential store, the settings stores and the
// activity journal in the data folder, the legacy token migration started on the blocking pool)
// and serves the page's requests from standard input (see host_loop.hpp). At the end of the
// input it closes the journal and writes the open stores, as the application does at exit.
// The release commands read the updater's settings from the shipped configuration, as the
// application does; the host never starts an installer.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <iostream>
#include <memory>

#include "commands/context.hpp"
#include "host_loop.hpp"
#include "platform/credential_store.hpp"
#include "platform/services.hpp"
#include "shipped_config.hpp"
#include "state/activity_journal.hpp"
#include "state/app_state.hpp"
#include "store/store.hpp"
#include "token_vault/legacy_migration.hpp"
#include "token_vault/token_vault.hpp"
#include "updater/release_logic.hpp"
#include "util/json_parse.hpp"

using namespace velmor;

namespace {

std::shared_ptr<const updater::ReleaseLogic> shipped_release_logic() {
    auto config = util::parse_json(command_host::kShippedAppConfig);
    if (!config.ok() || !config->is_object()) {
        std::cerr << "command_host: the shipped configuration cannot be read\n";
        return nullptr;
    }
    const util::Json plugins = config->value("plugins", util::Json::object());
    const util::Json section =
        plugins.is_object() ? plugins.value("updater", util::Json()) : util::Json();
    auto settings = updater::read_updater_settings(section, config->value("appVersion", ""));
    if (!settings.ok()) {
        std::cerr << "command_host: the updater's settings: " << settings.error() << '\n';
        return nullptr;
    }
    const updater::InstallHooks no_installer{
        [](const std::string&) { return updater::Launch::NoHandler; }, [] {}};
    return std::make_shared<const updater::ReleaseLogic>(std::move(settings).value(), no_installer);
}

}  // namespace

int main() {
#ifdef _WIN32
    // The requests and answers are UTF-8 bytes as they stand: no line-end translation, and a
    // 0x1A byte is no end of the input.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const auto data_dir = store::default_data_dir();
    const commands::CommandContext context{
        .app_state = std::make_shared<state::AppState>(),
        .vault = std::make_shared<token_vault::TokenVault>(platform::make_credential_store()),
        .stores = std::make_shared<store::StoreRegistry>(data_dir),
        .services = platform::make_services(),
        .release = shipped_release_logic(),
    };
    auto journal = state::ActivityJournal::open(context.app_state->activity_queue,
                                                data_dir / "activity-queue.log");
    if (!journal.ok()) {
        std::cerr << "command_host: the activity queue is kept in memory only: " << journal.error()
                  << '\n';
    } else {
        context.app_state->journal = std::move(journal).value();
    }
    token_vault::spawn_legacy_token_migration(context.vault, context.stores);

    std::ios::sync_with_stdio(false);
    command_host::serve(context, std::cin, std::cout);

    context.app_state->journal.reset();
    context.stores->save_all();
    return 0;
}
