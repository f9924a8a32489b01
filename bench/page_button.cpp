// Where a button of a window's page is on the screen, found by what it is: the button whose
// accessible name (its aria-label, else its text) is LABEL, shown, inside the top-level window
// named TITLE, read from the accessibility tree. Prints the middle of the button as "X Y" in
// screen pixels, or exits with 1 when there is no such button. Without LABEL it reads the
// window's whole tree and prints how many nodes it read: reading a page's tree has its engine keep
// accessibility objects from then on, which costs it some work at each change of the page, so a
// benchmark reads every page it compares in the same way.
//   page_button TITLE [LABEL]

#include <atspi/atspi.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

// Bounds on the walk, so that a huge tree cannot hold the caller.
constexpr int kMaxVisited = 20000;
constexpr int kMaxDepth = 64;

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Node = std::unique_ptr<AtspiAccessible, Unref>;

std::string name_of(AtspiAccessible* node) {
    gchar* name = atspi_accessible_get_name(node, nullptr);
    std::string out = name != nullptr ? name : "";
    g_free(name);
    return out;
}

bool showing(AtspiAccessible* node) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool shown = states != nullptr && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states != nullptr) {
        g_object_unref(states);
    }
    return shown;
}

bool is_button(AtspiAccessible* node) {
    const AtspiRole role = atspi_accessible_get_role(node, nullptr);
    return role == ATSPI_ROLE_PUSH_BUTTON || role == ATSPI_ROLE_TOGGLE_BUTTON;
}

struct Walk {
    const std::optional<std::string>& label;
    int visited = 0;

    std::optional<std::pair<int, int>> find(AtspiAccessible* node, int depth) {
        if (++visited > kMaxVisited || depth > kMaxDepth) {
            return std::nullopt;
        }
        if (label && is_button(node) && name_of(node) == *label && showing(node)) {
            AtspiComponent* component = atspi_accessible_get_component_iface(node);
            if (component != nullptr) {
                AtspiRect* rect =
                    atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
                g_object_unref(component);
                if (rect != nullptr && rect->width > 0 && rect->height > 0) {
                    std::pair<int, int> middle{rect->x + rect->width / 2,
                                               rect->y + rect->height / 2};
                    g_free(rect);
                    return middle;
                }
                g_free(rect);
            }
        }
        const gint count = atspi_accessible_get_child_count(node, nullptr);
        for (gint i = 0; i < count; ++i) {
            Node child(atspi_accessible_get_child_at_index(node, i, nullptr));
            if (child) {
                if (auto found = find(child.get(), depth + 1)) {
                    return found;
                }
            }
        }
        return std::nullopt;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: page_button TITLE [LABEL]\n");
        return 2;
    }
    const std::string title = argv[1];
    const std::optional<std::string> label =
        argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt;
    bool window_found = false;
    if (atspi_init() < 0) {
        std::fprintf(stderr, "no accessibility bus\n");
        return 1;
    }
    Node desktop(atspi_get_desktop(0));
    Walk walk{label};
    const gint apps = desktop ? atspi_accessible_get_child_count(desktop.get(), nullptr) : 0;
    for (gint a = 0; a < apps; ++a) {
        Node app(atspi_accessible_get_child_at_index(desktop.get(), a, nullptr));
        const gint windows = app ? atspi_accessible_get_child_count(app.get(), nullptr) : 0;
        for (gint w = 0; w < windows; ++w) {
            Node window(atspi_accessible_get_child_at_index(app.get(), w, nullptr));
            if (!window || name_of(window.get()) != title) {
                continue;
            }
            window_found = true;
            if (auto found = walk.find(window.get(), 0)) {
                std::printf("%d %d\n", found->first, found->second);
                return 0;
            }
        }
    }
    if (!label && window_found) {
        std::printf("%d\n", walk.visited);
        return 0;
    }
    std::fprintf(stderr, "no button \"%s\" shown in a window \"%s\"\n", label ? label->c_str() : "",
                 title.c_str());
    return 1;
}
