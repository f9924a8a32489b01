/*
 * Finds the folders where a persistent website data manager keeps its data and cache, then makes
 * each one readable by its owner only. web_data_dirs returns an empty list for an absent or
 * ephemeral manager, and its result feeds make_private_dirs, which stops at the first folder it
 * cannot create or restrict.
 */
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
    // A data manager made without folders of its own keeps its data under the user's data and
    // cache folders, in a folder named after the program.
    const char* program = g_get_prgname();
    // A folder set on the manager is used as it is. Otherwise the user folder is joined with the
    // program name, so a program named x gets its data under the user data folder's x. With no
    // program name the folder is dropped from the list.
    const auto named_folder = [program](const gchar* set, const gchar* user_dir) -> std::string {
        if (set != nullptr && *set != '\0') {
            return set;
        }
        if (program == nullptr || *program == '\0') {
            return {};
        }
        gchar* path = g_build_filename(user_dir, program, nullptr);
        std::string out = path;
        g_free(path);
        return out;
    };
    for (auto dir : {named_folder(webkit_website_data_manager_get_base_data_directory(manager),
                                  g_get_user_data_dir()),
                     named_folder(webkit_website_data_manager_get_base_cache_directory(manager),
                                  g_get_user_cache_dir())}) {
        if (!dir.empty()) {
            dirs.push_back(std::move(dir));
        }
    }
    return dirs;
}

util::Status make_private_dirs(const std::vector<std::string>& dirs) {
    for (const auto& dir : dirs) {
        // chmod runs even when g_mkdir_with_parents succeeds, because a folder that already
        // existed keeps its old mode. errno then tells which of the two steps failed.
        if (g_mkdir_with_parents(dir.c_str(), 0700) != 0 || ::chmod(dir.c_str(), 0700) != 0) {
            return util::err("could not make " + dir + " private: " + std::strerror(errno));
        }
    }
    return util::ok_status();
}

}  // namespace velmor::shell
