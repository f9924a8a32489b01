// CPU time of one get_active_window, for a plain window and for a browser window whose address
// bar is read over AT-SPI; the plain window's sample also without the hand-off to the blocking
// pool (the command's body as the dispatcher runs it there), and the least-work floor for the
// plain window (BM_LeastWorkFloor; what it does and leaves out is written above it). Every
// figure is the whole process's CPU time. Prints the plain window's ratios to the floor at the
// end. Run under tests/linux/with-desktop (the filter leaves out the browser window):
//   tests/linux/with-desktop build/release/bench/bench_active_window --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_filter='Plain|Floor'

#include <benchmark/benchmark.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "../tests/linux/probe.hpp"
#include "browser_url/reader.hpp"
#include "platform/services.hpp"
#include "tracker/snapshot.hpp"

#include <xcb/res.h>
#include <xcb/xcb.h>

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

// The snapshot on the calling thread: the work of the command's body without the hand-off.
void BM_PlainWindowSameThread(benchmark::State& state) {
    auto services = platform::make_services();
    testing::Probe probe(VELMOR_WINDOW_PROBE, {"--title", "Plain window"});
    if (probe.wait_in_front(*services->windows, "Plain window") == 0) {
        state.SkipWithError("the probe window did not come to the front");
        return;
    }
    browser_url::BrowserUrlReader reader(services->make_address_bar_reader);
    for (auto _ : state) {
        auto shot = tracker::get_active_window_blocking({*services->windows, &reader});
        if (!shot.ok() || shot->title != "Plain window") {
            state.SkipWithError("unexpected snapshot");
            break;
        }
        benchmark::DoNotOptimize(shot);
    }
}

void BM_BrowserWindow(benchmark::State& state) {
    run_snapshots(state, VELMOR_BROWSER_PROBE,
                  {"--title", "Docs - Mozilla Firefox", "--entry", "example.com/docs"},
                  "Docs - Mozilla Firefox", "https://example.com/docs");
}

// The least one foreground-window sample needs, on an xcb connection opened beforehand, in the
// two round trips the protocol allows (the second asks about the window the first names):
//   1. the active window (_NET_ACTIVE_WINDOW on the root);
//   2. in one batch, the facts the agent answers with or derives its answer from: the title
//      (_NET_WM_NAME, and WM_NAME for a window without one), the class (WM_CLASS), the process
//      id (X-Resource's client id, and _NET_WM_PID for a client the server cannot name a
//      process for). The fallbacks go in the batch because asking for them only when the first
//      answer is missing would take a third round trip;
// then the program's path (/proc/PID/exe) and the application's name from a map of the names
// already found per instance, class and path (the agent remembers them too). Left out: the hand-off
// to another thread (the agent's sample runs off the event loop), the sample's time stamp, the
// cut of a long title, the decoding of a WM_NAME title into UTF-8, and the look at a
// browser's address bar (a plain window has none). No XGetGeometry: the agent asks no bounds.
struct RawSample {
    std::string title;
    std::string instance;
    std::string klass;
    std::string path;
    std::string app_name;
    std::uint32_t pid = 0;
};

struct RawAtoms {
    xcb_atom_t active = XCB_NONE;
    xcb_atom_t net_name = XCB_NONE;
    xcb_atom_t net_pid = XCB_NONE;
    xcb_atom_t utf8 = XCB_NONE;
};

using Replies = std::unique_ptr<void, decltype(&std::free)>;

std::string_view property_text(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 8) {
        return {};
    }
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

bool raw_sample(xcb_connection_t* c, xcb_window_t root, const RawAtoms& atoms,
                std::unordered_map<std::string, std::string>& names, RawSample& out) {
    const auto active_cookie = xcb_get_property(c, 0, root, atoms.active, XCB_ATOM_WINDOW, 0, 1);
    auto* active = xcb_get_property_reply(c, active_cookie, nullptr);
    const Replies active_held(active, &std::free);
    if (active == nullptr || active->format != 32 || xcb_get_property_value_length(active) < 4) {
        return false;
    }
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(active));
    constexpr std::uint32_t kWhole = 1U << 20;  // in 4-byte units
    const auto net_name_cookie =
        xcb_get_property(c, 0, window, atoms.net_name, atoms.utf8, 0, kWhole);
    const auto name_cookie =
        xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kWhole);
    const auto class_cookie =
        xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kWhole);
    const auto pid_cookie = xcb_get_property(c, 0, window, atoms.net_pid, XCB_ATOM_CARDINAL, 0, 1);
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    const auto client_cookie = xcb_res_query_client_ids(c, 1, &spec);

    auto* net_name = xcb_get_property_reply(c, net_name_cookie, nullptr);
    auto* name = xcb_get_property_reply(c, name_cookie, nullptr);
    auto* wm_class = xcb_get_property_reply(c, class_cookie, nullptr);
    auto* wm_pid = xcb_get_property_reply(c, pid_cookie, nullptr);
    auto* client = xcb_res_query_client_ids_reply(c, client_cookie, nullptr);
    const Replies held[] = {{net_name, &std::free},
                            {name, &std::free},
                            {wm_class, &std::free},
                            {wm_pid, &std::free},
                            {client, &std::free}};

    out.title = net_name != nullptr && net_name->type == atoms.utf8 ? property_text(net_name)
                                                                    : property_text(name);
    const std::string_view class_text = property_text(wm_class);
    const std::string_view instance = class_text.substr(0, class_text.find('\0'));
    const std::string_view klass =
        instance.size() < class_text.size() ? class_text.substr(instance.size() + 1) : "";
    out.instance.assign(instance);
    out.klass.assign(klass.substr(0, klass.find('\0')));
    out.pid = 0;
    if (client != nullptr) {
        for (auto it = xcb_res_query_client_ids_ids_iterator(client); it.rem > 0 && out.pid == 0;
             xcb_res_client_id_value_next(&it)) {
            if (it.data->length == 4) {
                out.pid = *xcb_res_client_id_value_value(it.data);
            }
        }
    }
    if (out.pid == 0 && wm_pid != nullptr && wm_pid->format == 32 &&
        xcb_get_property_value_length(wm_pid) >= 4) {
        out.pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(wm_pid));
    }

    char buffer[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(out.pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    out.path.assign(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    std::string key = out.instance;
    key.append(1, '\0').append(out.klass).append(1, '\0').append(out.path);
    const auto found = names.find(key);
    out.app_name = found != names.end() ? found->second
                                        : names.emplace(std::move(key), out.klass).first->second;
    return out.pid > 0 && !out.title.empty() && !out.path.empty();
}

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

void BM_LeastWorkFloor(benchmark::State& state) {
    auto services = platform::make_services();
    testing::Probe probe(VELMOR_WINDOW_PROBE, {"--title", "Plain window"});
    if (probe.wait_in_front(*services->windows, "Plain window") == 0) {
        state.SkipWithError("the probe window did not come to the front");
        return;
    }
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        state.SkipWithError("no X server");
        return;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    const RawAtoms atoms{intern(c, "_NET_ACTIVE_WINDOW"), intern(c, "_NET_WM_NAME"),
                         intern(c, "_NET_WM_PID"), intern(c, "UTF8_STRING")};
    const xcb_query_extension_reply_t* xres = xcb_get_extension_data(c, &xcb_res_id);
    if (xres == nullptr || xres->present == 0) {
        xcb_disconnect(c);
        state.SkipWithError("the X server has no X-Resource extension");
        return;
    }
    std::unordered_map<std::string, std::string> names;
    RawSample sample;
    for (auto _ : state) {
        if (!raw_sample(c, root, atoms, names, sample) || sample.title != "Plain window") {
            state.SkipWithError("unexpected raw sample");
            break;
        }
        benchmark::DoNotOptimize(sample);
    }
    xcb_disconnect(c);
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
        const auto floor = cpu_.find("BM_LeastWorkFloor");
        if (floor == cpu_.end()) {
            return;
        }
        const double b = median(floor->second);
        std::printf(
            "\none foreground-window sample, process CPU us, median [min-max] of %zu "
            "repetitions:\n  least-work floor          %7.1f [%.1f-%.1f]\n",
            floor->second.size(), b, lowest(floor->second), highest(floor->second));
        const std::pair<const char*, const char*> rows[] = {
            {"BM_PlainWindow", "get_active_window        "},
            {"BM_PlainWindowSameThread", "  without the hand-off   "}};
        for (const auto& [name, label] : rows) {
            const auto found = cpu_.find(name);
            if (found == cpu_.end()) {
                continue;
            }
            const double a = median(found->second);
            std::printf("  %s %7.1f [%.1f-%.1f]  %.2fx the floor%s\n", label, a,
                        lowest(found->second), highest(found->second), a / b,
                        found == cpu_.find("BM_PlainWindow")
                            ? (a / b <= 1.3 ? " (goal <= 1.3x: met)" : " (goal <= 1.3x: NOT met)")
                            : "");
        }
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
BENCHMARK(BM_PlainWindowSameThread)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BrowserWindow)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LeastWorkFloor)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratio();
    benchmark::Shutdown();
    return 0;
}
