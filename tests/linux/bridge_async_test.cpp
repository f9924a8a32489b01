// The command bridge in a real web view: answers given later on other threads reach the right
// promise, rejections carry their text, and a request nobody answers is rejected, not left hanging.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app_context.hpp"
#include "commands/dispatcher.hpp"
#include "platform/credential_store.hpp"
#include "platform/services.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "state/app_state.hpp"
#include "store/store.hpp"
#include "store/temp_dir.hpp"
#include "token_vault/token_vault.hpp"

namespace velmor::shell {
namespace {

struct PageRun {
    App* app = nullptr;
    const char* script = nullptr;
    std::string result;
    const char* world = nullptr;  // the page's own world when null
};

void on_done(GObject* view, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<PageRun*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (value == nullptr) {
        run->result = std::string("script failed: ") + error->message;
        g_clear_error(&error);
    } else {
        char* json = jsc_value_to_json(value, 0);
        run->result = json != nullptr ? json : "undefined";
        g_free(json);
        g_object_unref(value);
    }
    run->app->request_exit(0);
}

void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) {
        auto* run = static_cast<PageRun*>(data);
        webkit_web_view_call_async_javascript_function(view, run->script, -1, nullptr, run->world,
                                                       nullptr, nullptr, on_done, data);
    }
}

// Builds `app` with the shipped configuration, runs `script` in `world` (the page's own when null)
// once the page has loaded, and answers what the script returned; the script's end ends the loop.
std::string run_page(App& app, const char* script, const char* world = nullptr) {
    PageRun run{&app, script, {}, world};
    app.set_setup_handler([&run](App& a) -> util::Status {
        g_signal_connect(a.get_window("main")->web_view(), "load-changed", G_CALLBACK(on_load),
                         &run);
        return util::ok_status();
    });
    auto config = app::build_app_context();
    if (!config.ok()) {
        ADD_FAILURE() << config.error();
        return {};
    }
    if (auto built = app.build(std::move(config).value(), {}); !built.ok()) {
        ADD_FAILURE() << built.error();
        return {};
    }
    auto code = app.run();
    if (!code.ok()) {
        ADD_FAILURE() << code.error();
        return {};
    }
    EXPECT_EQ(*code, 0);
    return run.result;
}

// Answers "later_echo" after `delay` ms from a thread of its own, "later_fail" with an error
// from another thread, drops "never_answered" unanswered on another thread; the rest go to the
// dispatcher.
bool test_commands(const commands::CommandContext& context, commands::CommandRequest& request) {
    if (request.name == "later_echo") {
        std::thread([request]() {
            const auto& args = std::get<util::Json>(request.args);
            std::this_thread::sleep_for(std::chrono::milliseconds(args.value("delay", 0)));
            request.responder.respond(args.value("value", util::Json()).dump());
        }).detach();
        return true;
    }
    if (request.name == "later_fail") {
        std::thread([responder = request.responder]() {
            responder.reject("failed later");
        }).detach();
        return true;
    }
    if (request.name == "never_answered") {
        std::thread([responder = request.responder]() { (void)responder; }).detach();
        return true;
    }
    return commands::dispatch_command(context, request);
}

constexpr const char* kScript = R"JS(
const v = window.__VELMOR__;
const out = {};
// Later answers come back out of order; each reaches its own promise.
out.echoes = await Promise.all([5, 4, 3, 2, 1].map(
    (i) => v.invoke('later_echo', {value: {n: i, text: 'é"\u2028'}, delay: i * 15})));
try { await v.invoke('later_fail'); out.fail = 'resolved'; } catch (e) { out.fail = e; }
try { await v.invoke('never_answered'); out.dropped = 'resolved'; } catch (e) { out.dropped = e; }
out.sync = await v.invoke('set_tracking', {tracking: true});
out.flag = await v.invoke('is_tracking_active');
try { await v.invoke('unknown_command'); } catch (e) { out.unknown = e; }
return out;
)JS";

TEST(BridgeInWebView, LaterAnswersFromOtherThreadsReachTheirPromises) {
    auto created = App::create();
    ASSERT_TRUE(created.ok());
    App& app = **created;
    // The page itself calls the agent's commands as it starts: the context is the agent's own.
    auto state = std::make_shared<state::AppState>();
    const test::TempDir data_dir;
    ASSERT_FALSE(data_dir.path().empty());
    const commands::CommandContext context{
        .app_state = state,
        .vault = std::make_shared<token_vault::TokenVault>(platform::make_credential_store()),
        .stores = std::make_shared<store::StoreRegistry>(data_dir.path()),
        .services = platform::make_services(),
        .release = nullptr};
    app.set_command_handler(
        [&context](commands::CommandRequest& request) { return test_commands(context, request); });
    const std::string text = run_page(app, kScript);
    const auto result = util::Json::parse(text, nullptr, false);
    ASSERT_TRUE(result.is_object()) << text;
    util::Json expected_echoes = util::Json::array();
    for (int i = 5; i >= 1; --i) {
        expected_echoes.push_back({{"n", i}, {"text", "é\"\u2028"}});
    }
    EXPECT_EQ(result["echoes"], expected_echoes);
    EXPECT_EQ(result["fail"], "failed later");
    EXPECT_EQ(result["dropped"], "the request ended without an answer");
    EXPECT_EQ(result["sync"], nullptr);
    EXPECT_EQ(result["flag"], true);
    EXPECT_EQ(result["unknown"], "Command unknown_command not found");
    EXPECT_TRUE(*state->tracking_active.lock());
}

// Arguments of the wrong type or out of range, as a faulty page might send them: each call is
// answered and the process carries on.
constexpr const char* kMalformedScript = R"JS(
const v = window.__VELMOR__;
const calls = [
  ['plugin:window|monitor_from_point', {label: 'main', x: 1e300, y: -1e300}],
  ['plugin:window|monitor_from_point', {label: 'main', x: 'left', y: null}],
  ['plugin:window|hide', {label: 7}],
  ['plugin:event|unlisten', {event: 'e', eventId: 1.5}],
  ['plugin:event|emit_to', {event: 'e', target: [1]}],
  ['plugin:path|join', {paths: 'a'}],
  ['plugin:path|basename', {path: 'a.txt', ext: 5}],
];
const out = [];
for (const [name, args] of calls) {
  try { out.push({name, answer: await v.invoke(name, args)}); }
  catch (e) { out.push({name, error: typeof e === 'string' ? e : 'not a text: ' + e}); }
}
out.push({name: 'version', answer: await v.invoke('plugin:app|version')});
return out;
)JS";

TEST(BridgeInWebView, MalformedPluginArgumentsAreAnsweredWithoutHarm) {
    auto created = App::create();
    ASSERT_TRUE(created.ok());
    App& app = **created;
    const std::string text = run_page(app, kMalformedScript);
    const auto result = util::Json::parse(text, nullptr, false);
    ASSERT_TRUE(result.is_array()) << text;
    ASSERT_EQ(result.size(), 8u) << text;
    // A point far off every screen still names a monitor (the nearest one).
    EXPECT_TRUE(result[0].contains("answer") && result[0]["answer"].is_object()) << result[0];
    for (std::size_t i = 1; i < 7; ++i) {
        EXPECT_TRUE(result[i].contains("error") && result[i]["error"].is_string() &&
                    result[i]["error"].get<std::string>().rfind("not a text", 0) != 0)
            << result[i];
    }
    EXPECT_EQ(result[7]["answer"], "0.3.0");
}

// Straight on the channel, from the bridge's own world (no page script reaches it): a value that
// is not a text is refused as it is, and the channel answers the next request.
constexpr const char* kNotTextScript = R"JS(
const channel = window.webkit.messageHandlers.velmor;
const out = {page: typeof window.__VELMOR__};
for (const value of [new Array(100000).fill(0), {key: 'k', cmd: 'is_tracking_active'}, 7, null]) {
  try { await channel.postMessage(value); out.answered = true; }
  catch (e) { (out.refusals = out.refusals || []).push(e.message); }
}
try { await channel.postMessage('{"cmd":"is_tracking_active"}'); } catch (e) { out.next = e.message; }
return out;
)JS";

TEST(BridgeInWebView, AValueThatIsNotATextIsRefusedAsItStands) {
    auto created = App::create();
    ASSERT_TRUE(created.ok());
    App& app = **created;
    const std::string text = run_page(app, kNotTextScript, kBridgeWorld);
    const auto result = util::Json::parse(text, nullptr, false);
    ASSERT_TRUE(result.is_object()) << text;
    EXPECT_EQ(result["page"], "undefined");  // the page's bridge is not in this world
    EXPECT_FALSE(result.contains("answered")) << text;
    EXPECT_EQ(result["refusals"], util::Json::array({kNotTextRefusal, kNotTextRefusal,
                                                     kNotTextRefusal, kNotTextRefusal}));
    EXPECT_EQ(result["next"], "request refused: invalid bridge key");
}

}  // namespace
}  // namespace velmor::shell
