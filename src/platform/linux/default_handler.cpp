// The default application of a file's type, as the XDG MIME associations name it, through GIO.

#include <gio/gio.h>

#include "platform/default_handler.hpp"
#include "platform/linux/engine_environment.hpp"

namespace velmor::platform {

HandlerLaunch open_with_default_handler(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, &error);
    const char* content_type = info != nullptr ? g_file_info_get_content_type(info) : nullptr;
    GAppInfo* app =
        content_type != nullptr ? g_app_info_get_default_for_type(content_type, FALSE) : nullptr;
    HandlerLaunch outcome = HandlerLaunch::NoHandler;
    if (app != nullptr) {
        GList files{file, nullptr, nullptr};
        GAppLaunchContext* launch = new_user_launch_context();
        outcome = g_app_info_launch(app, &files, launch, &error) ? HandlerLaunch::Launched
                                                                 : HandlerLaunch::Failed;
        g_object_unref(launch);
        g_object_unref(app);
    }
    g_clear_error(&error);
    if (info != nullptr) {
        g_object_unref(info);
    }
    g_object_unref(file);
    return outcome;
}

}  // namespace velmor::platform
