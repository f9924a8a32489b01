// Time from starting a program to the first picture of its page on screen:
//
//   bench_first_paint TITLE PROGRAM [ARGS...]
//
// starts PROGRAM, waits for a top-level window titled TITLE (the window manager's client list),
// then looks at the window's pixels every 2 ms until they hold at least 16 colours (a bare window
// has one or two; text brings many). Prints the milliseconds, ends the program, and exits 0; exits
// 1 when nothing shows within 60 s.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;

std::string window_title(Display* display, Window window) {
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return title;
}

Window find_window(Display* display, const std::string& title) {
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const auto* windows = reinterpret_cast<const Window*>(data);
        for (unsigned long i = 0; i < count && found == 0; ++i) {
            if (window_title(display, windows[i]) == title) {
                found = windows[i];
            }
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return found;
}

int error_handler(Display*, XErrorEvent*) {
    return 0;  // a window that went away between the list and the look
}

std::size_t colours_in(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
        return 0;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    std::unordered_set<unsigned long> colours;
    for (int y = 0; y < image->height && colours.size() < 16; y += 2) {
        for (int x = 0; x < image->width; x += 2) {
            colours.insert(XGetPixel(image, x, y));
        }
    }
    XDestroyImage(image);
    return colours.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_first_paint TITLE PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X server\n");
        return 2;
    }
    XSetErrorHandler(error_handler);
    const std::string title = argv[1];
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    double painted_ms = -1;
    Window window = 0;
    while (Clock::now() - start < std::chrono::seconds(60)) {
        if (window == 0) {
            window = find_window(display, title);
        }
        if (window != 0 && colours_in(display, window) >= 16) {
            painted_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (painted_ms < 0) {
        std::fprintf(stderr, "no painted window titled \"%s\"\n", title.c_str());
        return 1;
    }
    std::printf("%.1f\n", painted_ms);
    return 0;
}
