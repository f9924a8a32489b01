// plugin:app|..., plugin:path|... and the plugins this platform does not have.

#include "shell/plugins/core_plugins.hpp"

#include <glib.h>

#include <filesystem>

#include "commands/arguments.hpp"
#include "shell/app.hpp"

namespace velmor::shell {
namespace {

namespace fs = std::filesystem;

// Answers from the application's configuration, turning each value straight into JSON text with
// dump.
class AppPlugin final : public Plugin {
  public:
    std::string name() const override { return "app"; }
    bool call(PluginCall& call) override {
        const auto& config = call.app.config();
        const auto& op = call.operation;
        util::OrderedJson answer;
        // Both names give the same configured version.
        if (op == "version" || op == "shell_version") {
            answer = config.version;
        } else if (op == "name") {
            answer = config.product_title;
        } else if (op == "identifier") {
            answer = config.identifier;
        } else if (op == "bundle_type") {
            answer = nullptr;  // not installed from a package format the shell knows
        } else if (op == "supports_multiple_windows") {
            answer = true;
        } else {
            // Any other name is left for the shell to answer as not supported.
            return false;
        }
        call.responder.respond(answer.dump());
        return true;
    }
};

// The per-user folders, by name.
util::Result<fs::path> base_directory(const std::string& name, const std::string& identifier) {
    // A null from GLib becomes an empty path, so "AppData" with identifier "demo" would then give
    // the relative path "demo".
    auto dir = [](const char* path) { return fs::path(path != nullptr ? path : ""); };
    // The App-prefixed names add the identifier below the per-user base; AppData and AppLocalData
    // share the data folder.
    if (name == "AppData" || name == "AppLocalData")
        return dir(g_get_user_data_dir()) / identifier;
    if (name == "AppConfig")
        return dir(g_get_user_config_dir()) / identifier;
    if (name == "AppCache")
        return dir(g_get_user_cache_dir()) / identifier;
    if (name == "Data" || name == "LocalData")
        return dir(g_get_user_data_dir());
    if (name == "Config")
        return dir(g_get_user_config_dir());
    if (name == "Cache")
        return dir(g_get_user_cache_dir());
    if (name == "Home")
        return dir(g_get_home_dir());
    if (name == "Temp")
        return dir(g_get_tmp_dir());
    // Names found in this table but unset on the system give "unknown path"; names in no table
    // give "unknown directory".
    const std::pair<const char*, GUserDirectory> special[] = {
        {"Desktop", G_USER_DIRECTORY_DESKTOP},   {"Document", G_USER_DIRECTORY_DOCUMENTS},
        {"Download", G_USER_DIRECTORY_DOWNLOAD}, {"Audio", G_USER_DIRECTORY_MUSIC},
        {"Picture", G_USER_DIRECTORY_PICTURES},  {"Video", G_USER_DIRECTORY_VIDEOS},
    };
    for (const auto& [label, which] : special) {
        if (name == label) {
            const char* path = g_get_user_special_dir(which);
            if (path == nullptr) {
                return util::err("unknown path");
            }
            return fs::path(path);
        }
    }
    return util::err("unknown directory `" + name + "`");
}

class PathPlugin final : public Plugin {
  public:
    std::string name() const override { return "path"; }

  private:
    // Each element is appended with /=, so an absolute element replaces all before it: ["a", "/b",
    // "c"] gives "/b/c". A missing or non-array "paths" is refused.
    static util::Result<fs::path> joined(const PluginCall& call) {
        const auto paths = call.args.value("paths", util::Json());
        if (!paths.is_array()) {
            return util::err(commands::invalid_args("paths", call.operation,
                                                    util::invalid_type(paths, "a sequence")));
        }
        fs::path out;
        for (const auto& part : paths) {
            if (!part.is_string()) {
                return util::err(commands::invalid_args("paths", call.operation,
                                                        util::invalid_type(part, "a string")));
            }
            out /= part.get<std::string>();
        }
        return out;
    }

    Outcome run(PluginCall& call) override {
        using R = util::Result<util::OrderedJson>;
        const auto& op = call.operation;
        // Both operations join the same way; resolve also makes the path absolute against the
        // working folder, then both normalise lexically, so "a/./b/../c" gives "a/c".
        if (op == "join" || op == "resolve") {
            auto path = joined(call);
            if (!path.ok())
                return R(path.failure());
            fs::path out = *path;
            if (op == "resolve") {
                std::error_code ec;
                out = fs::absolute(out, ec);
            }
            return R(out.lexically_normal().string());
        }
        if (op == "resolve_directory") {
            auto directory = text_argument(call, "directory");
            if (!directory.ok())
                return R(directory.failure());
            auto base = base_directory(*directory, call.app.config().identifier);
            if (!base.ok())
                return R(base.failure());
            // An absent or empty "path" leaves the base folder as it is; otherwise it is joined
            // under it.
            const auto extra = call.args.value("path", std::string());
            return R((extra.empty() ? *base : *base / extra).lexically_normal().string());
        }
        // Operations outside this list give no outcome, so the default call reports them not
        // supported.
        if (op != "basename" && op != "dirname" && op != "extname" && op != "is_absolute" &&
            op != "normalize") {
            return std::nullopt;
        }
        auto text = text_argument(call, "path");
        if (!text.ok())
            return R(text.failure());
        const fs::path path(*text);
        if (op == "is_absolute")
            return R(path.is_absolute());
        if (op == "normalize")
            return R(path.lexically_normal().string());
        // A bare name such as "file.txt" has no parent and is refused; "/a/b" gives "/a".
        if (op == "dirname") {
            if (!path.has_parent_path())
                return R(util::err("Path does not have a parent"));
            return R(path.parent_path().string());
        }
        if (op == "extname") {
            if (!path.has_extension())
                return R(util::err("Path does not have an extension"));
            // extension() keeps the leading dot, which is dropped: "a.tar.gz" gives "gz".
            return R(path.extension().string().substr(1));
        }
        // A path ending in a separator has an empty file name and is refused. With ext ".txt",
        // "x.txt" gives "x", but ".txt" stays whole because the name must be longer than the
        // suffix.
        auto base = path.filename().string();
        if (base.empty())
            return R(util::err("Path does not have a basename"));
        const auto ext = call.args.value("ext", std::string());
        if (!ext.empty() && base.size() > ext.size() &&
            base.compare(base.size() - ext.size(), ext.size(), ext) == 0) {
            base.resize(base.size() - ext.size());
        }
        return R(base);
    }
};

// Every call returns false, so each operation under this plugin's name is answered as not
// supported.
class UnsupportedPlugin final : public Plugin {
  public:
    explicit UnsupportedPlugin(std::string name) : name_(std::move(name)) {}
    std::string name() const override { return name_; }
    bool call(PluginCall&) override { return false; }

  private:
    std::string name_;
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin() {
    return std::make_unique<AppPlugin>();
}
std::unique_ptr<Plugin> make_path_plugin() {
    return std::make_unique<PathPlugin>();
}
std::unique_ptr<Plugin> make_unsupported_plugin(std::string name) {
    return std::make_unique<UnsupportedPlugin>(std::move(name));
}

// This order is the registration order, which init and on_exit follow.
std::vector<std::unique_ptr<Plugin>> make_core_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_window_plugin());
    plugins.push_back(make_event_plugin());
    plugins.push_back(make_app_plugin());
    plugins.push_back(make_path_plugin());
    for (const char* name : {"image", "menu", "tray", "webview", "resources"}) {
        plugins.push_back(make_unsupported_plugin(name));
    }
    return plugins;
}

}  // namespace velmor::shell
