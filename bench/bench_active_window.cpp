// CPU time of one get_active_window, for a plain window and for a browser window whose address
// bar is read over AT-SPI. Run under tests/linux/with-desktop:
//   tests/linux/with-desktop build/release/bench/bench_active_window

#include <benchmark/benchmark.h>

#include "../tests/linux/probe.hpp"
#include "browser_url/reader.hpp"
#include "platform/services.hpp"
#include "tracker/snapshot.hpp"

namespace {

using namespace velmor;

void run_snapshots(benchmark::State& state, const char* program, std::vector<std::string> args,
                   const std::string& title, const std::optional<std::string>& expected_url) {
    auto services = platform::make_services();
    testing::Probe probe(program, std::move(args));
    if (probe.wait_in_front(*services->windows, title) == 0) {
        state.SkipWithError("the probe window did not come to the front");
        return;
    }
    browser_url::BrowserUrlReader reader(services->make_address_bar_reader);
    // Let the accessibility bus and the probe's registration settle before measuring.
    testing::wait_until([&] {
        auto shot = tracker::get_active_window({*services->windows, &reader});
        return shot.ok() && shot->url == expected_url;
    });
    for (auto _ : state) {
        auto shot = tracker::get_active_window({*services->windows, &reader});
        if (!shot.ok() || shot->url != expected_url) {
            state.SkipWithError("unexpected snapshot");
            break;
        }
        benchmark::DoNotOptimize(shot);
    }
}

void BM_PlainWindow(benchmark::State& state) {
    run_snapshots(state, VELMOR_WINDOW_PROBE, {"--title", "Plain window"}, "Plain window",
                  std::nullopt);
}

void BM_BrowserWindow(benchmark::State& state) {
    run_snapshots(state, VELMOR_BROWSER_PROBE,
                  {"--title", "Docs - Mozilla Firefox", "--entry", "example.com/docs"},
                  "Docs - Mozilla Firefox", "https://example.com/docs");
}

}  // namespace

// The snapshot runs on the blocking pool and the address on the reader's thread: count the
// whole process's CPU time.
BENCHMARK(BM_PlainWindow)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserWindow)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
