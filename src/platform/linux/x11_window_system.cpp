#include "platform/linux/x11_window_system.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/linux/desktop_entry.hpp"
#include "util/utf8.hpp"

namespace velmor::platform::linux_x11 {
namespace {

// Xlib's default error handler ends the process. Errors on our own connections (a window that
// went away between two calls) are failed calls instead; other connections' errors go to the
// handler that was there before.
std::mutex g_displays_mutex;
std::vector<Display*> g_displays;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_displays_mutex);
        for (Display* ours : g_displays) {
            if (ours == display) {
                return 0;
            }
        }
    }
    return g_previous_handler != nullptr ? g_previous_handler(display, event) : 0;
}

void adopt_display(Display* display) {
    static std::once_flag installed;
    std::call_once(installed, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
    std::lock_guard lock(g_displays_mutex);
    g_displays.push_back(display);
}

std::string latin1_to_utf8(const unsigned char* text, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct Property {
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;
    unsigned long items = 0;
};

class X11WindowSystem final : public WindowSystem {
  public:
    ~X11WindowSystem() override {
        if (display_ != nullptr) {
            {
                std::lock_guard lock(g_displays_mutex);
                std::erase(g_displays, display_);
            }
            XCloseDisplay(display_);
        }
    }

    WindowId foreground_window() override {
        std::lock_guard lock(mutex_);
        if (!open()) {
            return 0;
        }
        auto active = property(DefaultRootWindow(display_), net_active_window_, XA_WINDOW);
        if (!active || active->format != 32 || active->items < 1) {
            return 0;
        }
        return first_long(*active);
    }

    bool has_bounds(WindowId window) override {
        std::lock_guard lock(mutex_);
        if (window == 0 || !open()) {
            return false;
        }
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, static_cast<Window>(window), &attributes) != 0;
    }

    std::string window_title(WindowId window) override {
        std::lock_guard lock(mutex_);
        if (window == 0 || !open()) {
            return {};
        }
        if (auto name = property(static_cast<Window>(window), net_wm_name_, utf8_string_)) {
            if (name->format == 8) {
                return std::string(name->bytes.begin(), name->bytes.end());
            }
        }
        XTextProperty text{};
        if (XGetWMName(display_, static_cast<Window>(window), &text) == 0 ||
            text.value == nullptr) {
            return {};
        }
        std::string title;
        if (text.encoding == XA_STRING) {
            title = latin1_to_utf8(text.value, text.nitems);
        } else if (text.encoding == utf8_string_) {
            title.assign(reinterpret_cast<const char*>(text.value), text.nitems);
        } else {
            char** list = nullptr;
            int count = 0;
            if (Xutf8TextPropertyToTextList(display_, &text, &list, &count) >= Success &&
                list != nullptr) {
                for (int i = 0; i < count; ++i) {
                    title += list[i];
                }
                XFreeStringList(list);
            }
        }
        XFree(text.value);
        return title;
    }

    std::uint32_t window_process_id(WindowId window) override {
        std::lock_guard lock(mutex_);
        if (window == 0 || !open()) {
            return 0;
        }
        if (auto pid = property(static_cast<Window>(window), net_wm_pid_, XA_CARDINAL)) {
            if (pid->format == 32 && pid->items >= 1) {
                return static_cast<std::uint32_t>(first_long(*pid));
            }
        }
        return process_id_from_x_resource(static_cast<Window>(window));
    }

    std::optional<std::string> process_image_path(std::uint32_t process_id) override {
        if (process_id == 0) {
            return std::nullopt;
        }
        const std::string link = "/proc/" + std::to_string(process_id) + "/exe";
        std::vector<char> buffer(PATH_MAX);
        const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
            return std::nullopt;
        }
        std::string path(buffer.data(), static_cast<std::size_t>(length));
        if (!util::is_valid_utf8(path)) {
            return std::nullopt;
        }
        return path;
    }

    std::string application_description(WindowId window, const std::string& image_path) override {
        std::string instance;
        std::string klass;
        {
            std::lock_guard lock(mutex_);
            XClassHint hint{};
            if (window != 0 && open() &&
                XGetClassHint(display_, static_cast<Window>(window), &hint) != 0) {
                instance = hint.res_name != nullptr ? hint.res_name : "";
                klass = hint.res_class != nullptr ? hint.res_class : "";
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
        return desktop_entry_name(instance, klass, image_path);
    }

    // X11 has no host process that frames other applications' windows.
    WindowId framed_window(WindowId, const std::string&) override { return 0; }
    std::string_view path_separators() const override { return "/"; }

  private:
    bool open() {
        if (display_ != nullptr) {
            return true;
        }
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            return false;
        }
        adopt_display(display_);
        net_active_window_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
        net_wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
        utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
        int event_base = 0;
        int error_base = 0;
        has_xres_ = XResQueryExtension(display_, &event_base, &error_base) != 0;
        return true;
    }

    static unsigned long first_long(const Property& p) {
        unsigned long value = 0;
        std::memcpy(&value, p.bytes.data(), sizeof value);
        return value;
    }

    std::optional<Property> property(Window window, Atom name, Atom type) {
        Atom actual_type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display_, window, name, 0, 1L << 20, False, type,
                                              &actual_type, &format, &items, &remaining, &data);
        if (status != Success || actual_type != type || data == nullptr) {
            if (data != nullptr) {
                XFree(data);
            }
            return std::nullopt;
        }
        // Format 32 items are longs in Xlib's buffers.
        const std::size_t item_size =
            format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        Property p{actual_type, format, std::vector<unsigned char>(data, data + items * item_size),
                   items};
        XFree(data);
        return p;
    }

    std::uint32_t process_id_from_x_resource(Window window) {
        if (!has_xres_) {
            return 0;
        }
        XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* ids = nullptr;
        if (XResQueryClientIds(display_, 1, &spec, &count, &ids) != Success) {
            return 0;
        }
        std::uint32_t pid = 0;
        for (long i = 0; i < count && pid == 0; ++i) {
            const pid_t found = XResGetClientPid(&ids[i]);
            if (found > 0) {
                pid = static_cast<std::uint32_t>(found);
            }
        }
        XResClientIdsDestroy(count, ids);
        return pid;
    }

    std::mutex mutex_;
    Display* display_ = nullptr;
    Atom net_active_window_ = None;
    Atom net_wm_name_ = None;
    Atom net_wm_pid_ = None;
    Atom utf8_string_ = None;
    bool has_xres_ = false;
};

}  // namespace

std::shared_ptr<WindowSystem> make_x11_window_system() {
    return std::make_shared<X11WindowSystem>();
}

}  // namespace velmor::platform::linux_x11
