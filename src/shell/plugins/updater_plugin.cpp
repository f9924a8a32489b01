// plugin:updater|... — the self-updater. Its settings come from the configuration (read at start,
// shared with the release commands); each operation builds its own updater on the blocking pool:
//   check                 null, or {"version", "notes"} of a newer release
//   download              downloads and verifies the newer release and keeps it; null
//   install               installs the release kept by `download`
//   download_and_install  both at once
// A successful installation ends the process once the installer has started.

#include <mutex>
#include <optional>

#include "commands/answer.hpp"
#include "shell/app.hpp"
#include "shell/plugins/app_plugins.hpp"
#include "updater/release_logic.hpp"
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
        return checked.failure();
    }
    if (!checked->release) {
        return util::ok_status();
    }
    auto verified = checked->updater.download_verified(*checked->release);
    if (!verified.ok()) {
        return verified.failure();
    }
    std::lock_guard lock(slot.mutex);
    slot.value = std::move(verified).value();
    return util::ok_status();
}

util::Status install(const updater::ReleaseLogic& releases, DownloadSlot& slot) {
    std::optional<updater::VerifiedPackage> taken;
    {
        std::lock_guard lock(slot.mutex);
        taken.swap(slot.value);
    }
    if (!taken) {
        return util::err("no update is available");
    }
    auto built = updater::Updater::build(releases.settings());
    if (!built.ok()) {
        return built.failure();
    }
    if (auto installed = built->install(std::move(*taken), releases.hooks()); !installed.ok()) {
        return installed.failure();
    }
    return util::ok_status();
}

class UpdaterPlugin final : public Plugin {
  public:
    explicit UpdaterPlugin(std::shared_ptr<const updater::ReleaseLogic> releases)
        : releases_(std::move(releases)) {}

    std::string name() const override { return "updater"; }

    bool call(PluginCall& call) override {
        const std::string& op = call.operation;
        if (op != "check" && op != "download" && op != "install" && op != "download_and_install") {
            return false;
        }
        util::Runtime::shared().spawn_blocking(
            [releases = releases_, slot = slot_, op, responder = call.responder] {
                const auto answer = [&]() -> commands::Answer {
                    if (op == "check") {
                        return commands::to_answer(releases->check_update());
                    }
                    if (op == "download") {
                        return commands::to_answer(download(releases->settings(), *slot));
                    }
                    if (op == "install") {
                        return commands::to_answer(install(*releases, *slot));
                    }
                    return commands::to_answer(releases->install_update());
                };
                responder.respond(answer());
            });
        return true;
    }

  private:
    std::shared_ptr<const updater::ReleaseLogic> releases_;
    std::shared_ptr<DownloadSlot> slot_ = std::make_shared<DownloadSlot>();
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(std::shared_ptr<const updater::ReleaseLogic> releases) {
    return std::make_unique<UpdaterPlugin>(std::move(releases));
}

}  // namespace velmor::shell
