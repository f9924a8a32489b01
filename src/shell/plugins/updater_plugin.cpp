// plugin:updater|... — the self-updater. Its settings come from the configuration; each operation
// builds its own updater on a worker of the run time:
//   check                 null, or {"version", "notes"} of a newer release
//   download              downloads and verifies the newer release and keeps it; null
//   install               installs the release kept by `download`
//   download_and_install  both at once
// A successful installation ends the process once the installer has started.

#include <mutex>
#include <optional>

#include "commands/answer.hpp"
#include "commands/release_commands.hpp"
#include "shell/app.hpp"
#include "shell/plugins/app_plugins.hpp"
#include "updater/release_commands.hpp"
#include "util/runtime.hpp"

namespace velmor::shell {
namespace {

// The release that `download` verified, kept in its private file for `install`.
struct DownloadSlot {
    std::mutex mutex;
    std::optional<updater::VerifiedPackage> value;
};

util::Status download(const updater::UpdaterSettings& settings, DownloadSlot& slot) {
    auto checked = updater::check_with(settings);
    if (!checked.ok()) {
        return util::err(checked.error());
    }
    if (!checked->release) {
        return util::ok_status();
    }
    auto verified = checked->updater.download_verified(*checked->release);
    if (!verified.ok()) {
        return util::err(verified.error());
    }
    std::lock_guard lock(slot.mutex);
    slot.value = std::move(verified).value();
    return util::ok_status();
}

util::Status install(const updater::ReleaseCommandState& state, DownloadSlot& slot) {
    std::optional<updater::VerifiedPackage> taken;
    {
        std::lock_guard lock(slot.mutex);
        taken.swap(slot.value);
    }
    if (!taken) {
        return util::err("no update is available");
    }
    auto built = updater::Updater::build(state.settings);
    if (!built.ok()) {
        return util::err(built.error());
    }
    if (auto installed = built->install(std::move(*taken), state.hooks); !installed.ok()) {
        return util::err(installed.error());
    }
    return util::ok_status();
}

class UpdaterPlugin final : public Plugin {
  public:
    explicit UpdaterPlugin(updater::InstallHooks hooks) : hooks_(std::move(hooks)) {}

    std::string name() const override { return "updater"; }

    util::Status init(App& app, const util::Json& settings) override {
        auto read = updater::read_updater_settings(settings, app.config().version);
        if (!read.ok()) {
            return util::err("updater: " + read.error());
        }
        state_ = std::make_shared<updater::ReleaseCommandState>(
            updater::ReleaseCommandState{std::move(read).value(), hooks_});
        app.manage(state_);
        auto commands = std::make_shared<commands::ReleaseCommands>();
        commands->check_update = [state = state_] {
            return commands::to_answer(updater::check_update(state->settings));
        };
        commands->install_update = [state = state_] {
            return commands::to_answer(updater::install_update(state->settings, state->hooks));
        };
        app.manage(commands);
        return util::ok_status();
    }

    bool call(PluginCall& call) override {
        const std::string& op = call.operation;
        if (op != "check" && op != "download" && op != "install" && op != "download_and_install") {
            return false;
        }
        util::Runtime::shared().spawn(
            [state = state_, slot = slot_, op, responder = call.responder] {
                commands::Answer answer = util::err("the updater is not set up");
                if (state && op == "check") {
                    answer = commands::to_answer(updater::check_update(state->settings));
                } else if (state && op == "download") {
                    answer = commands::to_answer(download(state->settings, *slot));
                } else if (state && op == "install") {
                    answer = commands::to_answer(install(*state, *slot));
                } else if (state) {
                    answer =
                        commands::to_answer(updater::install_update(state->settings, state->hooks));
                }
                responder.respond(std::move(answer));
            });
        return true;
    }

  private:
    updater::InstallHooks hooks_;
    std::shared_ptr<updater::ReleaseCommandState> state_;
    std::shared_ptr<DownloadSlot> slot_ = std::make_shared<DownloadSlot>();
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(updater::InstallHooks hooks) {
    return std::make_unique<UpdaterPlugin>(std::move(hooks));
}

}  // namespace velmor::shell
