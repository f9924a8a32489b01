#include "platform/linux/atspi_address_bar.hpp"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace velmor::platform::linux_atspi {
namespace {

// The reader talks the AT-SPI 2 protocol itself over a private connection to the accessibility
// bus: the client library keeps process-wide state that the toolkit's own accessibility bridge
// also drives, which made lookups fail now and then inside a GTK process.

// Bounds on the walk below a frame, so that a huge or cyclic tree cannot hold the worker.
constexpr int kMaxVisited = 20000;
constexpr int kMaxDepth = 64;
// Longest wait for one call, in milliseconds.
constexpr int kCallTimeoutMs = 1000;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";

struct Node {
    std::string bus_name;
    std::string path;
};

struct VariantUnref {
    void operator()(GVariant* v) const {
        if (v != nullptr) {
            g_variant_unref(v);
        }
    }
};
using Reply = std::unique_ptr<GVariant, VariantUnref>;

class Bus {
  public:
    explicit Bus(GDBusConnection* connection) : connection_(connection) {}
    ~Bus() { g_object_unref(connection_); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    Reply call(const std::string& bus_name, const std::string& path, const char* interface,
               const char* method, GVariant* args, const char* reply_type) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, bus_name.c_str(), path.c_str(), interface, method, args,
            G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
            &error);
        if (error != nullptr) {
            g_error_free(error);
        }
        return Reply(reply);
    }

    Reply property(const Node& node, const char* interface, const char* name) {
        return call(node.bus_name, node.path, "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", interface, name), "(v)");
    }

    std::vector<Node> children(const Node& node) {
        std::vector<Node> out;
        auto reply = call(node.bus_name, node.path, kAccessible, "GetChildren", nullptr, "(a(so))");
        if (!reply) {
            return out;
        }
        GVariantIter* iter = nullptr;
        g_variant_get(reply.get(), "(a(so))", &iter);
        const gchar* name = nullptr;
        const gchar* path = nullptr;
        while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) {
            out.push_back(Node{name, path});
        }
        g_variant_iter_free(iter);
        return out;
    }

    std::uint32_t role(const Node& node) {
        auto reply = call(node.bus_name, node.path, kAccessible, "GetRole", nullptr, "(u)");
        guint32 value = ATSPI_ROLE_INVALID;
        if (reply) {
            g_variant_get(reply.get(), "(u)", &value);
        }
        return value;
    }

    bool has_state(const Node& node, AtspiStateType state) {
        auto reply = call(node.bus_name, node.path, kAccessible, "GetState", nullptr, "(au)");
        if (!reply) {
            return false;
        }
        Reply words(g_variant_get_child_value(reply.get(), 0));
        gsize count = 0;
        const auto* bits = static_cast<const guint32*>(
            g_variant_get_fixed_array(words.get(), &count, sizeof(guint32)));
        const auto index = static_cast<std::size_t>(state);
        return index / 32 < count && (bits[index / 32] >> (index % 32) & 1U) != 0;
    }

    std::string name(const Node& node) {
        auto reply = property(node, kAccessible, "Name");
        if (!reply) {
            return {};
        }
        Reply value;
        {
            GVariant* inner = nullptr;
            g_variant_get(reply.get(), "(v)", &inner);
            value.reset(inner);
        }
        if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
            return {};
        }
        return g_variant_get_string(value.get(), nullptr);
    }

    std::uint32_t process_id(const std::string& bus_name) {
        auto reply =
            call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()), "(u)");
        guint32 pid = 0;
        if (reply) {
            g_variant_get(reply.get(), "(u)", &pid);
        }
        return pid;
    }

    std::optional<std::string> text(const Node& node) {
        auto reply =
            call(node.bus_name, node.path, kText, "GetText", g_variant_new("(ii)", 0, -1), "(s)");
        if (!reply) {
            return std::nullopt;
        }
        const gchar* value = nullptr;
        g_variant_get(reply.get(), "(&s)", &value);
        return std::string(value);
    }

  private:
    GDBusConnection* connection_;
};

// A text entry: an entry, or a text field or combo box the user can edit. GTK's entries have the
// text role; Firefox's address bar is an editable combo box that carries the text itself.
bool is_text_entry(Bus& bus, const Node& node) {
    const auto role = bus.role(node);
    if (role == ATSPI_ROLE_ENTRY) {
        return true;
    }
    return (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_EDITBAR ||
            role == ATSPI_ROLE_COMBO_BOX) &&
           bus.has_state(node, ATSPI_STATE_EDITABLE);
}

// The first text entry below `node` in tree order (depth first, children in order).
std::optional<Node> first_entry(Bus& bus, const Node& node, int depth, int& visited) {
    if (depth >= kMaxDepth) {
        return std::nullopt;
    }
    for (const auto& child : bus.children(node)) {
        if (++visited > kMaxVisited) {
            return std::nullopt;
        }
        if (is_text_entry(bus, child)) {
            return child;
        }
        if (auto found = first_entry(bus, child, depth + 1, visited)) {
            return found;
        }
    }
    return std::nullopt;
}

// The address of the accessibility bus, from the environment or from the session bus.
std::string accessibility_bus_address() {
    if (const char* address = std::getenv("AT_SPI_BUS_ADDRESS"); address && *address) {
        return address;
    }
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (session == nullptr) {
        g_error_free(error);
        return {};
    }
    GVariant* reply = g_dbus_connection_call_sync(
        session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(session);
    if (reply == nullptr) {
        g_error_free(error);
        return {};
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::string out = address;
    g_variant_unref(reply);
    return out;
}

class AtspiAddressBarReader final : public AddressBarReader {
  public:
    AtspiAddressBarReader(std::shared_ptr<WindowSystem> windows, GDBusConnection* connection)
        : windows_(std::move(windows)), bus_(connection) {}

    std::optional<std::string> address_bar_text(WindowId window) override {
        const std::uint32_t pid = windows_->window_process_id(window);
        if (pid == 0) {
            return std::nullopt;
        }
        const std::string title = windows_->window_title(window);
        const Node desktop{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
        for (const auto& app : bus_.children(desktop)) {
            if (bus_.process_id(app.bus_name) != pid) {
                continue;
            }
            auto frame = frame_of(app, title);
            if (!frame) {
                return std::nullopt;
            }
            int visited = 0;
            auto entry = first_entry(bus_, *frame, 0, visited);
            if (!entry) {
                return std::nullopt;
            }
            if (auto text = bus_.text(*entry)) {
                return text;
            }
            // A combo box without text of its own keeps it in the entry inside it.
            auto inner = first_entry(bus_, *entry, 0, visited);
            return inner ? bus_.text(*inner) : std::nullopt;
        }
        return std::nullopt;
    }

  private:
    // The window's frame: the one named by its title, else the active one, else the first.
    std::optional<Node> frame_of(const Node& app, const std::string& title) {
        const auto frames = bus_.children(app);
        for (const auto& frame : frames) {
            if (!title.empty() && bus_.name(frame) == title) {
                return frame;
            }
        }
        for (const auto& frame : frames) {
            if (bus_.has_state(frame, ATSPI_STATE_ACTIVE)) {
                return frame;
            }
        }
        if (frames.empty()) {
            return std::nullopt;
        }
        return frames.front();
    }

    std::shared_ptr<WindowSystem> windows_;
    Bus bus_;
};

}  // namespace

std::unique_ptr<AddressBarReader> make_atspi_address_bar_reader(
    std::shared_ptr<WindowSystem> windows) {
    const std::string address = accessibility_bus_address();
    if (address.empty()) {
        return nullptr;
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        g_error_free(error);
        return nullptr;
    }
    return std::make_unique<AtspiAddressBarReader>(std::move(windows), connection);
}

}  // namespace velmor::platform::linux_atspi
