/*
 * Runs capture_screenshot and set_tracking through dispatch_command, with a FakeScreen as the
 * screen in the services each Harness builds. A call's Responder sets a shared promise that the
 * test waits on, so answers from background tasks are checked in order. A successful answer is a
 * JSON string of base64 PNG, decoded with the helpers from png_decode.hpp. Cases cover blur
 * changing the size, argument errors refused before the screen is opened, capture and task
 * failures, the keep time set through tracking, and many simultaneous calls that never open two
 * sessions at once.
 */
#include "commands/screenshot_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "commands/dispatcher.hpp"
#include "fake_screen.hpp"
#include "platform/services.hpp"
#include "png_decode.hpp"

namespace velmor::commands {
namespace {

using capture::testing::FakeScreen;

struct Harness {
    CommandContext context;
    std::shared_ptr<FakeScreen> screen = std::make_shared<FakeScreen>();

    Harness() {
        context.app_state = std::make_shared<state::AppState>();
        auto services = std::make_shared<platform::Services>();
        services->screen = screen;
        context.services = services;
        // Each harness lists one 6 × 4 monitor at 0, 0; a test that needs no monitor clears the
        // list.
        screen->listed = {{0, 0, 6, 4, false}};
    }

    // Dispatches and waits for the task's answer.
    Answer call(Arguments args, std::string name = "capture_screenshot") {
        // Shared with the Responder, so the promise outlives call if an answer comes after the
        // wait gives up.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto answer = promise->get_future();
        CommandRequest request{std::move(name), std::move(args),
                               Responder([promise](Answer a) { promise->set_value(std::move(a)); }),
                               InvokeContext{"main"}};
        EXPECT_TRUE(dispatch_command(context, request));
        // Bounds a hung task: the test gets an error answer instead of blocking for ever.
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            return util::err("<no answer>");
        }
        return answer.get();
    }
};

TEST(CaptureScreenshotCommand, AnswersTheImageAsAJsonString) {
    // The second set carries an extra key, which must not cause a refusal.
    for (const char* args : {R"({"blur":false})", R"({"blur":true,"other":1})"}) {
        Harness h;
        auto answer = h.call(Json::parse(args));
        ASSERT_TRUE(answer.ok()) << answer.error();
        const Json value = Json::parse(*answer);
        ASSERT_TRUE(value.is_string()) << *answer;
        auto decoded = capture::testing::decode_capture(value.get<std::string>());
        ASSERT_TRUE(decoded.has_value()) << args;
        // 6 × 4 keeps its size without blur; with it, 1 × 1 back up to 4 × 4.
        const bool blur = Json::parse(args)["blur"].get<bool>();
        EXPECT_EQ(decoded->image.width, blur ? 4U : 6U) << args;
        EXPECT_EQ(decoded->image.height, 4U) << args;
    }
}

TEST(CaptureScreenshotCommand, ArgumentErrorsComeBeforeAnyCapture) {
    const char* prefix = "invalid args `blur` for command `capture_screenshot`: ";
    struct Case {
        Arguments args;
        std::string reason;
    };
    // A missing key, a key with different case and a non-object all give the missing-key reason. A
    // present key of the wrong type names the JSON type and value it got.
    const Case cases[] = {
        {Json::object(), "command capture_screenshot missing required key blur"},
        {Json::parse(R"({"Blur":true})"), "command capture_screenshot missing required key blur"},
        {Json::parse("[true]"), "command capture_screenshot missing required key blur"},
        {Json::parse(R"({"blur":1})"), "invalid type: integer `1`, expected a boolean"},
        {Json::parse(R"({"blur":"true"})"), "invalid type: string \"true\", expected a boolean"},
        {Json::parse(R"({"blur":null})"), "invalid type: null, expected a boolean"},
    };
    for (const auto& c : cases) {
        Harness h;
        auto answer = h.call(c.args);
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), prefix + c.reason);
        // No open was counted, so arguments are checked before the screen is touched.
        EXPECT_EQ(h.screen->opened.load(), 0);
    }
}

TEST(CaptureScreenshotCommand, FailuresOfTheCaptureAndOfItsTask) {
    {
        Harness h;
        // With no monitors listed, the answer is an error rather than an empty image.
        h.screen->listed.clear();
        auto answer = h.call(Json::parse(R"({"blur":false})"));
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), "No display found");
    }
    {
        Harness h;
        h.screen->throw_inside = true;
        // open throws, and the exception must come back as an error answer from the task. The task
        // number varies, so only the prefix and the message are checked.
        auto answer = h.call(Json::parse(R"({"blur":true})"));
        ASSERT_FALSE(answer.ok());
        // "screenshot task failed: task N failed with message \"screen went away\""
        const std::string& text = answer.error();
        EXPECT_EQ(text.rfind("screenshot task failed: task ", 0), 0U) << text;
        EXPECT_NE(text.find(R"( failed with message "screen went away")"), std::string::npos)
            << text;
    }
}

TEST(CaptureScreenshotCommand, TrackingKeepsTheCapturesMemoryUntilItStops) {
    Harness h;
    // Started: kept past the default screenshot interval of 5 minutes; nothing let go.
    ASSERT_TRUE(h.call(Json::parse(R"({"tracking":true})"), "set_tracking").ok());
    ASSERT_TRUE(h.screen->keep_time.has_value());
    EXPECT_GT(*h.screen->keep_time, std::chrono::minutes(5));
    EXPECT_EQ(h.screen->let_go_calls.load(), 0);
    ASSERT_TRUE(h.call(Json::parse(R"({"blur":false})")).ok());

    // A refused argument changes nothing.
    EXPECT_FALSE(h.call(Json::parse(R"({"tracking":1})"), "set_tracking").ok());
    EXPECT_GT(*h.screen->keep_time, std::chrono::minutes(5));
    EXPECT_EQ(h.screen->let_go_calls.load(), 0);

    // Stopped: what waits goes now, and later captures keep theirs for the short time only.
    auto stopped = h.call(Json::parse(R"({"tracking":false})"), "set_tracking");
    ASSERT_TRUE(stopped.ok());
    // A successful set_tracking answers the JSON text null.
    EXPECT_EQ(*stopped, "null");
    EXPECT_EQ(h.screen->let_go_calls.load(), 1);
    EXPECT_EQ(*h.screen->keep_time, std::chrono::seconds(20));
    EXPECT_FALSE(*state::is_tracking_active(*h.context.app_state));
}

TEST(CaptureScreenshotCommand, CallsMadeAtOnceTakeOneCaptureAtATimeAndAllAreAnswered) {
    Harness h;
    // Each open takes 20 ms, so later calls arrive while a capture is still running.
    h.screen->open_delay = std::chrono::milliseconds(20);  // calls pile up behind a capture
    constexpr int kCalls = 300;
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < kCalls; ++i) {
        auto promise = std::make_shared<std::promise<Answer>>();
        answers.push_back(promise->get_future());
        // Every third call asks for blur, so answers of both sizes are mixed and each must come
        // back with the size its own call asked for.
        CommandRequest request{"capture_screenshot", Json{{"blur", i % 3 == 0}},
                               Responder([promise](Answer a) { promise->set_value(std::move(a)); }),
                               InvokeContext{"main"}};
        ASSERT_TRUE(dispatch_command(h.context, request));
    }
    for (int i = 0; i < kCalls; ++i) {
        ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(60)), std::future_status::ready) << i;
        auto answer = answers[i].get();
        ASSERT_TRUE(answer.ok()) << answer.error();
        auto decoded = capture::testing::decode_capture(Json::parse(*answer).get<std::string>());
        ASSERT_TRUE(decoded.has_value()) << i;
        EXPECT_EQ(decoded->image.width, i % 3 == 0 ? 4U : 6U) << i;
    }
    // Each Session raises most_open by compare-exchange, so 1 means no two sessions were ever open
    // together.
    EXPECT_EQ(h.screen->most_open.load(), 1);
    EXPECT_LT(h.screen->opened.load(), kCalls);  // calls that waited shared a capture
}

}  // namespace
}  // namespace velmor::commands
