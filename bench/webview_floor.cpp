// The floor for the tracking benchmark: a bare WebKitGTK window of the agent's size showing a
// static page, with nothing else running, and the agent's web view settings that bear on painting.
// With --ticking, one text on it changes each second. bench/tracking_cost.py measures it beside
// the agent. Run inside a desktop session:
// build/release/bench/webview_floor

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>floor</title>
<style>body{font:14px sans-serif;margin:0;padding:16px;background:#fafafa;color:#222}
section{border:1px solid #ddd;border-radius:8px;padding:12px;margin-bottom:12px;background:#fff}</style>
</head><body>
<section><h1>Static page</h1><p>A window that shows this text and does nothing else.</p></section>
<section><p id="clock">00:00:00</p><p>Apps used 0 · Websites 0 · Screenshots 0</p></section>
</body></html>)HTML";

// With --ticking: the one text that changes each second, the least a page with a running clock
// can do.
constexpr const char* kTicking = R"JS(
const started = Date.now();
const clock = document.getElementById('clock').firstChild;
const two = (n) => String(n).padStart(2, '0');
setInterval(() => {
  const s = Math.floor((Date.now() - started) / 1000);
  clock.data = `${two(Math.floor(s / 3600))}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}, 1000);
)JS";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "webview floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 380, 640);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new();
    // The agent's own web view setting: no GL compositing, so that both repaint alike.
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (argc > 1 && g_strcmp0(argv[1], "--ticking") == 0) {
        gtk_window_set_title(GTK_WINDOW(window), "webview floor ticking");
        WebKitUserContentManager* content =
            webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
        WebKitUserScript* script =
            webkit_user_script_new(kTicking, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
