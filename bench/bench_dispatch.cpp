// 20,000 push_activity calls through the dispatcher, then one drain_activities: with the queue
// kept on disk, in memory only, and against the floor of a plain vector push plus the event
// writer. The requests are built before the clock runs, their arguments as the text the page
// wrote, which is how the bridge hands push_activity over (checking the message's key and form
// is the bridge's cost, not the queue's); the journal's writer thread writes in the background as
// it does in the agent, and catches up between rounds. Prints the ratios to the floor at the end;
// on a shared machine run it as
//   bench_dispatch --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and the ratios are those of the medians.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "commands/dispatcher.hpp"
#include "state/app_state.hpp"

namespace {

using velmor::commands::Answer;
using velmor::commands::CommandRequest;
using velmor::commands::InvokeContext;
using velmor::commands::Json;
using velmor::commands::Responder;

constexpr int kEvents = 20000;

// Events as the page writes them, members in its order. 0: the sample the agent sends (its
// anomaly flags are never raised, so the metadata is null); 1: one carrying an anomaly report,
// whose members the agent answers in an order the queue sorts.
const char* const kEventJson[] = {
    R"({"event_type":"app_usage","app_name":"Code Editor",
    "window_title":"main.cpp - project - Code Editor","url":null,"duration_seconds":10,
    "timestamp":"2026-12-14T06:00:00.000Z","metadata":null})",
    R"({"event_type":"app_usage","app_name":"Code Editor",
    "window_title":"main.cpp - project - Code Editor","url":null,"duration_seconds":10,
    "timestamp":"2026-12-14T06:00:00.000Z","metadata":{"anomaly":{"repetitive_input":true,
    "no_app_switch":false,"mouse_no_clicks":false,"details":["same key 40 times"]}}})",
};

std::vector<CommandRequest> push_requests(const char* event_json) {
    // As the bridge hands push_activity over: the arguments' text, members in the page's order.
    const velmor::util::JsonText args{
        "{\"event\":" + velmor::util::OrderedJson::parse(event_json).dump() + "}"};
    std::vector<CommandRequest> requests;
    requests.reserve(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        requests.push_back(CommandRequest{"push_activity", args,
                                          Responder([](Answer a) { benchmark::DoNotOptimize(a); }),
                                          InvokeContext{"main"}});
    }
    return requests;
}

void run_pushes_and_drain(benchmark::State& st, bool durable) {
    auto app = std::make_shared<velmor::state::AppState>();
    const velmor::commands::CommandContext context{.app_state = app};
    char dir[] = "/tmp/velmor-bench-XXXXXX";
    if (durable) {
        if (::mkdtemp(dir) == nullptr) {
            st.SkipWithError("no temporary folder");
            return;
        }
        auto journal = velmor::state::ActivityJournal::open(
            app->activity_queue, std::filesystem::path(dir) / "data" / "activity-queue.log");
        if (!journal.ok()) {
            st.SkipWithError(journal.error().c_str());
            return;
        }
        app->journal = std::move(journal).value();
    }
    std::size_t drained_bytes = 0;
    // A synchronous command leaves its request as it was, so one set serves every round (its
    // responder answers once, so later rounds skip only the answer's callback).
    auto requests = push_requests(kEventJson[st.range(0)]);
    for (auto _ : st) {
        for (auto& req : requests) {
            velmor::commands::dispatch_command(context, req);
        }
        CommandRequest drain{"drain_activities", Json::object(),
                             Responder([&](Answer a) { drained_bytes = a.value().size(); }),
                             InvokeContext{"main"}};
        velmor::commands::dispatch_command(context, drain);
        st.PauseTiming();
        // The page settles the batch after the upload; the writer catches up here.
        velmor::state::settle_activities(*app);
        if (app->journal) {
            app->journal->flush();
        }
        st.ResumeTiming();
    }
    app->journal.reset();
    if (durable) {
        std::filesystem::remove_all(dir);
    }
    st.counters["drain_json_bytes"] = static_cast<double>(drained_bytes);
}

void BM_PushThenDrain_Durable(benchmark::State& st) {
    run_pushes_and_drain(st, true);
}
BENCHMARK(BM_PushThenDrain_Durable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PushThenDrain_InMemory(benchmark::State& st) {
    run_pushes_and_drain(st, false);
}
BENCHMARK(BM_PushThenDrain_InMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: a plain vector of records and the event writer, same output bytes.
void BM_Floor_VectorPushAndWriter(benchmark::State& st) {
    const auto event =
        velmor::state::read_activity_event(Json::parse(kEventJson[st.range(0)])).value();
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::vector<velmor::state::ActivityEvent> queue;
        for (int i = 0; i < kEvents; ++i) {
            queue.push_back(event);
        }
        const std::string out = velmor::state::write_activity_events(queue);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["drain_json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Floor_VectorPushAndWriter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Collects each benchmark's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the median of each benchmark's runs stands for it.
        for (const auto& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const auto key = std::make_pair(run.run_name.args, run.run_name.function_name);
            if (run.run_type == Run::RT_Iteration && medians_.count(key) == 0) {
                ms_[key] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                ms_[key] = run.GetAdjustedRealTime();
                medians_.insert(key);
            }
        }
    }
    void print_ratios() const {
        std::printf("\n%-34s %10s %8s\n", "20,000 pushes + 1 drain, event", "ms", "x floor");
        for (const auto& [key, ms] : ms_) {
            const auto floor = ms_.find({key.first, "BM_Floor_VectorPushAndWriter"});
            if (floor == ms_.end() || floor->second <= 0) {
                continue;
            }
            const std::string name = key.second + "/" + key.first;
            std::printf("%-34s %10.2f %8.2f\n", name.c_str(), ms, ms / floor->second);
        }
    }

  private:
    // Keyed by (event, benchmark), so that each event's lines sit together.
    std::map<std::pair<std::string, std::string>, double> ms_;
    std::set<std::pair<std::string, std::string>> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // Every benchmark runs on the same warm heap, whatever ran before it: glibc would otherwise
    // hand the first large blocks back to the system at each free (fresh pages, a fault each)
    // and keep later ones once its adaptive thresholds have grown, so the order decided.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
