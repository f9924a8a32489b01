// 20,000 push_activity calls through the dispatcher, then one drain_activities.

#include <benchmark/benchmark.h>

#include "commands/dispatcher.hpp"
#include "state/app_state.hpp"

namespace {

using velmor::commands::Answer;
using velmor::commands::CommandRequest;
using velmor::commands::InvokeContext;
using velmor::commands::Json;
using velmor::commands::Responder;

void BM_Push20000ThenDrain(benchmark::State& st) {
    auto states = std::make_shared<velmor::util::ManagedStates>();
    states->manage(std::make_shared<velmor::state::AppState>());
    const Json args = Json::parse(R"({"event":{"event_type":"app_usage","app_name":"Code Editor",
        "window_title":"main.cpp - project - Code Editor","url":null,"duration_seconds":10,
        "timestamp":"2026-12-14T06:00:00.000Z","metadata":{"anomaly":{"details":[],
        "mouse_no_clicks":false,"no_app_switch":false,"repetitive_input":false}}}})");
    std::size_t drained_bytes = 0;
    for (auto _ : st) {
        for (int i = 0; i < 20000; ++i) {
            CommandRequest req{"push_activity", args,
                               Responder([](Answer a) { benchmark::DoNotOptimize(a); }),
                               InvokeContext{states, "main"}};
            velmor::commands::dispatch_command(req);
        }
        CommandRequest drain{"drain_activities", Json::object(),
                             Responder([&](Answer a) { drained_bytes = a.value().size(); }),
                             InvokeContext{states, "main"}};
        velmor::commands::dispatch_command(drain);
    }
    st.counters["drain_json_bytes"] = static_cast<double>(drained_bytes);
    st.counters["pushes_per_s"] = benchmark::Counter(20000.0 * static_cast<double>(st.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Push20000ThenDrain)->Unit(benchmark::kMillisecond);

// The drain alone: writing 20,000 queued events as one JSON array.
void BM_Drain20000(benchmark::State& st) {
    auto states = std::make_shared<velmor::util::ManagedStates>();
    auto app = std::make_shared<velmor::state::AppState>();
    states->manage(app);
    auto event = velmor::state::read_activity_event(Json::parse(R"({"event_type":"app_usage",
        "app_name":"Code Editor","window_title":"main.cpp - project - Code Editor","url":null,
        "duration_seconds":10,"timestamp":"2026-12-14T06:00:00.000Z","metadata":{"anomaly":{
        "details":[],"mouse_no_clicks":false,"no_app_switch":false,"repetitive_input":false}}})"));
    for (auto _ : st) {
        st.PauseTiming();
        for (int i = 0; i < 20000; ++i) {
            velmor::state::push_activity(*app, event.value());
        }
        st.ResumeTiming();
        benchmark::DoNotOptimize(velmor::state::drain_activities(*app));
    }
}
BENCHMARK(BM_Drain20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
