// capture_screenshot (through the dispatcher, without and with blur) beside scrot writing the
// same screen to a PNG file, on the X server named by DISPLAY. Run it with bench/capture-vs-scrot.
// Prints the median of each and the ratio to scrot; nothing here passes or fails.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "platform/services.hpp"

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

// One capture_screenshot call through the dispatcher, in milliseconds; its answer's length.
double time_command(const std::shared_ptr<velmor::util::ManagedStates>& states, bool blur,
                    std::size_t& answer_length) {
    using namespace velmor::commands;
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    const auto start = Clock::now();
    CommandRequest request{"capture_screenshot", Json{{"blur", blur}},
                           Responder([promise](Answer a) { promise->set_value(std::move(a)); }),
                           InvokeContext{states, "main"}};
    dispatch_command(request);
    Answer answer = future.get();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!answer.ok()) {
        std::fprintf(stderr, "capture_screenshot failed: %s\n", answer.error().c_str());
        std::exit(1);
    }
    answer_length = answer.value().size();
    return ms;
}

double time_scrot(const std::string& path) {
    const std::string command = "scrot -o '" + path + "'";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "scrot failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
    Display* display = show_busy_screen();
    if (display == nullptr) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    auto states = std::make_shared<velmor::util::ManagedStates>();
    states->manage(velmor::platform::make_services());
    const std::string scrot_file =
        std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/bench-scrot.png";

    std::size_t sharp_length = 0;
    std::size_t blur_length = 0;
    std::vector<double> sharp;
    std::vector<double> blurred;
    std::vector<double> scrot;
    time_command(states, false, sharp_length);  // warm-up: threads, libraries, caches
    time_scrot(scrot_file);
    for (int i = 0; i < rounds; ++i) {  // interleaved, so that drift hits all three alike
        sharp.push_back(time_command(states, false, sharp_length));
        blurred.push_back(time_command(states, true, blur_length));
        scrot.push_back(time_scrot(scrot_file));
    }
    std::FILE* file = std::fopen(scrot_file.c_str(), "rb");
    long scrot_bytes = 0;
    if (file != nullptr) {
        std::fseek(file, 0, SEEK_END);
        scrot_bytes = std::ftell(file);
        std::fclose(file);
    }
    const double scrot_ms = median(scrot);
    std::printf("screen %dx%d, %d rounds, medians\n", DisplayWidth(display, screen),
                DisplayHeight(display, screen), rounds);
    std::printf("  scrot (process, to a PNG file)   %7.1f ms   PNG %ld bytes\n", scrot_ms,
                scrot_bytes);
    std::printf("  capture_screenshot blur=false    %7.1f ms   PNG %zu bytes   ratio %.2f\n",
                median(sharp), (sharp_length - 2) / 4 * 3, median(sharp) / scrot_ms);
    std::printf("  capture_screenshot blur=true     %7.1f ms   PNG %zu bytes   ratio %.2f\n",
                median(blurred), (blur_length - 2) / 4 * 3, median(blurred) / scrot_ms);
    std::printf("  (ratio = capture_screenshot / scrot; the target is 0.5 or less)\n");
    XCloseDisplay(display);
    return 0;
}
