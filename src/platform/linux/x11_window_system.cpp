#include "platform/linux/x11_window_system.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>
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

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name of a process whose executable link cannot be read (another user's process): the first
// word of its command line when that names the same program as the kernel's short name (which is
// cut to 15 bytes), else the short name.
std::optional<std::string> process_name(std::uint32_t process_id) {
    const std::string dir = "/proc/" + std::to_string(process_id);
    std::string comm = file_text(dir + "/comm");
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    std::string command = file_text(dir + "/cmdline");
    command = command.substr(0, command.find('\0'));
    command = command.substr(0, command.find(' '));
    std::string name;
    if (!command.empty() && (comm.empty() || base_name(command).starts_with(comm))) {
        name = command;
    } else {
        name = comm;
    }
    if (name.empty() || !util::is_valid_utf8(name)) {
        return std::nullopt;
    }
    return name;
}

// The kernel marks the executable of a process whose file was removed or replaced since it
// started (a package upgrade) with this tail.
constexpr std::string_view kDeletedTail = " (deleted)";

bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Everything a snapshot reads about one window, asked in one go: the requests go out together
// and the replies come back together, one round trip to the server. What `has_bounds` read serves
// the title, process and class asked next, each once and until the next look at the foreground
// window; any other ask reads afresh.
struct WindowFacts {
    Window window = None;
    bool exists = false;
    std::optional<std::string> title;
    std::optional<std::uint32_t> process_id;
    std::optional<std::pair<std::string, std::string>> wm_class;  // instance, class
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
        facts_ = {};  // a new sample, or a new look at the desktop
        if (!open()) {
            return 0;
        }
        auto active = property(DefaultRootWindow(display_), net_active_window_, XA_WINDOW);
        if (!active || active->format != 32 || active->items < 1) {
            return 0;
        }
        return first_long(*active);
    }

    // Reads the whole window at once: the title, process and class the snapshot asks next for
    // the same window are the ones read here.
    bool has_bounds(WindowId window) override {
        std::lock_guard lock(mutex_);
        if (window == 0 || !open()) {
            return false;
        }
        facts_ = read_window(static_cast<Window>(window));
        return facts_.exists;
    }

    std::string window_title(WindowId window) override {
        std::lock_guard lock(mutex_);
        if (window == 0 || !open()) {
            return {};
        }
        return take(static_cast<Window>(window), &WindowFacts::title);
    }

    std::uint32_t window_process_id(WindowId window) override {
        std::lock_guard lock(mutex_);
        if (window == 0 || !open()) {
            return 0;
        }
        return take(static_cast<Window>(window), &WindowFacts::process_id);
    }

    // The executable's path; for a replaced executable the path it was started from. When the
    // executable cannot be read (another user's process), the name the process goes by.
    std::optional<std::string> process_image_path(std::uint32_t process_id) override {
        if (process_id == 0) {
            return std::nullopt;
        }
        const std::string link = "/proc/" + std::to_string(process_id) + "/exe";
        std::vector<char> buffer(PATH_MAX);
        const ssize_t length = readlink(link.c_str(), buffer.data(), buffer.size());
        if (length <= 0) {
            return process_name(process_id);
        }
        if (static_cast<std::size_t>(length) >= buffer.size()) {
            return std::nullopt;
        }
        std::string path(buffer.data(), static_cast<std::size_t>(length));
        if (path.ends_with(kDeletedTail) && !same_file(path, link)) {
            path.resize(path.size() - kDeletedTail.size());
        }
        if (!util::is_valid_utf8(path)) {
            return std::nullopt;
        }
        return path;
    }

    std::string application_description(WindowId window, const std::string& image_path) override {
        std::pair<std::string, std::string> wm_class;
        {
            std::lock_guard lock(mutex_);
            if (window != 0 && open()) {
                wm_class = take(static_cast<Window>(window), &WindowFacts::wm_class);
            }
        }
        return desktop_entry_name(wm_class.first, wm_class.second, image_path);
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
        const xcb_query_extension_reply_t* xres =
            xcb_get_extension_data(XGetXCBConnection(display_), &xcb_res_id);
        has_xres_ = xres != nullptr && xres->present != 0;
        return true;
    }

    // The value of `field` for `window` from the read of `has_bounds` if it has not been handed
    // out yet, else from a read of its own.
    template <typename T>
    T take(Window window, std::optional<T> WindowFacts::*field) {
        if (facts_.window == window && (facts_.*field)) {
            T value = std::move(*(facts_.*field));
            facts_.*field = std::nullopt;
            return value;
        }
        WindowFacts fresh = read_window(window);
        return std::move(*(fresh.*field));
    }

    WindowFacts read_window(Window window) {
        xcb_connection_t* connection = XGetXCBConnection(display_);
        // X resource ids and atoms are 29-bit numbers in Xlib's longs.
        const auto id = static_cast<xcb_window_t>(window);
        const auto atom = [](Atom a) { return static_cast<xcb_atom_t>(a); };
        constexpr std::uint32_t kWhole = 1U << 20;  // in 4-byte units
        const auto net_name =
            xcb_get_property(connection, 0, id, atom(net_wm_name_), atom(utf8_string_), 0, kWhole);
        const auto wm_name = xcb_get_property(connection, 0, id, XCB_ATOM_WM_NAME,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, kWhole);
        const auto wm_class =
            xcb_get_property(connection, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, kWhole);
        const auto wm_pid =
            xcb_get_property(connection, 0, id, atom(net_wm_pid_), XCB_ATOM_CARDINAL, 0, 1);
        xcb_res_query_client_ids_cookie_t client{};
        if (has_xres_) {
            // The server's own answer: the process at the other end of the connection that made
            // the window. The property is what the client says of itself (in a sandbox, a
            // process id of another namespace).
            const xcb_res_client_id_spec_t spec{id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            client = xcb_res_query_client_ids(connection, 1, &spec);
        }

        WindowFacts facts;
        facts.window = window;
        // Errors (a window that has gone) come back with their reply rather than as events.
        const auto reply = [](auto* answer, xcb_generic_error_t*& error) {
            std::free(error);
            error = nullptr;
            return Reply<std::remove_pointer_t<decltype(answer)>>(answer);
        };
        xcb_generic_error_t* error = nullptr;
        auto net_name_reply = xcb_get_property_reply(connection, net_name, &error);
        facts.exists = net_name_reply != nullptr;
        const auto net_name_value = reply(net_name_reply, error);
        const auto wm_name_value =
            reply(xcb_get_property_reply(connection, wm_name, &error), error);
        const auto wm_class_value =
            reply(xcb_get_property_reply(connection, wm_class, &error), error);
        const auto wm_pid_value = reply(xcb_get_property_reply(connection, wm_pid, &error), error);
        const auto client_value =
            reply(has_xres_ ? xcb_res_query_client_ids_reply(connection, client, &error)
                            : static_cast<xcb_res_query_client_ids_reply_t*>(nullptr),
                  error);

        facts.title = title_of(net_name_value.get(), wm_name_value.get());
        facts.wm_class = class_of(wm_class_value.get());
        facts.process_id = process_of(client_value.get(), wm_pid_value.get());
        return facts;
    }

    static std::string_view value_text(const xcb_get_property_reply_t* reply) {
        return {static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(reply))};
    }

    std::string title_of(const xcb_get_property_reply_t* net_name,
                         const xcb_get_property_reply_t* wm_name) {
        if (net_name != nullptr && net_name->type == utf8_string_ && net_name->format == 8) {
            return std::string(value_text(net_name));
        }
        if (wm_name == nullptr || wm_name->type == XCB_NONE || wm_name->format != 8) {
            return {};
        }
        const std::string_view text = value_text(wm_name);
        if (wm_name->type == XCB_ATOM_STRING) {
            return latin1_to_utf8(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        }
        if (wm_name->type == utf8_string_) {
            return std::string(text);
        }
        std::vector<unsigned char> bytes(text.begin(), text.end());
        bytes.push_back(0);
        XTextProperty property{bytes.data(), wm_name->type, 8, text.size()};
        std::string title;
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display_, &property, &list, &count) >= Success &&
            list != nullptr) {
            for (int i = 0; i < count; ++i) {
                title += list[i];
            }
            XFreeStringList(list);
        }
        return title;
    }

    // WM_CLASS holds the instance and the class, each ended by a zero byte.
    static std::pair<std::string, std::string> class_of(const xcb_get_property_reply_t* reply) {
        if (reply == nullptr || reply->type != XCB_ATOM_STRING || reply->format != 8) {
            return {};
        }
        const std::string_view text = value_text(reply);
        const std::string_view instance = text.substr(0, text.find('\0'));
        std::string_view klass =
            instance.size() < text.size() ? text.substr(instance.size() + 1) : std::string_view();
        klass = klass.substr(0, klass.find('\0'));
        return {std::string(instance), std::string(klass)};
    }

    static std::uint32_t process_of(const xcb_res_query_client_ids_reply_t* client,
                                    const xcb_get_property_reply_t* wm_pid) {
        if (client != nullptr) {
            for (auto it = xcb_res_query_client_ids_ids_iterator(client); it.rem > 0;
                 xcb_res_client_id_value_next(&it)) {
                if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
                    it.data->length == 4) {
                    const std::uint32_t pid = *xcb_res_client_id_value_value(it.data);
                    if (pid != 0) {
                        return pid;
                    }
                }
            }
        }
        // A client the server cannot name a process for (one on another machine).
        if (wm_pid != nullptr && wm_pid->type == XCB_ATOM_CARDINAL && wm_pid->format == 32 &&
            xcb_get_property_value_length(wm_pid) >= 4) {
            return *static_cast<const std::uint32_t*>(xcb_get_property_value(wm_pid));
        }
        return 0;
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

    std::mutex mutex_;
    Display* display_ = nullptr;
    Atom net_active_window_ = None;
    Atom net_wm_name_ = None;
    Atom net_wm_pid_ = None;
    Atom utf8_string_ = None;
    bool has_xres_ = false;
    WindowFacts facts_;
};

}  // namespace

std::shared_ptr<WindowSystem> make_x11_window_system() {
    return std::make_shared<X11WindowSystem>();
}

}  // namespace velmor::platform::linux_x11
