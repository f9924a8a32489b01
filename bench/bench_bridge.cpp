// Round trip of a synchronous command (is_tracking_active) through the command bridge against a
// bare script-message round trip, in the same page of the same run, by wall time in the page.
//
// The bridge: the page's own `invoke` (it writes the request as JSON text, posts the text, and
// reads the answer text back with JSON.parse), then the bridge's text-size check, the request
// gate (key, origin, plugin split, permission, argument shape), the dispatcher and the command's
// JSON answer. The commands work on the context the agent makes (`make_command_context`: app
// state, token vault over the desktop's Secret Service, store files, platform services,
// release logic), with the store files in a private folder removed at the end.
//
// The floor: the page writes the same request as JSON text with the same key length, posts the
// text on a bare channel and reads the answer with JSON.parse; the native side copies the text
// out of the engine and answers the command's answer text ("false") at once. It leaves out what
// makes the bridge a gate: the size check, the key and origin checks, reading the request and
// finding its command, and running it.
//
// Prints microseconds per call (median of three timed runs of N round trips each after a warm-up)
// and the ratio. Run inside a desktop session:
//   tests/linux/with-desktop build/release/bench/bench_bridge [N]

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_context.hpp"
#include "app/run.hpp"
#include "commands/dispatcher.hpp"
#include "shell/app.hpp"

namespace {

using velmor::shell::App;

// The answer of is_tracking_active while nothing is tracked.
constexpr const char* kAnswer = "false";

struct Bench {
    App* app;
    int rounds;
    std::string result;
};

gboolean on_bare(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "not text");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    g_free(text);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kAnswer);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    auto* bench = static_cast<Bench*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value == nullptr) {
        bench->result = std::string("error: ") + error->message;
        g_clear_error(&error);
    } else {
        char* json = jsc_value_to_json(value, 0);
        bench->result = json != nullptr ? json : "null";
        g_free(json);
        g_object_unref(value);
    }
    bench->app->request_exit(0);
}

// Both calls must answer false; a failed call fails the run.
constexpr const char* kScript = R"JS(
const channel = window.webkit.messageHandlers.bare;
const key = 'k'.repeat(20);
const time = async (call) => {
  const start = performance.now();
  for (let i = 0; i < rounds; i++) {
    if ((await call()) !== false) throw new Error('unexpected answer');
  }
  return (performance.now() - start) * 1000 / rounds;
};
const bridge = () => window.__VELMOR__.invoke('is_tracking_active');
const bare = () => Promise.resolve(channel.postMessage(
    JSON.stringify({ key, cmd: 'is_tracking_active', args: {} }))).then((text) => JSON.parse(text));
await time(bridge); await time(bare);  // warm up
const out = { bridge: [], bare: [] };
for (let r = 0; r < 3; r++) { out.bridge.push(await time(bridge)); out.bare.push(await time(bare)); }
return out;
)JS";

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    auto* bench = static_cast<Bench*>(data);
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "rounds", g_variant_new_int32(bench->rounds));
    webkit_web_view_call_async_javascript_function(view, kScript, -1, g_variant_builder_end(&args),
                                                   nullptr, nullptr, nullptr, on_script_done,
                                                   bench);
}

double median(const velmor::util::Json& values) {
    std::vector<double> v = values.get<std::vector<double>>();
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A private folder for the store files, removed when the run ends.
std::filesystem::path make_data_dir() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "velmor-bench-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    return pattern;
}

int finish(const std::filesystem::path& data_dir, int code) {
    std::error_code ignored;
    std::filesystem::remove_all(data_dir, ignored);
    std::fflush(nullptr);
    _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    auto created = App::create();
    auto config = velmor::app::build_app_context();
    const auto data_dir = make_data_dir();
    if (!created.ok() || !config.ok() || data_dir.empty()) {
        std::fprintf(stderr, "cannot set up the application\n");
        return finish(data_dir, 1);
    }
    App& app = **created;
    const velmor::commands::CommandContext context =
        velmor::app::make_command_context(*config, data_dir);
    app.set_command_handler([&context](velmor::commands::CommandRequest& request) {
        return velmor::commands::dispatch_command(context, request);
    });
    Bench bench{&app, rounds, {}};
    app.set_setup_handler([&bench](App& a) -> velmor::util::Status {
        WebKitWebView* view = a.get_window("main")->web_view();
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare",
                                                                               nullptr);
        g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_bare),
                         nullptr);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &bench);
        return velmor::util::ok_status();
    });
    if (auto built = app.build(std::move(config).value(), {}); !built.ok()) {
        std::fprintf(stderr, "%s\n", built.error().c_str());
        return finish(data_dir, 1);
    }
    auto code = app.run();
    const auto result = velmor::util::Json::parse(bench.result, nullptr, false);
    if (!code.ok() || result.is_discarded() || !result.is_object()) {
        std::fprintf(stderr, "benchmark failed: %s\n", bench.result.c_str());
        return finish(data_dir, 1);
    }
    const double bridge = median(result["bridge"]);
    const double bare = median(result["bare"]);
    std::printf("%d round trips each, median of 3 runs\n", rounds);
    std::printf("bridge (is_tracking_active)   %8.1f us per call\n", bridge);
    std::printf("bare message, same JSON text  %8.1f us per call\n", bare);
    std::printf("ratio bridge / bare           %8.2f\n", bridge / bare);
    return finish(data_dir, 0);
}
