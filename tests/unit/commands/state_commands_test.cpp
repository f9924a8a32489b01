// The queue, flag and statistics commands through the dispatcher.

#include <gtest/gtest.h>

#include <stdexcept>

#include "call.hpp"

namespace velmor::commands {
namespace {

using testing::Harness;

std::string event_json(int n) {
    return R"({"event":{"event_type":"app_usage","app_name":"App )" + std::to_string(n) +
           R"(","window_title":"w","timestamp":"t","duration_seconds":10}})";
}

template <typename T>
void poison(util::PoisonableMutex<T>& m) {
    try {
        auto g = m.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
}

TEST(QueueCommands, CapDropsTheOldestOnePerPush) {
    Harness h;
    for (int i = 1; i <= 19999; ++i) {
        state::ActivityEvent e;
        e.app_name = "App " + std::to_string(i);
        state::push_activity(*h.app, std::move(e));
    }
    EXPECT_EQ(h.text("push_activity", event_json(20000).c_str()), "20000");
    EXPECT_EQ(h.text("push_activity", event_json(20001).c_str()), "20000");
    EXPECT_EQ(h.text("pending_activity_count"), "20000");
    auto drained = util::Json::parse(h.text("drain_activities"));
    ASSERT_EQ(drained.size(), 20000U);
    EXPECT_EQ(drained.front()["app_name"], "App 2");
    EXPECT_EQ(drained[19998]["app_name"], "App 20000");
    EXPECT_EQ(drained.back()["app_name"], "App 20001");
    EXPECT_EQ(h.text("drain_activities"), "[]");
    EXPECT_EQ(h.text("pending_activity_count"), "0");
    EXPECT_EQ(h.text("push_activity", event_json(1).c_str()), "1");
}

TEST(QueueCommands, EventsBackFromAnUnsettledUploadStayWithinTheCap) {
    // 15,000 events out in an upload when the process ended, 6,000 queued after them: at the
    // next start the batch goes back in front and the oldest 1,000 make room.
    Harness h;
    auto named = [](std::string name) {
        state::ActivityEvent e;
        e.app_name = std::move(name);
        return state::encode_event(e);
    };
    {
        auto q = h.app->activity_queue.lock();
        for (int i = 0; i < 15000; ++i) {
            q->replay_push(named(std::string("old ").append(std::to_string(i))));
        }
        q->replay_drain();
        for (int i = 0; i < 6000; ++i) {
            q->replay_push(named(std::string("new ").append(std::to_string(i))));
        }
        q->restore_unsettled();
    }
    EXPECT_EQ(h.text("pending_activity_count"), "20000");
    auto drained = util::Json::parse(h.text("drain_activities"));
    EXPECT_EQ(drained.front()["app_name"], "old 1000");
    EXPECT_EQ(drained[13999]["app_name"], "old 14999");
    EXPECT_EQ(drained[14000]["app_name"], "new 0");
    EXPECT_EQ(h.text("push_activity", event_json(1).c_str()), "1");
}

TEST(QueueCommands, PoisonedQueueStillWorksAndPushIgnoresTrackingFlag) {
    Harness h;
    poison(h.app->activity_queue);
    EXPECT_EQ(h.text("push_activity", event_json(1).c_str()), "1");
    EXPECT_EQ(h.text("pending_activity_count"), "1");
    EXPECT_EQ(h.text("is_tracking_active"), "false");
    EXPECT_EQ(h.text("drain_activities").substr(0, 2), "[{");
}

TEST(FlagCommands, SetTrackingResetsStatisticsEveryTime) {
    Harness h;
    EXPECT_EQ(h.text("set_tracking", R"({"tracking":true})"), "null");
    h.text("record_keyboard_event", R"({"intervalMs":100})");
    h.text("record_mouse_event", R"({"isClick":true})");
    h.text("record_mouse_event", R"({"isClick":false})");
    EXPECT_EQ(h.text("get_input_stats"),
              R"({"keyboardEvents":1,"mouseClicks":1,"mouseMovements":1})");
    EXPECT_EQ(h.text("set_tracking", R"({"tracking":true})"), "null");
    EXPECT_EQ(h.text("is_tracking_active"), "true");
    EXPECT_EQ(h.text("get_input_stats"),
              R"({"keyboardEvents":0,"mouseClicks":0,"mouseMovements":0})");
    EXPECT_TRUE(h.app->input_stats.lock()->last_app.empty());
}

TEST(PoisonedLocks, EachCommandDoesWhatItsLockCallsFor) {
    const std::string poisoned = "ERR:poisoned lock: another task failed inside";
    {
        Harness h;
        poison(h.app->tracking_active);
        h.app->input_stats.lock()->keyboard_events = 3;
        EXPECT_EQ(h.text("set_tracking", R"({"tracking":true})"), poisoned);
        EXPECT_EQ(h.text("is_tracking_active"), poisoned);
        EXPECT_FALSE(*h.app->tracking_active.lock());
        EXPECT_EQ(h.app->input_stats.lock()->keyboard_events, 3U) << "statistics untouched";
    }
    {
        Harness h;
        poison(h.app->input_stats);
        h.app->input_stats.lock()->keyboard_events = 3;
        // The flag is set, the reset is skipped, and the answer is still null.
        EXPECT_EQ(h.text("set_tracking", R"({"tracking":true})"), "null");
        EXPECT_TRUE(*h.app->tracking_active.lock());
        EXPECT_EQ(h.app->input_stats.lock()->keyboard_events, 3U);
        const char* stats_commands[][2] = {
            {"record_keyboard_event", R"({"intervalMs":5})"},
            {"record_mouse_event", R"({"isClick":true})"},
            {"record_app_focus", R"({"appName":"x"})"},
            {"get_input_stats", "{}"},
            {"check_anomalies", "{}"},
        };
        for (const auto& [name, args] : stats_commands) {
            EXPECT_EQ(h.text(name, args), poisoned) << name;
        }
        EXPECT_EQ(h.app->input_stats.lock()->keyboard_events, 3U);
        EXPECT_EQ(h.app->input_stats.lock()->mouse_clicks, 0U);
    }
}

TEST(BadInput, MalformedArgumentsLeaveTheStateExactlyAsItWas) {
    Harness h;
    h.text("set_tracking", R"({"tracking":true})");
    h.text("push_activity", event_json(1).c_str());
    h.text("record_app_focus", R"({"appName":"Editor"})");
    h.text("record_keyboard_event", R"({"intervalMs":120})");
    auto snapshot = [&] {
        auto q = h.app->activity_queue.lock();
        auto s = h.app->input_stats.lock();
        auto f = h.app->tracking_active.lock();
        return std::make_tuple(q->events_of(""), q->owner(), s->key_intervals, s->last_app,
                               s->keyboard_events, s->mouse_clicks, s->mouse_movements,
                               s->same_app_checks, *f);
    };
    const auto before = snapshot();
    const char* bad[][2] = {
        {"set_tracking", R"({"tracking":null})"},
        {"set_tracking", R"({"tracking":0})"},
        {"push_activity", R"({"event":{"event_type":"a"}})"},
        {"push_activity", R"({"event":["a","b","c",null,-5,"t",null]})"},
        {"push_activity", R"({"event":["a","b","c",null,5,"t",null,null]})"},
        {"record_keyboard_event", R"({"intervalMs":"12"})"},
        {"record_keyboard_event", R"({"intervalMs":-12})"},
        {"record_mouse_event", R"({"isClick":"yes"})"},
        {"record_app_focus", R"({"appName":["Editor"]})"},
        {"record_app_focus", "[]"},
    };
    for (const auto& [name, args] : bad) {
        EXPECT_EQ(h.text(name, args).substr(0, 18), "ERR:invalid args `") << name << args;
    }
    EXPECT_TRUE(before == snapshot());
}

TEST(DrainActivities, ReturnsEverythingOldestFirstAndEmptiesTheQueue) {
    Harness h;
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(h.text("push_activity", event_json(i).c_str()), std::to_string(i));
    }
    auto drained = util::Json::parse(h.text("drain_activities"));
    ASSERT_EQ(drained.size(), 3U);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(drained[i]["app_name"], "App " + std::to_string(i + 1));
    }
    EXPECT_EQ(h.text("pending_activity_count"), "0");
}

TEST(SettleActivities, OnlyTheSettleCommandEndsTheBatchInFlight) {
    Harness h;
    h.text("push_activity", event_json(1).c_str());
    h.text("push_activity", event_json(2).c_str());
    h.text("drain_activities");
    const auto in_flight = [&] { return h.app->activity_queue.lock()->in_flight_remaining(); };
    // Another caller asking for the length during the upload leaves the batch in flight.
    EXPECT_EQ(h.text("pending_activity_count"), "0");
    EXPECT_EQ(in_flight(), 2U);
    EXPECT_EQ(h.text("settle_activities"), "null");
    EXPECT_EQ(in_flight(), 0U);
    EXPECT_EQ(h.text("settle_activities"), "null") << "nothing in flight: nothing to do";
}

// The bridge hands push_activity its arguments as text: every answer, error and queued event is
// the one the same arguments give when read as JSON first.
TEST(PushActivityText, AnswersAndQueuesAsTheJsonArgumentsDo) {
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const std::string cases[] = {
        event_json(1),
        R"({"event":{"timestamp":"t","metadata":{"z":[1,"\n"],"a":null},"window_title":"w",)"
        R"("app_name":"a","event_type":"idle","url":"https://x.test/"}})",
        // Taken the long way: a fraction, an escape written otherwise, an array event.
        R"({"event":{"event_type":"e","app_name":"a","window_title":"w","timestamp":"t",)"
        R"("metadata":2.5}})",
        R"({"event":{"event_type":"e\u0041","app_name":"a","window_title":"w","timestamp":"t"}})",
        R"({"event":["e","a","w",null,7,"t",{"k":true}]})",
        // Refused, with the general reader's text.
        R"({"event":{"event_type":5,"app_name":"a","window_title":"w","timestamp":"t"}})",
        R"({"event":{"event_type":"e","app_name":"a","timestamp":"t"}})",
        R"({"other":1})",
        R"({"event":{"event_type":"e","app_name":"a","window_title":"w","timestamp":"t",)"
        R"("duration_seconds":4294967296}})",
    };
    for (const auto& args : cases) {
        Harness from_text;
        Harness from_json;
        const auto text_answer = from_text.call("push_activity", util::JsonText{args}).answer;
        const auto json_answer = from_json.call("push_activity", Json::parse(args)).answer;
        ASSERT_TRUE(text_answer && json_answer) << args;
        EXPECT_EQ(text_answer->ok(), json_answer->ok()) << args;
        EXPECT_EQ(text_answer->ok() ? text_answer->value() : text_answer->error(),
                  json_answer->ok() ? json_answer->value() : json_answer->error())
            << args;
        EXPECT_EQ(from_text.text("drain_activities"), from_json.text("drain_activities")) << args;
    }
    // Arguments that cannot be read at all are answered with why, and queue nothing.
    Harness h;
    const auto answer = h.call("push_activity", util::JsonText{R"({"event":)" + deep + "}"});
    ASSERT_TRUE(answer.answer && !answer.answer->ok());
    EXPECT_EQ(answer.answer->error(),
              "invalid args for command `push_activity`: JSON nested deeper than 512 levels");
    EXPECT_EQ(h.text("pending_activity_count"), "0");
    // Another command given text reads it as JSON.
    EXPECT_EQ(h.call("set_tracking", util::JsonText{R"({"tracking":true})"}).answer->value(),
              "null");
    EXPECT_EQ(h.text("is_tracking_active"), "true");
}

}  // namespace
}  // namespace velmor::commands
