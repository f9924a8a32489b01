// plugin:autostart|... — an XDG autostart entry ($XDG_CONFIG_HOME/autostart). Off unless the page
// enables it.

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shell/app.hpp"
#include "shell/exec_quoting.hpp"
#include "shell/plugins/app_plugins.hpp"
#include "util/json_write.hpp"

namespace velmor::shell {

// The entry's file name is the identifier with ".desktop" appended, so "demo" gives
// "demo.desktop".
std::string autostart_file_name(const std::string& identifier) {
    return identifier + ".desktop";
}

namespace {

namespace fs = std::filesystem;

class AutostartPlugin final : public Plugin {
  public:
    explicit AutostartPlugin(std::vector<std::string> args) : args_(std::move(args)) {}
    std::string name() const override { return "autostart"; }

    // Caches the title and entry path once, so every later call relies on init having run before
    // it.
    util::Status init(App& app, const util::Json&) override {
        title_ = app.config().product_title;
        entry_ = fs::path(g_get_user_config_dir()) / "autostart" /
                 autostart_file_name(app.config().identifier);
        return util::ok_status();
    }

    bool call(PluginCall& call) override {
        std::error_code ec;
        if (call.operation == "is_enabled") {
            // With an error code, fs::exists gives false when the check fails, so an unreadable
            // folder reads as not enabled.
            call.responder.respond(util::to_json_text(fs::exists(entry_, ec)));
        } else if (call.operation == "disable") {
            // Removing an entry that does not exist leaves ec clear, so disabling twice answers
            // null both times.
            fs::remove(entry_, ec);
            if (ec) {
                call.responder.reject(ec.message());
            } else {
                call.responder.respond(util::to_json_text(nullptr));
            }
        } else if (call.operation == "enable") {
            auto status = enable();
            if (status.ok()) {
                call.responder.respond(util::to_json_text(nullptr));
            } else {
                call.responder.reject(status.error());
            }
        } else {
            // False makes the shell answer that the operation is not supported.
            return false;
        }
        return true;
    }

  private:
    util::Status enable() const {
        std::error_code ec;
        // Exec holds the resolved executable path, so the login entry starts this same binary
        // however it was launched.
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (ec) {
            return util::err("cannot find the program's own path: " + ec.message());
        }
        fs::create_directories(entry_.parent_path(), ec);
        // The program path and then each launch argument are quoted one by one and joined by
        // single spaces.
        std::string exec = quote_exec_argument(self.string());
        for (const auto& arg : args_) {
            exec.push_back(' ');
            exec.append(quote_exec_argument(arg));
        }
        // Truncating rewrites the whole entry, so enabling again replaces the earlier Exec line.
        std::ofstream out(entry_, std::ios::trunc);
        out << "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" << title_
            << "\nExec=" << exec << "\nStartupNotify=false\nTerminal=false\n";
        out.close();
        // Closing first flushes the stream, so a failed write also shows in its state here.
        if (!out) {
            return util::err("cannot write " + entry_.string());
        }
        return util::ok_status();
    }

    std::vector<std::string> args_;
    std::string title_;
    fs::path entry_;
};

}  // namespace

std::unique_ptr<Plugin> make_autostart_plugin(std::vector<std::string> launch_args) {
    return std::make_unique<AutostartPlugin>(std::move(launch_args));
}

}  // namespace velmor::shell
