// capture_screenshot (through the dispatcher, without and with blur) beside the floor (a bare
// shared-memory copy plus the plainest fast PNG encoding) and scrot writing the same screen to a
// PNG file, on the X server named by DISPLAY. Run it with bench/capture-vs-scrot. Two cases:
// back to back (ROUNDS captures in a row: the X connection, its shared-memory segment and the
// encoder's buffers are kept between them), beside the floor on a segment made beforehand; and at
// the agent's cadence while tracking runs (set_tracking true, then CADENCE_ROUNDS captures each
// CADENCE_SECONDS after the last, 300 by default, the page's default screenshot interval), beside
// the floor that makes a new connection and segment for its copy. Wall time and the process's
// CPU time (all threads) of each; the memory a capture keeps parked for the next one (resident
// memory given back when tracking stops). Prints the medians, the ratios and the PNG sizes;
// nothing here passes or fails.
//   bench_capture [ROUNDS] [CADENCE_ROUNDS] [CADENCE_SECONDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "capture/png_encoder.hpp"
#include "capture_floor.hpp"
#include "commands/dispatcher.hpp"
#include "platform/linux/x11_screen_source.hpp"
#include "platform/services.hpp"
#include "util/runtime.hpp"

// Last: Xlib defines macros (Status, None) that clash with names above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

// A window over the whole screen with something like a desktop on it: text, bars, a gradient.
Display* show_busy_screen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xF4F4F4;
    attributes.event_mask = ExposureMask;
    const Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, window);
    XEvent event{};
    do {
        XNextEvent(display, &event);
    } while (event.type != Expose);
    GC gc = XCreateGC(display, window, 0, nullptr);
    for (int x = 0; x < width; ++x) {  // a gradient band along the top
        const auto shade = static_cast<unsigned long>(x * 255 / width);
        XSetForeground(display, gc, (shade << 16) | ((255 - shade) << 8) | 0x80);
        XFillRectangle(display, window, gc, x, 0, 1, 60);
    }
    const char* lines[] = {
        "int main(int argc, char** argv) { return run(argc, argv); }  // entry point",
        "Quarterly report - revenue by region, Q3: North 1,204,331  South 982,114  West 77,120",
        "From: team@example.test  Subject: Release notes for the desktop agent, build 0.3.0",
        "The quick brown fox jumps over the lazy dog 0123456789 !@#$%^&*() [] {} <> ?/|",
    };
    int row = 0;
    for (int y = 80; y < height; y += 16, ++row) {
        if (row % 12 == 0) {
            XSetForeground(display, gc, 0x3366CC);
            XFillRectangle(display, window, gc, 0, y - 12, static_cast<unsigned>(width), 18);
            XSetForeground(display, gc, 0xFFFFFF);
        } else {
            XSetForeground(display, gc, row % 5 == 0 ? 0xA02020 : 0x202020);
        }
        for (int x = 10 + (row % 3) * 40; x < width; x += 700) {
            const char* text = lines[(row + x / 700) % 4];
            XDrawString(display, window, gc, x, y, text,
                        static_cast<int>(std::string(text).size()));
        }
    }
    XFreeGC(display, gc);
    XSync(display, False);
    return display;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The shortest time: the one least disturbed by other work on the machine.
double best(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

struct Times {
    double median = 0;
    double best = 0;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's CPU time (every thread) in milliseconds.
double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The process's resident memory in MiB (shared-memory segments it has attached included).
double rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// The CPU time of the last time_command.
double g_command_cpu = 0;

// One synchronous command through the dispatcher; exits on a failure.
void call_command(const velmor::commands::CommandContext& context, const char* name,
                  velmor::commands::Json args) {
    using namespace velmor::commands;
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    CommandRequest request{name, std::move(args),
                           Responder([promise](Answer a) { promise->set_value(std::move(a)); }),
                           InvokeContext{"main"}};
    dispatch_command(context, request);
    Answer answer = future.get();
    if (!answer.ok()) {
        std::fprintf(stderr, "%s failed: %s\n", name, answer.error().c_str());
        std::exit(1);
    }
}

// One capture_screenshot call through the dispatcher, in milliseconds; its answer's length.
double time_command(const velmor::commands::CommandContext& context, bool blur,
                    std::size_t& answer_length) {
    using namespace velmor::commands;
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    const auto start = Clock::now();
    const double cpu_start = cpu_ms();
    CommandRequest request{"capture_screenshot", Json{{"blur", blur}},
                           Responder([promise](Answer a) { promise->set_value(std::move(a)); }),
                           InvokeContext{"main"}};
    dispatch_command(context, request);
    Answer answer = future.get();
    const double ms = ms_since(start);
    g_command_cpu = cpu_ms() - cpu_start;
    if (!answer.ok()) {
        std::fprintf(stderr, "capture_screenshot failed: %s\n", answer.error().c_str());
        std::exit(1);
    }
    answer_length = answer.value().size();
    return ms;
}

// One capture with the extra hand-over the command made before it went straight to the blocking
// pool: a task that hands the capture on to another task of the pool, whose thread answers.
double time_two_hops(const std::shared_ptr<velmor::platform::ScreenSource>& screen) {
    using velmor::util::Runtime;
    auto promise = std::make_shared<std::promise<std::size_t>>();
    auto future = promise->get_future();
    const auto start = Clock::now();
    (void)Runtime::shared().spawn_blocking([screen, promise] {
        Runtime::shared().spawn_blocking_then(
            [screen] {
                return velmor::capture::capture_primary_monitor(
                    *screen, false, velmor::capture::TextForm::JsonString);
            },
            "",
            [promise](velmor::util::Result<std::string> text) {
                promise->set_value(text.ok() ? text->size() : 0);
            });
    });
    if (future.get() == 0) {
        std::fprintf(stderr, "capture failed\n");
        std::exit(1);
    }
    return ms_since(start);
}

// One capture without the dispatcher, on the given screen source.
double time_capture(velmor::platform::ScreenSource& screen, bool blur = false) {
    const auto start = Clock::now();
    auto text = velmor::capture::capture_primary_monitor(screen, blur);
    const double ms = ms_since(start);
    if (!text.ok()) {
        std::fprintf(stderr, "capture failed: %s\n", text.error().c_str());
        std::exit(1);
    }
    return ms;
}

double time_scrot(const std::string& path) {
    const std::string command = "scrot -o '" + path + "'";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "scrot failed\n");
        std::exit(1);
    }
    return ms_since(start);
}

long file_size(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    long bytes = 0;
    if (file != nullptr) {
        std::fseek(file, 0, SEEK_END);
        bytes = std::ftell(file);
        std::fclose(file);
    }
    return bytes;
}

// PNG bytes behind a base64 answer in a JSON string (two quotes, "=" padding ignored).
std::size_t png_bytes(std::size_t answer_length) {
    return (answer_length - 2) / 4 * 3;
}

}  // namespace

int main(int argc, char** argv) {
    using velmor::bench::Deflater;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    const int cadence_rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int cadence_seconds = argc > 3 ? std::atoi(argv[3]) : 300;
    Display* display = show_busy_screen();
    if (display == nullptr) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    velmor::bench::ShmGrabber grabber;
    if (!grabber.ok()) {
        std::fprintf(stderr, "no shared-memory copy on this server\n");
        return 1;
    }
    const velmor::commands::CommandContext context{
        .app_state = std::make_shared<velmor::state::AppState>(),
        .services = velmor::platform::make_services()};
    const std::string scrot_file =
        std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/bench-scrot.png";

    std::size_t sharp_length = 0;
    std::size_t blur_length = 0;
    std::size_t floor_bytes = 0;
    std::size_t zlib_bytes = 0;
    std::size_t libpng_bytes = 0;
    std::size_t own_bytes = 0;
    std::vector<double> copy, floor_encode, own_encode, zlib_encode, libpng_encode, sharp, direct,
        direct_blur, fresh, blurred, scrot, two_hops, floor_cpu, sharp_cpu;
    std::vector<std::uint8_t> own_memory;
    std::shared_ptr<velmor::platform::ScreenSource> kept_source =
        velmor::platform::linux_x11::make_x11_screen_source();
    time_command(context, false, sharp_length);  // warm-up: threads, libraries, caches
    time_scrot(scrot_file);
    for (int i = 0; i < rounds; ++i) {  // interleaved, so that drift hits all alike
        auto start = Clock::now();
        const double floor_cpu_start = cpu_ms();
        const std::uint8_t* pixels = grabber.grab();
        copy.push_back(ms_since(start));
        if (pixels == nullptr) {
            std::fprintf(stderr, "XShmGetImage failed\n");
            return 1;
        }
        const auto w = grabber.width();
        const auto h = grabber.height();
        start = Clock::now();
        floor_bytes = velmor::bench::encode_floor(pixels, w, h, Deflater::Libdeflate, 1).size();
        floor_encode.push_back(ms_since(start));
        floor_cpu.push_back(cpu_ms() - floor_cpu_start);
        // The encoder as the capture runs it: filtering in place, in a copy of the pixels with a
        // byte of room per row before them (kept, so that it costs no fresh pages).
        own_memory.resize(std::size_t{h} + std::size_t{w} * h * 4);
        std::copy_n(pixels, std::size_t{w} * h * 4, own_memory.begin() + h);
        start = Clock::now();
        own_bytes =
            velmor::capture::encode_png(
                {w, h},
                [&](std::uint32_t y) { return own_memory.data() + h + std::size_t{y} * w * 4; },
                {true, velmor::platform::AlphaRule::ZeroBecomesOpaque}, own_memory)
                ->size();
        own_encode.push_back(ms_since(start));
        start = Clock::now();
        zlib_bytes = velmor::bench::encode_floor(pixels, w, h, Deflater::Zlib, 1).size();
        zlib_encode.push_back(ms_since(start));
        start = Clock::now();
        libpng_bytes = velmor::bench::encode_libpng(pixels, w, h).size();
        libpng_encode.push_back(ms_since(start));
        sharp.push_back(time_command(context, false, sharp_length));
        sharp_cpu.push_back(g_command_cpu);
        blurred.push_back(time_command(context, true, blur_length));
        two_hops.push_back(time_two_hops(kept_source));
        direct.push_back(time_capture(*kept_source));
        direct_blur.push_back(time_capture(*kept_source, true));
        fresh.push_back(time_capture(*velmor::platform::linux_x11::make_x11_screen_source()));
        scrot.push_back(time_scrot(scrot_file));
    }
    const Times floor_sum{median(copy) + median(floor_encode), best(copy) + best(floor_encode)};
    const Times scrot_times{median(scrot), best(scrot)};
    const auto sharp_bytes = static_cast<long>(png_bytes(sharp_length));
    std::printf("screen %ux%u, %d rounds; ms; ratios of medians (and of best times)\n",
                grabber.width(), grabber.height(), rounds);
    std::printf("  %-44s %7s %7s %10s  %-15s %-15s\n", "", "median", "best", "PNG bytes", "/ floor",
                "/ scrot");
    const auto row = [&](const char* name, const std::vector<double>& times, long bytes,
                         bool ratios) {
        const Times t{median(times), best(times)};
        std::printf("  %-44s %7.1f %7.1f ", name, t.median, t.best);
        if (bytes > 0) {
            std::printf("%10ld  ", bytes);
        } else {
            std::printf("%10s  ", "");
        }
        if (ratios) {
            std::printf("%5.2f (%5.2f)   %5.2f (%5.2f)", t.median / floor_sum.median,
                        t.best / floor_sum.best, t.median / scrot_times.median,
                        t.best / scrot_times.best);
        }
        std::printf("\n");
    };
    row("floor: XShmGetImage on a kept segment", copy, 0, false);
    row("floor: one pass Sub + libdeflate 1", floor_encode, static_cast<long>(floor_bytes), false);
    std::printf("  %-44s %7.1f %7.1f\n", "floor: copy + encode", floor_sum.median, floor_sum.best);
    row("one pass Sub + zlib 1", zlib_encode, static_cast<long>(zlib_bytes), false);
    row("libpng Sub/Up + zlib 1 (the earlier encoder)", libpng_encode,
        static_cast<long>(libpng_bytes), false);
    row("the capture's PNG encoder alone", own_encode, static_cast<long>(own_bytes), false);
    row("scrot (process, to a PNG file)", scrot, file_size(scrot_file), false);
    row("capture_screenshot blur=false", sharp, sharp_bytes, true);
    row("capture_screenshot blur=true", blurred, static_cast<long>(png_bytes(blur_length)), true);
    row("capture, no dispatcher, blur=false", direct, 0, true);
    row("capture via two tasks of the blocking pool", two_hops, 0, true);
    row("capture, no dispatcher, blur=true", direct_blur, 0, true);
    row("capture on a new screen source each time", fresh, 0, true);
    std::printf("  capture_screenshot blur=true / blur=false        %5.2f (%5.2f)\n",
                median(blurred) / median(sharp), best(blurred) / best(sharp));
    std::printf("  capture, no dispatcher, blur=true / blur=false   %5.2f (%5.2f)\n",
                median(direct_blur) / median(direct), best(direct_blur) / best(direct));
    std::printf("  encoder alone / floor encoder                    %5.2f (%5.2f)\n",
                median(own_encode) / median(floor_encode), best(own_encode) / best(floor_encode));
    std::printf("  PNG bytes / the earlier encoder's                %5.3f\n",
                static_cast<double>(sharp_bytes) / static_cast<double>(libpng_bytes));

    // At the agent's cadence while tracking runs: each capture CADENCE_SECONDS after the last.
    kept_source.reset();
    call_command(context, "set_tracking", {{"tracking", true}});
    std::vector<double> cadence, cadence_cpu, cadence_floor, cadence_floor_cpu;
    for (int i = 0; i < cadence_rounds; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(cadence_seconds));
        std::size_t length = 0;
        cadence.push_back(time_command(context, false, length));
        cadence_cpu.push_back(g_command_cpu);
        // Its floor: a new connection and segment, one copy, the plain encoding; nothing kept.
        const auto start = Clock::now();
        const double cpu_start = cpu_ms();
        {
            velmor::bench::ShmGrabber fresh_grabber;
            const std::uint8_t* pixels = fresh_grabber.ok() ? fresh_grabber.grab() : nullptr;
            if (pixels == nullptr) {
                std::fprintf(stderr, "the at-cadence floor's copy failed\n");
                return 1;
            }
            floor_bytes =
                velmor::bench::encode_floor(pixels, fresh_grabber.width(), fresh_grabber.height(),
                                            Deflater::Libdeflate, 1)
                    .size();
        }
        cadence_floor_cpu.push_back(cpu_ms() - cpu_start);
        cadence_floor.push_back(ms_since(start));
    }
    // What a capture keeps parked: the resident memory given back once tracking stops.
    std::vector<double> parked;
    for (int i = 0; i < 3; ++i) {
        call_command(context, "set_tracking", {{"tracking", true}});
        std::size_t length = 0;
        time_command(context, false, length);
        const double kept = rss_mib();
        call_command(context, "set_tracking", {{"tracking", false}});
        std::this_thread::sleep_for(std::chrono::seconds(1));
        parked.push_back(kept - rss_mib());
    }
    const auto range = [](const std::vector<double>& v) {
        return std::make_pair(*std::min_element(v.begin(), v.end()),
                              *std::max_element(v.begin(), v.end()));
    };
    const auto figure = [&](const char* name, const std::vector<double>& wall,
                            const std::vector<double>& cpu) {
        std::printf("  %-46s wall %7.1f  CPU %7.1f [%.1f-%.1f]\n", name, median(wall), median(cpu),
                    range(cpu).first, range(cpu).second);
    };
    std::printf(
        "\nprocess CPU ms (all threads), median [min-max]; %d back to back, %d at cadence (%d s)\n",
        rounds, cadence_rounds, cadence_seconds);
    std::vector<double> floor_wall(copy.size());
    for (std::size_t i = 0; i < copy.size(); ++i) {
        floor_wall[i] = copy[i] + floor_encode[i];
    }
    figure("back to back: floor (kept segment, copy + encode)", floor_wall, floor_cpu);
    figure("back to back: capture_screenshot blur=false", sharp, sharp_cpu);
    if (cadence_rounds > 0) {
        figure("at cadence: floor (new connection + segment)", cadence_floor, cadence_floor_cpu);
        figure("at cadence: capture_screenshot blur=false", cadence, cadence_cpu);
        const double b2b = median(sharp_cpu) / median(floor_cpu);
        const double at = median(cadence_cpu) / median(sharp_cpu);
        std::printf("  back to back / its floor, CPU   %5.2fx (wall %5.2fx)  goal <= 1.1x: %s\n",
                    b2b, median(sharp) / median(floor_wall), b2b <= 1.1 ? "met" : "NOT met");
        std::printf("  at cadence / its floor, CPU     %5.2fx (wall %5.2fx)\n",
                    median(cadence_cpu) / median(cadence_floor_cpu),
                    median(cadence) / median(cadence_floor));
        std::printf("  at cadence / back to back, CPU  %5.2fx (wall %5.2fx)  goal <= 2x: %s\n", at,
                    median(cadence) / median(sharp), at <= 2 ? "met" : "NOT met");
        std::printf(
            "  kept parked between captures while tracking (resident, given back when "
            "tracking stops): %.1f MiB [%.1f-%.1f]\n",
            median(parked), range(parked).first, range(parked).second);
    }
    XCloseDisplay(display);
    return 0;
}
