#include "app/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>

#include "app/app_context.hpp"
#include "app/guards.hpp"
#include "app/install_hooks.hpp"
#include "app/setup.hpp"
#include "app/single_instance.hpp"
#include "commands/context.hpp"
#include "commands/dispatcher.hpp"
#include "platform/credential_store.hpp"
#include "platform/services.hpp"
#include "shell/app.hpp"
#include "shell/plugins/app_plugins.hpp"
#include "shell/plugins/store_plugin.hpp"
#include "state/app_state.hpp"
#include "store/store.hpp"
#include "token_vault/token_vault.hpp"
#include "updater/release_logic.hpp"
#include "util/log.hpp"

namespace velmor::app {
namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;

// Fatal lines go straight to the stream (error level, always written), then the process ends.
[[noreturn]] void die(const std::string& message, int code = kStartupFailureExit) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(nullptr);
    _exit(code);
}

struct ConfigJob {
    const ConfigFactory* factory;
    std::optional<util::Result<shell::AppConfig>> result;
    std::string failure;
};

void* config_thread_main(void* data) {
    auto* job = static_cast<ConfigJob*>(data);
    try {
        job->result.emplace((*job->factory)());
    } catch (const std::exception& error) {
        job->failure = error.what();
    } catch (...) {
        job->failure = "unknown failure";
    }
    return nullptr;
}

// Runs the factory on a thread of its own with an 8 MiB stack and waits for it.
shell::AppConfig build_config_on_thread(const ConfigFactory& factory) {
    ConfigJob job{&factory, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConfigStackBytes);
    pthread_t thread;
    const int created = pthread_create(&thread, &attr, config_thread_main, &job);
    pthread_attr_destroy(&attr);
    if (created != 0) {
        die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
    }
    pthread_setname_np(thread, "app-config");
    pthread_join(thread, nullptr);
    if (!job.result || !job.result->ok()) {
        const std::string why = job.result ? job.result->error() : job.failure;
        die("the generated application configuration failed during its creation: " + why);
    }
    return std::move(*job.result).value();
}

// The activity queue lives on disk in the data folder. A full disk or an unusable queue file is
// the journal's own concern (it retries, or makes a new file); only when the system refuses to
// open anything at all does the queue work in memory for this run.
void open_activity_journal(state::AppState& app_state, const std::filesystem::path& data_dir) {
    auto journal =
        state::ActivityJournal::open(app_state.activity_queue, data_dir / "activity-queue.log");
    if (!journal.ok()) {
        util::log(util::LogLevel::Warn, "queue", "kept in memory only: " + journal.error());
        return;
    }
    app_state.journal = std::move(journal).value();
}

// The first agent of the data folder goes on; a later start shows the running agent's window
// and ends with 0. Without a usable lock file the agent runs on its own, as before.
std::unique_ptr<InstanceLock> claim_instance(const std::filesystem::path& data_dir) {
    auto claimed = InstanceLock::claim(data_dir);
    if (!claimed.ok()) {
        util::log(util::LogLevel::Warn, "instance", claimed.error());
        return nullptr;
    }
    if (*claimed) {
        return std::move(claimed).value();
    }
    if (hand_over_to_running_agent(data_dir)) {
        util::log(util::LogLevel::Info, "instance", "handed over to the running agent");
        std::fflush(nullptr);
        _exit(0);
    }
    die("another agent is running and did not answer");
}

// The updater's settings come from its section of the configuration; a section that cannot be
// read fails the start as a plugin's failure would.
std::shared_ptr<const updater::ReleaseLogic> make_release_logic(const shell::AppConfig& config) {
    const auto section =
        config.plugins.contains("updater") ? config.plugins.at("updater") : util::Json();
    auto settings = updater::read_updater_settings(section, config.version);
    if (!settings.ok()) {
        die("error while running the application: plugin `updater` failed: updater: " +
            settings.error());
    }
    return std::make_shared<const updater::ReleaseLogic>(std::move(settings).value(),
                                                         desktop_install_hooks());
}

}  // namespace

commands::CommandContext make_command_context(const shell::AppConfig& config,
                                              const std::filesystem::path& data_dir) {
    return {
        .app_state = std::make_shared<state::AppState>(),
        .vault = std::make_shared<token_vault::TokenVault>(platform::make_credential_store()),
        .stores = std::make_shared<store::StoreRegistry>(data_dir),
        .services = platform::make_services(),
        .release = make_release_logic(config),
    };
}

RunOptions parse_run_options(std::span<char* const> args) {
    RunOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != nullptr && std::string_view(args[i]) == "--automation") {
            options.automation = true;
        }
    }
    return options;
}

void run(const RunOptions& options, const ConfigFactory& factory) {
    auto created = shell::App::create();
    if (!created.ok()) {
        die("error while running the application: " + created.error());
    }
    shell::App& app = **created;

    shell::AppConfig config = build_config_on_thread(factory);

    // What the command bodies, the plugins and the handlers work on, made once, here.
    const auto context = std::make_shared<const commands::CommandContext>(
        make_command_context(config, store::default_data_dir()));

    // Plugins, in this order.
    std::unique_ptr<shell::Plugin> plugins[] = {
        shell::make_autostart_plugin({}),
        shell::make_store_plugin(context->stores),
        shell::make_notification_plugin(),
        shell::make_shell_plugin(),
        shell::make_updater_plugin(context->release),
    };
    for (auto& plugin : plugins) {
        if (auto status = app.register_plugin(std::move(plugin)); !status.ok()) {
            die("error while running the application: " + status.error());
        }
    }

    app.set_setup_handler([context](shell::App& ready) { return setup_app(ready, *context); });
    app.set_window_event_handler(
        [state = context->app_state](shell::Window& window, shell::WindowEvent& event) {
            handle_window_event(*state, window, event);
        });
    app.set_command_handler([context](commands::CommandRequest& request) {
        return commands::dispatch_command(*context, request);
    });

    // Only now does the agent touch its data folder: a failing configuration leaves no trace.
    const auto data_dir = store::default_data_dir();
    auto instance = claim_instance(data_dir);
    open_activity_journal(*context->app_state, data_dir);

    if (auto built = app.build(std::move(config), {options.automation}); !built.ok()) {
        die("error while running the application: " + built.error());
    }
    if (instance) {
        if (auto listening = instance->listen([&app] { show_main_window(app); }); !listening.ok()) {
            util::log(util::LogLevel::Warn, "instance", listening.error());
        }
    }
    auto code = app.run();
    context->app_state->journal.reset();  // the queue's last records reach the file before the exit
    if (!code.ok()) {
        die(code.error());
    }
    std::fflush(nullptr);
    _exit(*code);
}

void run(const RunOptions& options) {
    run(options, build_app_context);
}

}  // namespace velmor::app
