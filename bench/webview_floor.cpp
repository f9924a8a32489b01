// The floors of the tracking benchmark: a bare WebKitGTK window of the agent's size, with the
// agent's engine settings (its environment and its web view setting that bears on painting), so
// that only what the page does differs from the agent. bench/tracking_cost.py measures them beside
// the agent. Run inside a desktop session:
//
//   build/release/bench/webview_floor [--dashboard FILE] [--sampling] [--server URL
//       --token TOKEN --agent-id ID --tenant ID] [--upload-every S] [--heartbeat-every S]
//       [--screenshot-every S]
//
// Without options the window shows a static page and does nothing else.
// --dashboard FILE shows the agent's own rendered dashboard (its markup with its style sheet
// inlined, as bench/tracking_cost.py saves it from the running agent) and makes each second the
// changes the dashboard's clock makes while a user is active: the figures of the session clock
// that move (total and active, in the card and in the day's summary), the screenshot countdown,
// the "of N" hint of the active share, and the running dot's dimming; plain text and attribute
// writes of what changed, no framework.
// --sampling makes every 10 s one sample's round trips to the native side (idle time, foreground
// window, the focus note, input statistics, the anomaly check, the event), each carrying an object
// as the agent's bridge does and answered at once with a short text. With --server it also
// uploads what a tracking agent uploads at the same cadence: the batch of events every
// --upload-every seconds, a heartbeat every --heartbeat-every seconds, and every
// --screenshot-every seconds a screenshot, which the native side takes as the agent does when
// nothing is kept from the last one (a new connection and shared-memory segment, one copy, the
// plainest fast PNG encoding, base64) and the page posts. The page is loaded from the server's
// origin, so its requests need no CORS preflight.
// A line "hide" on standard input hides the window as "Minimize to tray" hides the agent's; "show"
// shows it again.

#include "capture_floor.hpp"
#include "platform/linux/engine_environment.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kStaticPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>floor</title>
<style>body{font:14px sans-serif;margin:0;padding:16px;background:#fafafa;color:#222}
section{border:1px solid #ddd;border-radius:8px;padding:12px;margin-bottom:12px;background:#fff}</style>
</head><body>
<section><h1>Static page</h1><p>A window that shows this text and does nothing else.</p></section>
<section><p id="clock">00:00:00</p><p>Apps used 0 · Websites 0 · Screenshots 0</p></section>
</body></html>)HTML";

// The dashboard's per-second changes. The texts are found by their form in the saved markup: the
// session clock's figures ("hh:mm:ss"; those still at zero are the idle ones, which stay), the
// countdown ("next in m:ss"), the active share's hint ("of …") and the running dot
// ([data-pulse]). Reports what it found, so the benchmark can check it.
constexpr const char* kDashboard = R"JS(
(() => {
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
  // A figure may share its text with a label (" Active 00:00:03" once the page is saved).
  const clockForm = /^(.*?)(\d\d:\d\d:\d\d)(\s*)$/s;
  const seconds = (t) => t.split(':').reduce((a, p) => a * 60 + Number(p), 0);
  const clocks = texts.map((n) => [n, clockForm.exec(n.data)]).filter(([, m]) => m && m[2] !== '00:00:00')
    .map(([n, m]) => ({ node: n, before: m[1], after: m[3], start: seconds(m[2]) }));
  const countdown = texts.find((n) => /^next in \d+:\d\d$/.test(n.data));
  const hint = texts.find((n) => /^of /.test(n.data));
  const dot = document.querySelector('[data-pulse]');
  const dotClass = dot ? dot.className.replace(/ *(opacity-40|motion-reduce:opacity-100)/g, '').trim() : '';
  const two = (n) => String(n).padStart(2, '0');
  const clock = (s) => `${two(Math.floor(s / 3600))}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
  const short = (s) => s >= 3600 ? `${Math.floor(s / 3600)}h ${Math.floor(s / 60) % 60}m`
    : s >= 60 ? `${Math.floor(s / 60)}m` : `${s}s`;
  const set = (node, text) => { if (node.data !== text) node.data = text; };
  const started = Date.now();
  const interval = 60;
  const found = `dashboard: ${clocks.length} clock figures, countdown ${!!countdown}, hint ${!!hint}, dot ${!!dot}`;
  window.webkit.messageHandlers.report.postMessage(found);
  setInterval(() => {
    const s = Math.round((Date.now() - started) / 1000);
    for (const c of clocks) set(c.node, c.before + clock(c.start + s) + c.after);
    if (countdown) set(countdown, `next in 0:${two(interval - 1 - (s % interval))}`);
    if (hint && clocks.length) set(hint, `of ${short(clocks[0].start + s)}`);
    if (dot) {
      const dim = s % 2 === 1;
      dot.className = dim ? `${dotClass} opacity-40 motion-reduce:opacity-100` : dotClass;
      dot.dataset.pulse = dim ? 'dim' : 'bright';
    }
  }, 1000);
})();
)JS";

// One sample's round trips every 10 s; the uploads and screenshots at their own cadence when a
// server is given (FLOOR_UPLOADS is replaced with their settings).
constexpr const char* kSampling = R"JS(
(() => {
  const post = window.webkit.messageHandlers.floor;
  const uploads = FLOOR_UPLOADS;
  const event = { timestamp: 1765720800000, app_name: 'xterm', window_title: 'user@host: ~/work',
    url: null, is_idle: false, duration_seconds: 10, metadata: null };
  const calls = [['get_idle_time', {}], ['get_active_window', {}], ['record_app_focus', { app: 'xterm' }],
    ['get_input_stats', {}], ['check_anomalies', {}], ['push_activity', { event }]];
  const batch = [];
  const send = (path, body) => fetch(path, { method: 'POST', body: JSON.stringify(body),
    headers: { 'Content-Type': 'application/json', 'x-tenant-id': uploads.tenant,
      Authorization: `Bearer ${uploads.token}` } }).then((r) => r.json()).catch(() => null);
  setInterval(async () => {
    for (const [cmd, args] of calls) JSON.parse(await post.postMessage({ key: 'k', cmd, args }));
    batch.push({ type: 'app_usage', appName: 'xterm', windowTitle: 'user@host: ~/work', url: null,
      durationSeconds: 10, startedAt: new Date().toISOString(), keyboardEvents: 3, mouseEvents: 2,
      metadata: null });
  }, 10000);
  if (!uploads.token) return;
  setInterval(async () => {
    const events = batch.splice(0);
    if (events.length === 0) return;
    await send('/api/v1/agent/sync', { agentId: uploads.agentId, status: 'online', events,
      batchTimestamp: new Date().toISOString() });
  }, uploads.uploadEvery * 1000);
  setInterval(() => send('/api/v1/agent/heartbeat', { agentId: uploads.agentId, status: 'online' }),
    uploads.heartbeatEvery * 1000);
  setInterval(async () => {
    const image = JSON.parse(await post.postMessage({ key: 'k', cmd: 'capture_screenshot', args: { blur: false } }));
    await send('/api/v1/agent/screenshot', { agentId: uploads.agentId, imageBase64: image,
      windowTitle: 'user@host: ~/work', appName: 'xterm', capturedAt: new Date().toISOString(),
      blurred: false });
  }, uploads.screenshotEvery * 1000);
})();
)JS";

// A screenshot as the agent takes one when nothing is kept from the last: a new connection and
// segment, one copy, the plainest fast encoding; as a JSON string of its base64.
std::string capture_as_json() {
    velmor::bench::ShmGrabber grabber;
    const std::uint8_t* pixels = grabber.ok() ? grabber.grab() : nullptr;
    if (pixels == nullptr) {
        return "\"\"";
    }
    const auto png = velmor::bench::encode_floor(pixels, grabber.width(), grabber.height(),
                                                 velmor::bench::Deflater::Libdeflate, 1);
    gchar* text = g_base64_encode(png.data(), png.size());
    std::string json = std::string("\"") + text + "\"";
    g_free(text);
    return json;
}

gboolean answer_at_once(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer) {
    // Read the request into JSON text as the agent's bridge does; answer the sample's calls
    // without looking, the screenshot with one.
    char* text = jsc_value_to_json(message, 0);
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    char* name = jsc_value_to_string(cmd);
    const std::string answer_text =
        g_strcmp0(name, "capture_screenshot") == 0 ? capture_as_json() : "{\"ok\":true}";
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), answer_text.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    g_free(name);
    g_object_unref(cmd);
    g_free(text);
    return TRUE;
}

void print_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::printf("%s\n", text);
    std::fflush(stdout);
    g_free(text);
}

void add_script(WebKitUserContentManager* content, const char* source) {
    WebKitUserScript* script =
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

// "hide" and "show" lines on standard input. (Not signals: the script engine suspends its
// threads with SIGUSR1 for its collector, and a handler of ours there stalls it.)
gboolean on_command(GIOChannel* channel, GIOCondition condition, gpointer window) {
    gchar* line = nullptr;
    if ((condition & G_IO_IN) != 0 &&
        g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) == G_IO_STATUS_NORMAL) {
        if (g_str_has_prefix(line, "hide")) {
            gtk_widget_hide(GTK_WIDGET(window));
        } else if (g_str_has_prefix(line, "show")) {
            gtk_widget_show(GTK_WIDGET(window));
        }
        g_free(line);
        return G_SOURCE_CONTINUE;
    }
    return G_SOURCE_REMOVE;  // the end of the input
}

const char* option(int argc, char** argv, const char* name, const char* otherwise = nullptr) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (g_strcmp0(argv[i], name) == 0) {
            return argv[i + 1];
        }
    }
    return otherwise;
}

bool flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i) {
        if (g_strcmp0(argv[i], name) == 0) {
            return true;
        }
    }
    return false;
}

std::string json_text(const char* text) {
    gchar* escaped = g_strescape(text, nullptr);
    std::string out = std::string("\"") + escaped + "\"";
    g_free(escaped);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // The agent's own engine settings, for every floor: only what the page does differs.
    velmor::platform::set_engine_environment();
    const char* dashboard = option(argc, argv, "--dashboard");
    const bool sampling = flag(argc, argv, "--sampling");
    const char* server = option(argc, argv, "--server");
    gtk_init(&argc, &argv);
    std::string page = kStaticPage;
    if (dashboard != nullptr) {
        gchar* text = nullptr;
        if (!g_file_get_contents(dashboard, &text, nullptr, nullptr)) {
            std::fprintf(stderr, "cannot read %s\n", dashboard);
            return 1;
        }
        page = text;
        g_free(text);
    }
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
    g_signal_connect(content, "script-message-received::report", G_CALLBACK(print_report), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "report");
    if (dashboard != nullptr) {
        add_script(content, kDashboard);
    }
    if (sampling) {
        g_signal_connect(content, "script-message-with-reply-received::floor",
                         G_CALLBACK(answer_at_once), nullptr);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor",
                                                                               nullptr);
        const std::string uploads =
            std::string("{token:") + json_text(option(argc, argv, "--token", "")) +
            ",agentId:" + json_text(option(argc, argv, "--agent-id", "")) +
            ",tenant:" + json_text(option(argc, argv, "--tenant", "")) +
            ",uploadEvery:" + option(argc, argv, "--upload-every", "30") +
            ",heartbeatEvery:" + option(argc, argv, "--heartbeat-every", "60") +
            ",screenshotEvery:" + option(argc, argv, "--screenshot-every", "60") + "}";
        std::string script = kSampling;
        script.replace(script.find("FLOOR_UPLOADS"), 13, uploads);
        add_script(content, script.c_str());
    }
    gtk_window_set_title(GTK_WINDOW(window), dashboard != nullptr ? "webview floor dashboard"
                                             : sampling           ? "webview floor sampling"
                                                                  : "webview floor");
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), server);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_command,
                   window);
    g_io_channel_unref(input);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
