#include "x_test_window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

}  // namespace velmor::testing
