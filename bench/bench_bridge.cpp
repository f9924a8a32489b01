// Round trip of a synchronous command through the command bridge (key check, origin check,
// dispatcher, JSON answer) against a bare WebKit script-message round trip carrying the same
// message, read into JSON text as the bridge reads it and answered at once, in the same page of
// the same run. Prints microseconds per call and the ratio.
// Run inside a desktop session: tests/linux/with-desktop build/release/bench/bench_bridge [N]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_context.hpp"
#include "commands/dispatcher.hpp"
#include "platform/services.hpp"
#include "shell/app.hpp"
#include "state/app_state.hpp"

namespace {

using velmor::shell::App;

struct Bench {
    App* app;
    int rounds;
    std::string result;
};

gboolean on_bare(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
    // Reads the request as the bridge must (into JSON text), then answers without looking.
    char* text = jsc_value_to_json(value, 0);
    g_free(text);
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "null");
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

constexpr const char* kScript = R"JS(
const time = async (call) => {
  const start = performance.now();
  for (let i = 0; i < rounds; i++) await call();
  return (performance.now() - start) * 1000 / rounds;
};
const bridge = () => window.__VELMOR__.invoke('is_tracking_active');
const bare = () => window.webkit.messageHandlers.bare.postMessage({ key: 'k', cmd: 'is_tracking_active', args: {} });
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

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    auto created = App::create();
    auto config = velmor::app::build_app_context();
    if (!created.ok() || !config.ok()) {
        std::fprintf(stderr, "cannot set up the application\n");
        return 1;
    }
    App& app = **created;
    const velmor::commands::CommandContext context{
        .app_state = std::make_shared<velmor::state::AppState>(),
        .services = velmor::platform::make_services()};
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
        return 1;
    }
    auto code = app.run();
    const auto result = velmor::util::Json::parse(bench.result, nullptr, false);
    if (!code.ok() || result.is_discarded() || !result.is_object()) {
        std::fprintf(stderr, "benchmark failed: %s\n", bench.result.c_str());
        return 1;
    }
    const double bridge = median(result["bridge"]);
    const double bare = median(result["bare"]);
    std::printf("%d round trips each, median of 3 runs\n", rounds);
    std::printf("bridge (is_tracking_active)   %8.1f us per call\n", bridge);
    std::printf("bare script message           %8.1f us per call\n", bare);
    std::printf("ratio bridge / bare           %8.2f\n", bridge / bare);
    std::fflush(stdout);
    _exit(0);
}
