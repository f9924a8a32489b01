// A small agent for the tests: assembles the token vault as the application does (Secret Service
// back end, settings store in the data folder, the start-up migration on the blocking pool), runs
// one token command through the dispatcher and prints its answer, then writes the open stores as
// the application does at exit.
// Usage: vault_agent load|save|clear [TOKEN]   Prints "ok JSON" or "error TEXT".

#include <cstdio>
#include <string>

#include "host_loop.hpp"
#include "platform/credential_store.hpp"
#include "store/store.hpp"
#include "token_vault/legacy_migration.hpp"

using namespace velmor;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vault_agent load|save|clear [TOKEN]\n");
        return 2;
    }
    auto vault = std::make_shared<token_vault::TokenVault>(platform::make_credential_store());
    auto registry = std::make_shared<store::StoreRegistry>(store::default_data_dir());
    const commands::CommandContext context{.vault = vault, .stores = registry};
    token_vault::spawn_legacy_token_migration(vault, registry);

    util::Json message = {{"cmd", std::string(argv[1]) + "_agent_token"},
                          {"args", util::Json::object()}};
    if (argc > 2) {
        message["args"]["token"] = argv[2];
    }
    const auto answer = command_host::run_request(context, message.dump());
    if (answer.ok()) {
        std::printf("ok %s\n", answer.value().c_str());
    } else {
        std::printf("error %s\n", answer.error().c_str());
    }
    registry->save_all();
    return 0;
}
