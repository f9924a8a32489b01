// CPU time of one get_active_window, for a plain window and for a browser window whose address
// bar is read over AT-SPI, and the floor for the plain window: raw Xlib on a connection opened
// beforehand doing what one sample needs, one request each - the active window
// (_NET_ACTIVE_WINDOW), its title (_NET_WM_NAME), its process id (X-Resource, then _NET_WM_PID
// where that has none), its class (WM_CLASS), its bounds (GetGeometry) - and the program's path
// (/proc/PID/exe). Every figure is the whole process's CPU time. Prints the plain window's ratio to
// the floor at the end. Run under tests/linux/with-desktop:
//   tests/linux/with-desktop build/release/bench/bench_active_window --benchmark_repetitions=5

#include <benchmark/benchmark.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "../tests/linux/probe.hpp"
#include "browser_url/reader.hpp"
#include "platform/services.hpp"
#include "tracker/snapshot.hpp"

// Last: Xlib defines macros (Status, None) that clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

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

// One sample of the foreground window in raw Xlib; false when something is missing.
struct RawSample {
    std::string title;
    std::string klass;
    std::string path;
    pid_t pid = 0;
    unsigned width = 0;
};

bool raw_sample(Display* display, Atom active_atom, Atom name_atom, Atom pid_atom, Atom utf8,
                RawSample& out) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), active_atom, 0, 1, False, XA_WINDOW,
                           &type, &format, &items, &after, &data) != Success ||
        data == nullptr || items < 1) {
        return false;
    }
    const Window window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
    if (XGetWindowProperty(display, window, name_atom, 0, 1L << 20, False, utf8, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
        out.title.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
    }
    XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    out.pid = 0;
    if (XResQueryClientIds(display, 1, &spec, &count, &ids) == Success) {
        for (long i = 0; i < count && out.pid <= 0; ++i) {
            out.pid = XResGetClientPid(&ids[i]);
        }
        XResClientIdsDestroy(count, ids);
    }
    if (out.pid <= 0 &&
        XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr) {
        out.pid = items > 0 ? static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) : 0;
        XFree(data);
    }
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) != 0) {
        out.klass = hint.res_class != nullptr ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    Window root = 0;
    int x = 0;
    int y = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (XGetGeometry(display, window, &root, &x, &y, &out.width, &height, &border, &depth) == 0) {
        return false;
    }
    char buffer[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(out.pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    out.path.assign(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    return out.pid > 0 && !out.title.empty();
}

void BM_RawXlibFloor(benchmark::State& state) {
    auto services = platform::make_services();
    testing::Probe probe(VELMOR_WINDOW_PROBE, {"--title", "Plain window"});
    if (probe.wait_in_front(*services->windows, "Plain window") == 0) {
        state.SkipWithError("the probe window did not come to the front");
        return;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    int event_base = 0;
    int error_base = 0;
    XResQueryExtension(display, &event_base, &error_base);
    RawSample sample;
    for (auto _ : state) {
        if (!raw_sample(display, active, name, pid, utf8, sample) ||
            sample.title != "Plain window") {
            state.SkipWithError("unexpected raw sample");
            break;
        }
        benchmark::DoNotOptimize(sample);
    }
    XCloseDisplay(display);
}

// The CPU time per iteration of each benchmark's repetitions, for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                cpu_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
            }
        }
    }
    void print_ratio() const {
        const auto plain = cpu_.find("BM_PlainWindow");
        const auto floor = cpu_.find("BM_RawXlibFloor");
        if (plain == cpu_.end() || floor == cpu_.end()) {
            return;
        }
        const double a = median(plain->second);
        const double b = median(floor->second);
        std::printf(
            "\none foreground-window sample, process CPU us, median [min-max] of %zu "
            "repetitions:\n  get_active_window %.1f [%.1f-%.1f]  raw Xlib floor %.1f "
            "[%.1f-%.1f]  ratio %.2fx (goal <= 1.3x: %s)\n",
            plain->second.size(), a, lowest(plain->second), highest(plain->second), b,
            lowest(floor->second), highest(floor->second), a / b, a / b <= 1.3 ? "met" : "NOT met");
    }

  private:
    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    static double lowest(const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    }
    static double highest(const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end());
    }
    std::map<std::string, std::vector<double>> cpu_;
};

}  // namespace

// The snapshot runs on the blocking pool and the address on the reader's thread: count the
// whole process's CPU time.
BENCHMARK(BM_PlainWindow)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserWindow)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawXlibFloor)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio();
    benchmark::Shutdown();
    return 0;
}
