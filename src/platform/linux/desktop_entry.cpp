#include "platform/linux/desktop_entry.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmor::platform::linux_x11 {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;

std::string_view base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string name_of(GDesktopAppInfo* info) {
    const char* name = g_app_info_get_name(G_APP_INFO(info));
    return name != nullptr ? name : "";
}

// A shown entry whose desktop id is one of the window's or executable's names.
std::string by_desktop_id(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (name.empty() || name.find('/') != std::string::npos) {
            continue;
        }
        AppInfoPtr info(g_desktop_app_info_new((name + ".desktop").c_str()));
        if (info && !g_desktop_app_info_get_nodisplay(info.get())) {
            auto found = name_of(info.get());
            if (!found.empty()) {
                return found;
            }
        }
    }
    return {};
}

// Whether the entry's command line passes nothing to the program but field codes (%U, %f, ...):
// the application itself rather than one of its dialogs or modes (`mousepad --preferences`).
bool runs_without_arguments(GDesktopAppInfo* info) {
    const char* command = g_app_info_get_commandline(G_APP_INFO(info));
    gchar** argv = nullptr;
    if (command == nullptr || !g_shell_parse_argv(command, nullptr, &argv, nullptr)) {
        return false;
    }
    bool bare = true;
    for (gchar** arg = argv + 1; *arg != nullptr; ++arg) {
        const std::string_view text(*arg);
        bare = bare && text.size() == 2 && text[0] == '%' && text[1] != '%';
    }
    g_strfreev(argv);
    return bare;
}

// Whether the entry's file is named after the program: mousepad.desktop or, in reverse-domain
// form, org.xfce.mousepad.desktop.
bool named_after(GDesktopAppInfo* info, std::string_view exe_name) {
    const char* id = g_app_info_get_id(G_APP_INFO(info));
    if (id == nullptr || exe_name.empty()) {
        return false;
    }
    std::string stem = ascii_lower(id);
    constexpr std::string_view kSuffix = ".desktop";
    if (stem.ends_with(kSuffix)) {
        stem.resize(stem.size() - kSuffix.size());
    }
    const std::string program = ascii_lower(std::string(exe_name));
    return stem == program || stem.ends_with("." + program);
}

// Of the entries that name the window class it starts with or run the same executable, the one
// that best stands for the application: shown in menus, then naming the window's class, then
// running the program without arguments, then named after the program; the first of equals.
std::string by_scan(const std::string& wm_instance, const std::string& wm_class,
                    std::string_view exe_name) {
    GList* all = g_app_info_get_all();
    std::string best;
    int best_score = -1;
    for (GList* it = all; it != nullptr; it = it->next) {
        if (!G_IS_DESKTOP_APP_INFO(it->data)) {
            continue;
        }
        auto* info = G_DESKTOP_APP_INFO(it->data);
        const char* startup_class = g_desktop_app_info_get_startup_wm_class(info);
        const bool by_class =
            startup_class != nullptr && ((!wm_class.empty() && wm_class == startup_class) ||
                                         (!wm_instance.empty() && wm_instance == startup_class));
        const char* executable = g_app_info_get_executable(G_APP_INFO(info));
        const bool by_exe =
            executable != nullptr && !exe_name.empty() && base_name(executable) == exe_name;
        if (!by_class && !by_exe) {
            continue;
        }
        const int score = (g_desktop_app_info_get_nodisplay(info) ? 0 : 8) + (by_class ? 4 : 0) +
                          (runs_without_arguments(info) ? 2 : 0) +
                          (named_after(info, exe_name) ? 1 : 0);
        if (score > best_score) {
            auto name = name_of(info);
            if (!name.empty()) {
                best = std::move(name);
                best_score = score;
            }
        }
    }
    g_list_free_full(all, g_object_unref);
    return best;
}

}  // namespace

namespace {

std::string look_up(const std::string& wm_instance, const std::string& wm_class,
                    const std::string& image_path) {
    const std::string exe_name(base_name(image_path));
    auto name = by_desktop_id({wm_class, ascii_lower(wm_class)});
    if (name.empty()) {
        name = by_scan(wm_instance, wm_class, exe_name);
    }
    if (name.empty()) {
        name = by_desktop_id({wm_instance, exe_name});
    }
    return name;
}

}  // namespace

// Samples ask about the same few applications over and over, and a lookup reads desktop files
// from disk; answers are remembered for a while so that newly installed applications still show.
std::string desktop_entry_name(const std::string& wm_instance, const std::string& wm_class,
                               const std::string& image_path) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kKeepFor = std::chrono::minutes(5);
    constexpr std::size_t kMaxRemembered = 256;
    struct Remembered {
        std::string name;
        Clock::time_point at;
    };
    static std::mutex mutex;
    static std::unordered_map<std::string, Remembered> remembered;

    std::string key = wm_instance;
    key.append(1, '\0').append(wm_class).append(1, '\0').append(image_path);
    const auto now = Clock::now();
    {
        std::lock_guard lock(mutex);
        auto it = remembered.find(key);
        if (it != remembered.end() && now - it->second.at < kKeepFor) {
            return it->second.name;
        }
    }
    std::string name = look_up(wm_instance, wm_class, image_path);
    {
        std::lock_guard lock(mutex);
        if (remembered.size() >= kMaxRemembered) {
            remembered.clear();
        }
        remembered.insert_or_assign(std::move(key), Remembered{name, now});
    }
    return name;
}

}  // namespace velmor::platform::linux_x11
