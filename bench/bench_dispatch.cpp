// 20,000 push_activity calls through the dispatcher, then one drain_activities and the page's
// settle: with the queue kept on disk, in memory only, and against three floors; and the same with
// 100,000 pushes, where every push past the 20,000th drops the oldest event (the second argument
// is the number of pushes; the drain then hands out the newest 20,000). The figures are the
// process's CPU time (every thread: the journal's writer and its flushing thread work beside the
// commands) and include writing the round's records to the file and flushing them to the disk.
// The floors: the in-memory queue's, a plain vector push plus the event writer, and the durable
// floor's reading of the arguments, answers and drain without its file; the durable queue's,
// the same fast reader of the arguments' text into the event's encoded form, the
// journal's text of the round (one push record per event, the drain and the settle), the answers
// of the pushes and the drain, then one write() of that text and one fdatasync(), and at the
// settle the file cut to nothing - the least a queue must do that keeps every event on disk and
// lets go of those delivered (a file that kept them would grow for ever). Past 20,000 pushes both
// floors keep their events in a ring of 20,000 whose oldest slot each further push takes over,
// and write the drain from the ring's oldest slot on: the least a capped queue must do. The
// durable floor's file gets a record for every push, as the queue's does. The requests are built
// before the clock runs, their arguments as the text the page wrote, which is how the bridge
// hands push_activity over (checking the message's key and form is the bridge's cost, not the
// queue's). Prints the ratios to the floors at the end; on a shared machine run it with
//   --benchmark_repetitions=25 --benchmark_min_time=0.2 --benchmark_enable_random_interleaving=true
// and the ratios are those of the medians (the spread of the repetitions beside them).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/dispatcher.hpp"
#include "state/app_state.hpp"
#include "state/event_text.hpp"

namespace {

using velmor::commands::Answer;
using velmor::commands::CommandRequest;
using velmor::commands::InvokeContext;
using velmor::commands::Json;
using velmor::commands::Responder;

constexpr std::size_t kCap = velmor::state::kMaxQueuedEvents;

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

std::vector<CommandRequest> push_requests(const char* event_json, std::size_t pushes) {
    // As the bridge hands push_activity over: the arguments' text, members in the page's order.
    const velmor::util::JsonText args{
        "{\"event\":" + velmor::util::OrderedJson::parse(event_json).dump() + "}"};
    std::vector<CommandRequest> requests;
    requests.reserve(pushes);
    for (std::size_t i = 0; i < pushes; ++i) {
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
    auto requests = push_requests(kEventJson[st.range(0)], static_cast<std::size_t>(st.range(1)));
    for (auto _ : st) {
        for (auto& req : requests) {
            velmor::commands::dispatch_command(context, req);
        }
        if (app->journal) {
            // The pushes' records reach the file before the drain, as in the agent, where the
            // writer's delay runs out long before an upload's answer comes: a settled batch's
            // records are then never spared their write.
            app->journal->flush();
        }
        CommandRequest drain{"drain_activities", Json::object(),
                             Responder([&](Answer a) { drained_bytes = a.value().size(); }),
                             InvokeContext{"main"}};
        velmor::commands::dispatch_command(context, drain);
        // The page settles the batch after the upload; the round's records reach the file.
        velmor::state::settle_activities(*app);
        if (app->journal) {
            app->journal->flush();
        }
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
BENCHMARK(BM_PushThenDrain_Durable)
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Args({0, 100000})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_PushThenDrain_InMemory(benchmark::State& st) {
    run_pushes_and_drain(st, false);
}
BENCHMARK(BM_PushThenDrain_InMemory)
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Args({0, 100000})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The floor: a plain vector of records and the event writer, same output bytes; past 20,000
// pushes a ring of 20,000 records, each push's copy taking the oldest one's place, written from
// the ring's oldest slot on.
void BM_Floor_VectorPushAndWriter(benchmark::State& st) {
    const auto event =
        velmor::state::read_activity_event(Json::parse(kEventJson[st.range(0)])).value();
    const auto pushes = static_cast<std::size_t>(st.range(1));
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::vector<velmor::state::ActivityEvent> queue;
        std::size_t oldest = 0;
        for (std::size_t i = 0; i < pushes; ++i) {
            if (queue.size() < kCap) {
                queue.push_back(event);
            } else {
                // A copy of its own, as each push below the cap makes, in place of the oldest.
                queue[oldest] = velmor::state::ActivityEvent(event);
                oldest = (oldest + 1) % kCap;
            }
        }
        std::string out;
        if (oldest == 0) {
            out = velmor::state::write_activity_events(queue);
        } else {
            out += '[';
            for (std::size_t i = 0; i < queue.size(); ++i) {
                if (i != 0) {
                    out += ',';
                }
                velmor::state::write_activity_event(queue[(oldest + i) % kCap], out);
            }
            out += ']';
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["drain_json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Floor_VectorPushAndWriter)
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Args({0, 100000})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// The durable floor: the fast reader into the encoded form, a vector of them (a ring of 20,000
// past that many pushes), the journal's text of the round, each push's answer (the queue's
// length) and the drain's, one write() and one fdatasync(), one ftruncate() at the settle.
// Without `durable`, the same less the journal's text and the file: the in-memory queue's floor
// that reads the arguments as the queue does.
void run_reading_floor(benchmark::State& st, bool durable) {
    char dir[] = "/tmp/velmor-bench-XXXXXX";
    int fd = -1;
    if (durable) {
        if (::mkdtemp(dir) == nullptr) {
            st.SkipWithError("no temporary folder");
            return;
        }
        const std::string path = std::string(dir) + "/floor.log";
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            st.SkipWithError("cannot open the floor's file");
            return;
        }
    }
    // The same requests as the queue's benchmark: each push's arguments are a text of its own, as
    // each message from the page is, and are read where they lie.
    const auto pushes = static_cast<std::size_t>(st.range(1));
    const auto requests = push_requests(kEventJson[st.range(0)], pushes);
    std::size_t bytes = 0;
    // Kept from round to round, as the queue keeps its storage.
    std::vector<std::string> queue;
    std::size_t oldest = 0;  // the ring's oldest slot once it is full
    std::string journal;
    std::string answer;
    for (auto _ : st) {
        journal.clear();
        answer.clear();
        for (const auto& req : requests) {
            auto encoded = velmor::state::encode_event_arguments(
                std::get<velmor::util::JsonText>(req.args).text);
            if (!encoded) {
                st.SkipWithError("the fast reader did not take the event");
                break;
            }
            if (durable) {
                journal += "P ";
                journal += *encoded;
                journal += '\n';
            }
            if (queue.size() < kCap) {
                queue.push_back(std::move(*encoded));
            } else {
                queue[oldest] = std::move(*encoded);
                oldest = (oldest + 1) % kCap;
            }
            // The push's answer, the queue's length, handed to the request's responder.
            req.responder.respond(std::to_string(queue.size()));
        }
        journal += "D\nS\n";
        answer += '[';
        for (std::size_t i = 0; i < queue.size(); ++i) {
            if (i != 0) {
                answer += ',';
            }
            answer += queue[(oldest + i) % queue.size()];
        }
        answer += ']';
        bytes = answer.size();
        benchmark::DoNotOptimize(answer.data());
        if (!durable) {
            queue.clear();
            oldest = 0;
            continue;
        }
        if (::write(fd, journal.data(), journal.size()) != static_cast<ssize_t>(journal.size()) ||
            ::fdatasync(fd) != 0) {
            st.SkipWithError("write or fdatasync failed");
            break;
        }
        // The settle: the delivered batch is let go, and the file, which then holds no event,
        // is cut to nothing.
        queue.clear();
        oldest = 0;
        if (::ftruncate(fd, 0) != 0) {
            st.SkipWithError("ftruncate failed");
            break;
        }
    }
    if (durable) {
        ::close(fd);
        std::filesystem::remove_all(dir);
    }
    st.counters["drain_json_bytes"] = static_cast<double>(bytes);
}

void BM_Floor_DurableWriteAndSync(benchmark::State& st) {
    run_reading_floor(st, true);
}
BENCHMARK(BM_Floor_DurableWriteAndSync)
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Args({0, 100000})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_Floor_ReadIntoVector(benchmark::State& st) {
    run_reading_floor(st, false);
}
BENCHMARK(BM_Floor_ReadIntoVector)
    ->Args({0, 20000})
    ->Args({1, 20000})
    ->Args({0, 100000})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// Collects each benchmark's CPU and wall time per iteration, per repetition, for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            auto& figures = figures_[{run.run_name.args, run.run_name.function_name}];
            figures.cpu.push_back(run.GetAdjustedCPUTime());
            figures.wall.push_back(run.GetAdjustedRealTime());
        }
    }
    void print_ratios() const {
        std::printf(
            "\nPushes + 1 drain + settle, process CPU ms: median [min-max] of %s; wall ms "
            "beside\n",
            "the repetitions");
        const auto line = [&](const std::string& args, const char* name, const char* floor,
                              double goal) {
            const auto it = figures_.find({args, name});
            const auto base = figures_.find({args, floor});
            if (it == figures_.end() || base == figures_.end()) {
                return;
            }
            const double cpu = median(it->second.cpu);
            const double floor_cpu = median(base->second.cpu);
            const double pushes = std::stod(args.substr(args.find('/') + 1));
            // Beside the ratio of the medians, that of the fastest repetitions: on a shared
            // machine noise only adds time, and it comes in spells that may catch more of one
            // side's repetitions than of the other's.
            std::printf(
                "  event/pushes %-8s %-26s %8.2f [%.2f-%.2f] wall %8.2f (%.3f us/push) | %-30s "
                "%8.2f [%.2f-%.2f] (%.3f us/push) | %5.2fx (fastest %4.2fx)",
                args.c_str(), name, cpu, min(it->second.cpu), max(it->second.cpu),
                median(it->second.wall), cpu * 1000 / pushes, floor, floor_cpu,
                min(base->second.cpu), max(base->second.cpu), floor_cpu * 1000 / pushes,
                cpu / floor_cpu, min(it->second.cpu) / min(base->second.cpu));
            if (goal > 0) {
                std::printf(" (goal <= %.1fx: %s)", goal,
                            cpu / floor_cpu <= goal ? "met" : "NOT met");
            }
            std::printf("\n");
        };
        for (const char* args : {"0/20000", "1/20000", "0/100000"}) {
            line(args, "BM_PushThenDrain_Durable", "BM_Floor_DurableWriteAndSync", 1.3);
            // Past the cap a push must cost no more than one below it.
            line(args, "BM_PushThenDrain_InMemory", "BM_Floor_ReadIntoVector",
                 std::string(args) == "0/100000" ? 1.3 : 0);
            line(args, "BM_PushThenDrain_InMemory", "BM_Floor_VectorPushAndWriter", 0);
            line(args, "BM_PushThenDrain_Durable", "BM_Floor_VectorPushAndWriter", 0);
        }
    }

  private:
    struct Figures {
        std::vector<double> cpu;
        std::vector<double> wall;
    };
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    static double min(const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    }
    static double max(const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    }
    // Keyed by (event, benchmark).
    std::map<std::pair<std::string, std::string>, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    // Every benchmark runs on the same warm heap, whatever ran before it: glibc would otherwise
    // hand the first large blocks back to the system at each free (fresh pages, a fault each)
    // and keep later ones once its adaptive thresholds have grown, so the order decided.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // The agent's process always runs other threads, so its allocator takes its locks at every
    // call; a process that has never started one takes glibc's single-thread shortcuts instead
    // (for good once a thread has started). One thread started and ended here puts every
    // benchmark, the floors included, in the agent's state, whichever runs first.
    std::thread([] {}).join();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
