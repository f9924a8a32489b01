#pragma once
// Assembles the native half of the agent and hands the main thread to the event loop.

#include <filesystem>
#include <functional>
#include <span>

#include "commands/context.hpp"
#include "shell/app_config.hpp"
#include "util/result.hpp"

namespace velmor::app {

inline constexpr int kStartupFailureExit = 101;

using ConfigFactory = std::function<util::Result<shell::AppConfig>()>;

struct RunOptions {
    bool automation = false;  // --automation: WebKit's WebDriver may drive the web view
};

// What the command bodies, the plugins and the handlers work on: the app state, the token vault
// over the desktop's credential store, the store files under `data_dir`, the platform services
// and the release logic of `config`'s updater section (a section that cannot be read ends the
// process as a start-up failure).
commands::CommandContext make_command_context(const shell::AppConfig& config,
                                              const std::filesystem::path& data_dir);

// Reads the command line: "--automation" is the one switch.
RunOptions parse_run_options(std::span<char* const> args);

// The configuration (built by `factory` on its own thread with an 8 MiB stack), the command
// context, plugins, handlers, the application, the event loop. Never returns: the process ends with
// the loop's exit code, or with 101 after a start-up failure.
[[noreturn]] void run(const RunOptions& options, const ConfigFactory& factory);
[[noreturn]] void run(const RunOptions& options);

}  // namespace velmor::app
