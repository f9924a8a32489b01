#include "app/app_context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/embedded_files.hpp"

namespace velmor::app {
namespace {

util::Result<std::string> embedded_config(const char* key) {
    const shell::EmbeddedFile* file = generated::config_files.find(key);
    if (file == nullptr) {
        return util::err(std::string("the configuration file ") + key + " is missing");
    }
    return shell::decompress(*file);
}

}  // namespace

util::Result<shell::Icon> decode_icon(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    const bool written = gdk_pixbuf_loader_write(
        loader, reinterpret_cast<const guchar*>(png.data()), png.size(), &error);
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        std::string text = error != nullptr ? error->message : "not an 8-bit image";
        g_clear_error(&error);
        g_object_unref(loader);
        return util::err(text);
    }
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf)
                          ? GDK_PIXBUF(g_object_ref(pixbuf))
                          : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    shell::Icon icon;
    icon.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
    icon.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba));
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    icon.rgba.reserve(std::size_t{icon.width} * icon.height * 4);
    for (std::uint32_t row = 0; row < icon.height; ++row) {
        const guchar* start = pixels + row * stride;
        icon.rgba.insert(icon.rgba.end(), start, start + std::size_t{icon.width} * 4);
    }
    icon.image = std::shared_ptr<void>(rgba, g_object_unref);
    g_object_unref(loader);
    return icon;
}

util::Result<shell::AppConfig> build_app_context() {
    auto app_text = embedded_config("config/app.json");
    if (!app_text.ok()) {
        return app_text.failure();
    }
    auto config = shell::parse_app_config(*app_text);
    if (!config.ok()) {
        return config.failure();
    }
    auto permission_text = embedded_config("config/permissions.json");
    if (!permission_text.ok()) {
        return permission_text.failure();
    }
    auto permissions = shell::PermissionSet::parse(*permission_text);
    if (!permissions.ok()) {
        return permissions.failure();
    }
    config->permissions = std::move(permissions).value();
    config->assets = &generated::web_files;

    // The default window icon; without it the window and the tray simply have no image.
    if (auto png = embedded_config(config->icon_file.c_str()); png.ok()) {
        if (auto icon = decode_icon(*png); icon.ok()) {
            config->default_window_icon = std::move(icon).value();
        }
    }
    return config;
}

}  // namespace velmor::app
