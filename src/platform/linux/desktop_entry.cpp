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

// An entry whose desktop id is one of the window's or executable's names.
std::string by_desktop_id(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        if (name.empty() || name.find('/') != std::string::npos) {
            continue;
        }
        AppInfoPtr info(g_desktop_app_info_new((name + ".desktop").c_str()));
        if (info) {
            auto found = name_of(info.get());
            if (!found.empty()) {
                return found;
            }
        }
    }
    return {};
}

// An entry that names the window class it starts with, else one that runs the same executable.
std::string by_scan(const std::string& wm_instance, const std::string& wm_class,
                    std::string_view exe_name) {
    GList* all = g_app_info_get_all();
    std::string by_class;
    std::string by_exe;
    for (GList* it = all; it != nullptr; it = it->next) {
        if (!G_IS_DESKTOP_APP_INFO(it->data)) {
            continue;
        }
        auto* info = G_DESKTOP_APP_INFO(it->data);
        const char* startup_class = g_desktop_app_info_get_startup_wm_class(info);
        if (by_class.empty() && startup_class != nullptr &&
            ((!wm_class.empty() && wm_class == startup_class) ||
             (!wm_instance.empty() && wm_instance == startup_class))) {
            by_class = name_of(info);
        }
        const char* executable = g_app_info_get_executable(G_APP_INFO(info));
        if (by_exe.empty() && executable != nullptr && !exe_name.empty() &&
            base_name(executable) == exe_name) {
            by_exe = name_of(info);
        }
    }
    g_list_free_full(all, g_object_unref);
    return !by_class.empty() ? by_class : by_exe;
}

}  // namespace

namespace {

std::string look_up(const std::string& wm_instance, const std::string& wm_class,
                    const std::string& image_path) {
    const std::string exe_name(base_name(image_path));
    auto name = by_desktop_id({wm_class, ascii_lower(wm_class), wm_instance, exe_name});
    if (!name.empty()) {
        return name;
    }
    return by_scan(wm_instance, wm_class, exe_name);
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
