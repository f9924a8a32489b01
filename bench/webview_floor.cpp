// The floor for the tracking benchmark: a bare WebKitGTK window of the agent's size showing a
// static page, with nothing else running, and the agent's web view settings that bear on painting.
// With --ticking, one text on it changes each second. With --sampling, the page makes every 10 s
// as many round trips to the native side as one sample of the agent's tracking makes, each
// carrying an object as the agent's bridge does and answered at once with a short text: what
// the engine costs a page that must ask its native side for a sample every 10 s, whatever the
// work behind each answer. bench/tracking_cost.py measures them beside the agent. Run inside a
// desktop session:
// build/release/bench/webview_floor [--ticking | --sampling]

#include "platform/linux/engine_environment.hpp"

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

// With --sampling: one sample's round trips, one after another as the tracking loop awaits them
// (idle time, foreground window, the focus note, input statistics, the anomaly check, the event).
constexpr const char* kSampling = R"JS(
const post = window.webkit.messageHandlers.floor;
const event = { timestamp: 1765720800000, app_name: 'xterm', window_title: 'user@host: ~/work',
  url: null, is_idle: false, duration_seconds: 10, metadata: null };
const calls = [['get_idle_time', {}], ['get_active_window', {}], ['record_app_focus', { app: 'xterm' }],
  ['get_input_stats', {}], ['check_anomalies', {}], ['push_activity', { event }]];
setInterval(async () => {
  for (const [cmd, args] of calls) JSON.parse(await post.postMessage({ key: 'k', cmd, args }));
}, 10000);
)JS";

gboolean answer_at_once(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer) {
    // Read the request into JSON text as the agent's bridge does, then answer without looking.
    char* text = jsc_value_to_json(message, 0);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":true}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_free(text);
    return TRUE;
}

void add_script(WebKitUserContentManager* content, const char* source) {
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (g_strcmp0(mode, "--sampling") == 0) {
        // The agent's own engine settings, so that only the work behind the answers differs.
        velmor::platform::set_engine_environment();
    }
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
    WebKitUserContentManager* content =
        webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(view));
    if (g_strcmp0(mode, "--ticking") == 0) {
        gtk_window_set_title(GTK_WINDOW(window), "webview floor ticking");
        add_script(content, kTicking);
    } else if (g_strcmp0(mode, "--sampling") == 0) {
        gtk_window_set_title(GTK_WINDOW(window), "webview floor sampling");
        g_signal_connect(content, "script-message-with-reply-received::floor",
                         G_CALLBACK(answer_at_once), nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor",
                                                                               nullptr);
        add_script(content, kSampling);
    }
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
