#include "shell/web_data_dirs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace velmor::shell {

std::vector<std::string> web_data_dirs(WebKitWebContext* context) {
    std::vector<std::string> dirs;
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    if (manager == nullptr || webkit_website_data_manager_is_ephemeral(manager)) {
        return dirs;
    }
    for (const gchar* dir : {webkit_website_data_manager_get_base_data_directory(manager),
                             webkit_website_data_manager_get_base_cache_directory(manager)}) {
        if (dir != nullptr && *dir != '\0') {
            dirs.emplace_back(dir);
        }
    }
    return dirs;
}

util::Status make_private_dirs(const std::vector<std::string>& dirs) {
    for (const auto& dir : dirs) {
        if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 || ::chmod(dir.c_str(), 0700) != 0) {
            return util::err("could not make " + dir + " private: " + std::strerror(errno));
        }
    }
    return util::ok_status();
}

}  // namespace velmor::shell
