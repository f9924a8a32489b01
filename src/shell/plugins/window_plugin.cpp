// plugin:window|... — queries and actions on the application's windows.

#include <gdk/gdk.h>

#include "commands/arguments.hpp"
#include "shell/app.hpp"
#include "shell/plugins/core_plugins.hpp"

namespace velmor::shell {
namespace {

using util::OrderedJson;

OrderedJson size_json(int width, int height) {
    OrderedJson out;
    out["width"] = width;
    out["height"] = height;
    return out;
}

OrderedJson position_json(int x, int y) {
    OrderedJson out;
    out["x"] = x;
    out["y"] = y;
    return out;
}

// Describes a monitor in device pixels. GDK reports geometry in logical pixels, so width, height,
// x and y are each multiplied by the monitor's own scale factor: a 1920×1080 area at scale 2 gives
// a size of 3840×2160. A null monitor gives JSON null, and a monitor with no model gets a null
// name.
OrderedJson monitor_json(GdkMonitor* monitor) {
    if (monitor == nullptr) {
        return nullptr;
    }
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    OrderedJson out;
    const char* model = gdk_monitor_get_model(monitor);
    out["name"] = model != nullptr ? OrderedJson(model) : OrderedJson(nullptr);
    out["size"] = size_json(area.width * scale, area.height * scale);
    out["position"] = position_json(area.x * scale, area.y * scale);
    out["scaleFactor"] = scale;
    return out;
}

class WindowPlugin final : public Plugin {
  public:
    std::string name() const override { return "window"; }

    // Targets the calling window unless the arguments carry a "label". That label must be a
    // string, and it picks the window by label instead. An unknown label or a destroyed window is
    // refused before any operation runs. Actions are tried first, and query runs only when action
    // answers nothing. When neither knows the operation, the empty answer is returned as it is.
    Outcome run(PluginCall& call) override {
        Window* window = &call.window;
        if (call.args.is_object() && call.args.contains("label")) {
            if (!call.args["label"].is_string()) {
                return Outcome(util::err(commands::invalid_args(
                    "label", call.operation, util::invalid_type(call.args["label"], "a string"))));
            }
            window = call.app.get_window(call.args["label"].get<std::string>());
        }
        if (window == nullptr || window->destroyed()) {
            return Outcome(util::err("window not found"));
        }
        auto answer = action(call, *window);
        return answer ? answer : query(call, *window);
    }

  private:
    using Answer = Outcome;

    // Turns a status into an answer: its failure, or JSON null on success. Every action that
    // succeeds therefore answers null.
    static Answer from_status(const util::Status& status) {
        if (!status.ok()) {
            return util::Result<OrderedJson>(status.failure());
        }
        return util::Result<OrderedJson>(OrderedJson(nullptr));
    }

    // Gives an empty answer for any operation it does not handle, which is what lets run fall
    // through to query.
    static Answer action(PluginCall& call, Window& window) {
        const auto& op = call.operation;
        if (op == "show")
            return from_status(window.show());
        if (op == "hide")
            return from_status(window.hide());
        if (op == "minimize")
            return from_status(window.minimize());
        if (op == "unminimize")
            return from_status(window.unminimize());
        if (op == "set_focus")
            return from_status(window.set_focus());
        // Only asks the window to close and answers success at once, whatever becomes of that
        // request.
        if (op == "close") {
            window.request_close();
            return from_status(util::ok_status());
        }
        // Does nothing but still succeeds unless the configuration allows both resizing and
        // maximizing.
        if (op == "internal_toggle_maximize") {
            if (window.config().resizable && window.config().maximizable) {
                return from_status(window.toggle_maximize());
            }
            return from_status(util::ok_status());
        }
        // Starts a window move as if button 1 were pressed at the pointer's current root position,
        // read from the default seat's pointer.
        if (op == "start_dragging") {
            GdkDisplay* display = gdk_display_get_default();
            GdkSeat* seat = gdk_display_get_default_seat(display);
            int x = 0;
            int y = 0;
            gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
            gtk_window_begin_move_drag(window.gtk_window(), 1, x, y, GDK_CURRENT_TIME);
            return from_status(util::ok_status());
        }
        return std::nullopt;
    }

    // Sizes and positions are multiplied by the window widget's scale factor to give device
    // pixels. For example, an allocated width of 800 at scale 2 answers 1600.
    static Answer query(PluginCall& call, Window& window) {
        const auto& op = call.operation;
        GtkWindow* gtk = window.gtk_window();
        GtkWidget* widget = GTK_WIDGET(gtk);
        const int scale = gtk_widget_get_scale_factor(widget);
        GdkWindow* native = gtk_widget_get_window(widget);
        GdkDisplay* display = gdk_display_get_default();
        auto value = [](OrderedJson json) { return Answer(util::Result<OrderedJson>(json)); };
        if (op == "inner_size") {
            return value(size_json(gtk_widget_get_allocated_width(widget) * scale,
                                   gtk_widget_get_allocated_height(widget) * scale));
        }
        // With no GDK window yet, the frame stays zeroed and the answer is 0×0.
        if (op == "outer_size") {
            GdkRectangle frame{};
            if (native != nullptr) {
                gdk_window_get_frame_extents(native, &frame);
            }
            return value(size_json(frame.width * scale, frame.height * scale));
        }
        // inner_position is the client area's origin and outer_position is the frame's corner.
        // Both stay 0,0 when there is no GDK window.
        if (op == "inner_position" || op == "outer_position") {
            int x = 0;
            int y = 0;
            if (native != nullptr) {
                if (op == "inner_position") {
                    gdk_window_get_origin(native, &x, &y);
                } else {
                    GdkRectangle frame{};
                    gdk_window_get_frame_extents(native, &frame);
                    x = frame.x;
                    y = frame.y;
                }
            }
            return value(position_json(x * scale, y * scale));
        }
        if (op == "is_visible")
            return value(window.is_visible());
        if (op == "is_minimized")
            return value(window.is_minimized());
        if (op == "is_maximized")
            return value(window.is_maximized());
        if (op == "is_fullscreen")
            return value(window.is_fullscreen());
        if (op == "is_focused")
            return value(window.is_focused());
        if (op == "is_decorated")
            return value(gtk_window_get_decorated(gtk) != FALSE);
        if (op == "is_resizable")
            return value(gtk_window_get_resizable(gtk) != FALSE);
        if (op == "is_closable")
            return value(gtk_window_get_deletable(gtk) != FALSE);
        if (op == "is_maximizable")
            return value(window.config().maximizable);
        if (op == "is_minimizable")
            return value(window.config().minimizable);
        if (op == "is_enabled")
            return value(gtk_widget_get_sensitive(widget) != FALSE);
        if (op == "is_always_on_top")
            return value(false);
        // A window without a title answers an empty text, not null.
        if (op == "title")
            return value(std::string(gtk_window_get_title(gtk) ? gtk_window_get_title(gtk) : ""));
        if (op == "scale_factor")
            return value(scale);
        // Reads the application-wide GTK dark-theme preference, not a setting of this window.
        if (op == "theme") {
            gboolean dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                         nullptr);
            return value(dark ? "dark" : "light");
        }
        if (op == "get_all_windows") {
            OrderedJson labels = OrderedJson::array();
            for (Window* each : call.app.windows()) {
                labels.push_back(each->label());
            }
            return value(labels);
        }
        // Null when the window has no GDK window to locate.
        if (op == "current_monitor") {
            return value(native != nullptr
                             ? monitor_json(gdk_display_get_monitor_at_window(display, native))
                             : OrderedJson(nullptr));
        }
        if (op == "primary_monitor")
            return value(monitor_json(gdk_display_get_primary_monitor(display)));
        if (op == "available_monitors") {
            OrderedJson list = OrderedJson::array();
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
                list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
            }
            return value(list);
        }
        // Takes device-pixel coordinates and divides them by this window's scale to ask GDK in
        // logical pixels. Missing coordinates default to 0, and fractions are truncated before
        // dividing: x 3001.7 at scale 2 looks at 1500.
        if (op == "monitor_from_point") {
            const auto x = call.args.value("x", 0.0);
            const auto y = call.args.value("y", 0.0);
            return value(monitor_json(gdk_display_get_monitor_at_point(
                display, static_cast<int>(x) / scale, static_cast<int>(y) / scale)));
        }
        // The pointer position is scaled by this window's factor, not by that of the monitor the
        // pointer is on.
        if (op == "cursor_position") {
            int x = 0;
            int y = 0;
            gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)),
                                    nullptr, &x, &y);
            return value(position_json(x * scale, y * scale));
        }
        return std::nullopt;  // activity_name, scene_identifier: mobile only
    }
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() {
    return std::make_unique<WindowPlugin>();
}

}  // namespace velmor::shell
