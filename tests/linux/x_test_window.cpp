#include "x_test_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace velmor::testing {

ColourWindow::ColourWindow(int x, int y, unsigned width, unsigned height, std::uint32_t rgb) {
    Display* display = XOpenDisplay(nullptr);
    display_ = display;
    if (display == nullptr) {
        return;
    }
    const int screen = DefaultScreen(display);
    XColor colour{};
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    colour.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(display, DefaultColormap(display, screen), &colour);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = colour.pixel;
    attributes.event_mask = ExposureMask;
    window_ = XCreateWindow(display, RootWindow(display, screen), x, y, width, height, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, window_);
    // Wait until the server has drawn the background.
    XEvent event{};
    do {
        XNextEvent(display, &event);
    } while (event.type != Expose);
    XSync(display, False);
}

ColourWindow::~ColourWindow() {
    if (display_ != nullptr) {
        auto* display = static_cast<Display*>(display_);
        XDestroyWindow(display, window_);
        XCloseDisplay(display);
    }
}

ExtraMonitor::ExtraMonitor(std::string name, const std::string& geometry, bool primary)
    : name_(std::move(name)) {
    const std::string command = "xrandr --setmonitor '" + std::string(primary ? "*" : "") + name_ +
                                "' " + geometry + " none";
    ok_ = std::system(command.c_str()) == 0;
}

ExtraMonitor::~ExtraMonitor() {
    const std::string command = "xrandr --delmonitor '" + name_ + "'";
    [[maybe_unused]] const int rc = std::system(command.c_str());
}

ScreenSize screen_size() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return {};
    }
    const int screen = DefaultScreen(display);
    ScreenSize size{static_cast<std::uint32_t>(DisplayWidth(display, screen)),
                    static_cast<std::uint32_t>(DisplayHeight(display, screen))};
    XCloseDisplay(display);
    return size;
}

int x_client_count() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return -1;
    }
    int count = 0;
    XResClient* clients = nullptr;
    const bool ok = XResQueryClients(display, &count, &clients) != 0;
    if (clients != nullptr) {
        XFree(clients);
    }
    XCloseDisplay(display);
    return ok ? count - 1 : -1;
}

namespace {
int earlier_handler_count = 0;
int earlier_handler(Display*, XErrorEvent*) {
    ++earlier_handler_count;
    return 0;
}
}  // namespace

int errors_seen_by_earlier_handler(const std::function<void()>& work) {
    earlier_handler_count = 0;
    const XErrorHandler saved = XSetErrorHandler(earlier_handler);
    work();
    Display* display = XOpenDisplay(nullptr);
    if (display != nullptr) {
        XMapWindow(display, 0x7FFFFF);  // no such window: BadWindow
        XSync(display, False);
        XCloseDisplay(display);
    }
    XSetErrorHandler(saved);
    return earlier_handler_count;
}

namespace {
int chaining_handler_count = 0;
XErrorHandler chaining_handler_next = nullptr;
int chaining_handler(Display* display, XErrorEvent* event) {
    ++chaining_handler_count;
    return chaining_handler_next != nullptr ? chaining_handler_next(display, event) : 0;
}
}  // namespace

int errors_seen_by_chaining_handler(const std::function<void()>& work) {
    chaining_handler_count = 0;
    work();
    chaining_handler_next = XSetErrorHandler(chaining_handler);
    work();
    Display* display = XOpenDisplay(nullptr);
    if (display != nullptr) {
        XMapWindow(display, 0x7FFFFF);  // no such window: BadWindow
        XSync(display, False);
        XCloseDisplay(display);
    }
    XSetErrorHandler(chaining_handler_next);
    return chaining_handler_count;
}

PrivateServer::PrivateServer(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
        display_ = ":" + number;
    }
}

PrivateServer::~PrivateServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace velmor::testing
