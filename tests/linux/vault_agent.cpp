// A small agent for the tests: assembles the token vault as the application does (Secret Service
// back end, settings store in the data folder, the start-up migration on the blocking pool), runs
// one token command through the dispatcher and prints its answer, then writes the open stores as
// the application does at exit.
// Usage: vault_agent load|save|clear [TOKEN]   Prints "ok JSON" or "error TEXT".

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"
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

    util::Json args = util::Json::object();
    if (argc > 2) {
        args["token"] = argv[2];
    }
    std::mutex m;
    std::condition_variable cv;
    std::optional<commands::Answer> answer;
    commands::CommandRequest request{std::string(argv[1]) + "_agent_token", args,
                                     commands::Responder([&](commands::Answer a) {
                                         std::lock_guard lock(m);
                                         answer.emplace(std::move(a));
                                         cv.notify_all();
                                     }),
                                     commands::InvokeContext{"main"}};
    if (!commands::dispatch_command(context, request)) {
        std::fprintf(stderr, "unknown command %s\n", argv[1]);
        return 2;
    }
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return answer.has_value(); });
    }
    if (answer->ok()) {
        std::printf("ok %s\n", answer->value().c_str());
    } else {
        std::printf("error %s\n", answer->error().c_str());
    }
    registry->save_all();
    return 0;
}
