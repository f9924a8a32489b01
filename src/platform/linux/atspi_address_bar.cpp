#include "platform/linux/atspi_address_bar.hpp"

#include <atspi/atspi.h>

#include <string>
#include <vector>

namespace velmor::platform::linux_atspi {
namespace {

// Bounds on the walk below a frame, so that a huge or cyclic tree cannot hold the worker.
constexpr int kMaxVisited = 20000;
constexpr int kMaxDepth = 64;
// Longest wait for one AT-SPI call, in milliseconds.
constexpr int kCallTimeoutMs = 1000;

struct Unref {
    void operator()(gpointer object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

void drop(GError*& error) {
    if (error != nullptr) {
        g_error_free(error);
        error = nullptr;
    }
}

std::vector<Accessible> children_of(AtspiAccessible* parent) {
    std::vector<Accessible> children;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(parent, &error);
    drop(error);
    for (gint i = 0; i < count; ++i) {
        Accessible child(atspi_accessible_get_child_at_index(parent, i, &error));
        drop(error);
        if (child) {
            children.push_back(std::move(child));
        }
    }
    return children;
}

AtspiRole role_of(AtspiAccessible* accessible) {
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(accessible, &error);
    drop(error);
    return role;
}

std::string name_of(AtspiAccessible* accessible) {
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(accessible, &error);
    drop(error);
    std::string out = name != nullptr ? name : "";
    g_free(name);
    return out;
}

bool has_state(AtspiAccessible* accessible, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    const bool found = states != nullptr && atspi_state_set_contains(states, state);
    if (states != nullptr) {
        g_object_unref(states);
    }
    return found;
}

// A text entry: an entry, or a text field the user can edit (GTK's entries have the text role).
bool is_text_entry(AtspiAccessible* accessible) {
    const AtspiRole role = role_of(accessible);
    if (role == ATSPI_ROLE_ENTRY) {
        return true;
    }
    return (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_EDITBAR) &&
           has_state(accessible, ATSPI_STATE_EDITABLE);
}

// The first text entry below `node` in tree order (depth first, children in order).
Accessible first_entry(AtspiAccessible* node, int depth, int& visited) {
    if (depth >= kMaxDepth) {
        return nullptr;
    }
    for (auto& child : children_of(node)) {
        if (++visited > kMaxVisited) {
            return nullptr;
        }
        if (is_text_entry(child.get())) {
            return std::move(child);
        }
        if (auto found = first_entry(child.get(), depth + 1, visited)) {
            return found;
        }
    }
    return nullptr;
}

std::optional<std::string> text_of(AtspiAccessible* entry) {
    AtspiText* text = atspi_accessible_get_text_iface(entry);
    if (text == nullptr) {
        return std::nullopt;
    }
    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text, &error);
    std::optional<std::string> out;
    if (error == nullptr) {
        gchar* value = atspi_text_get_text(text, 0, count, &error);
        if (error == nullptr && value != nullptr) {
            out = value;
        }
        g_free(value);
    }
    drop(error);
    g_object_unref(text);
    return out;
}

class AtspiAddressBarReader final : public AddressBarReader {
  public:
    AtspiAddressBarReader(std::shared_ptr<WindowSystem> windows, GMainContext* context)
        : windows_(std::move(windows)), context_(context) {}
    ~AtspiAddressBarReader() override {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    std::optional<std::string> address_bar_text(WindowId window) override {
        const std::uint32_t pid = windows_->window_process_id(window);
        if (pid == 0) {
            return std::nullopt;
        }
        const std::string title = windows_->window_title(window);
        // Take in what the bus told us since the last lookup, then forget what was cached.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        Accessible desktop(atspi_get_desktop(0));
        if (!desktop) {
            return std::nullopt;
        }
        atspi_accessible_clear_cache(desktop.get());
        Accessible app = application_of(desktop.get(), pid);
        if (!app) {
            return std::nullopt;
        }
        Accessible frame = frame_of(app.get(), title);
        if (!frame) {
            return std::nullopt;
        }
        int visited = 0;
        Accessible entry = first_entry(frame.get(), 0, visited);
        if (!entry) {
            return std::nullopt;
        }
        return text_of(entry.get());
    }

  private:
    static Accessible application_of(AtspiAccessible* desktop, std::uint32_t pid) {
        for (auto& app : children_of(desktop)) {
            GError* error = nullptr;
            const guint app_pid = atspi_accessible_get_process_id(app.get(), &error);
            drop(error);
            if (app_pid == pid) {
                return std::move(app);
            }
        }
        return nullptr;
    }

    static Accessible frame_of(AtspiAccessible* app, const std::string& title) {
        auto frames = children_of(app);
        for (auto& frame : frames) {
            if (!title.empty() && name_of(frame.get()) == title) {
                return std::move(frame);
            }
        }
        for (auto& frame : frames) {
            if (has_state(frame.get(), ATSPI_STATE_ACTIVE)) {
                return std::move(frame);
            }
        }
        return frames.empty() ? nullptr : std::move(frames.front());
    }

    std::shared_ptr<WindowSystem> windows_;
    GMainContext* context_;
};

}  // namespace

std::unique_ptr<AddressBarReader> make_atspi_address_bar_reader(
    std::shared_ptr<WindowSystem> windows) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    const int status = atspi_init();
    if (status != 0 && status != 1) {  // 1: already set up in this process
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return nullptr;
    }
    atspi_set_main_context(context);
    atspi_set_timeout(kCallTimeoutMs, kCallTimeoutMs);
    return std::make_unique<AtspiAddressBarReader>(std::move(windows), context);
}

}  // namespace velmor::platform::linux_atspi
