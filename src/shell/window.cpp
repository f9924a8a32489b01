#include "shell/window.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/frame_policy.hpp"
#include "util/log.hpp"

// Xlib defines Status as a macro; nothing below needs it.
#include <gdk/gdkx.h>
#undef Status

namespace velmor::shell {

Window::Window(App& app, const WindowConfig& config, WebKitWebContext* context, bool automation)
    : app_(app), config_(config) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_,
                         (config_.title + (kDevelopmentBuild ? kDevelopmentTitle : "")).c_str());
    gtk_window_set_default_size(window_, config_.width, config_.height);
    if (config_.min_width > 0 || config_.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = config_.min_width;
        hints.min_height = config_.min_height;
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(window_, config_.resizable);
    gtk_window_set_decorated(window_, config_.decorations);
    gtk_window_set_deletable(window_, config_.closable);
    gtk_window_set_accept_focus(window_, TRUE);
    gtk_window_set_focus_on_map(window_, config_.focus);
    if (config_.center) {
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    attach_bridge(app_, *this, content);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content,
                                         "is-controlled-by-automation", automation, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, automation);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation);
    // One small, mostly static page: compositing in GL (software GL where there is no GPU)
    // costs far more than it gives while the page repaints once a second.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(window_, "focus", G_CALLBACK(on_focus_move), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_ended), this);
    if (kDevelopmentBuild) {
        g_signal_connect(view_, "decide-policy", G_CALLBACK(check_page_navigation), this);
    }
    // window.close() in the page, or an automation session closing its window.
    g_signal_connect_swapped(view_, "close",
                             G_CALLBACK(+[](Window* self) { self->request_close(); }), this);
}

Window::~Window() {
    if (reload_source_ != 0) {
        g_source_remove(reload_source_);
    }
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
        g_object_unref(window_);
    }
}

void Window::load(const std::string& uri) {
    webkit_web_view_load_uri(view_, uri.c_str());
}

void Window::load_page() {
    if (auto ready = app_.page_source_ready(); !ready.ok()) {
        refuse_page(ready.error());
        return;
    }
    load(app_.page_uri(config_.url));
}

void Window::refuse_page(const std::string& reason) {
    util::log(util::LogLevel::Error, "shell", reason);
    webkit_web_view_load_plain_text(view_, reason.c_str());
}

// The page's own reloads (the development server's full reload among them) go to the server
// again: its owner is checked again first.
gboolean Window::check_page_navigation(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return FALSE;
    }
    auto* window = static_cast<Window*>(self);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string prefix = window->app_.page_uri("");
    if (uri == nullptr || std::string_view(uri).substr(0, prefix.size()) != prefix) {
        return FALSE;
    }
    auto ready = window->app_.page_source_ready();
    if (ready.ok()) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    window->refuse_page(ready.error());
    return TRUE;
}

void Window::set_icon(const Icon& icon) {
    if (window_ == nullptr || !icon.image) {
        return;
    }
    gtk_window_set_icon(window_, static_cast<GdkPixbuf*>(icon.image.get()));
}

namespace {
util::Status gone() {
    return util::err("the window is closed");
}
}  // namespace

util::Status Window::show() {
    if (window_ == nullptr) {
        return gone();
    }
    gtk_widget_show_all(GTK_WIDGET(window_));
    hold_keyboard();
    return util::ok_status();
}

util::Status Window::hide() {
    if (window_ == nullptr) {
        return gone();
    }
    gtk_widget_hide(GTK_WIDGET(window_));
    return util::ok_status();
}

util::Status Window::minimize() {
    if (window_ == nullptr) {
        return gone();
    }
    gtk_window_iconify(window_);
    return util::ok_status();
}

util::Status Window::unminimize() {
    if (window_ == nullptr) {
        return gone();
    }
    gtk_window_deiconify(window_);
    return util::ok_status();
}

util::Status Window::set_focus() {
    if (window_ == nullptr) {
        return gone();
    }
    if (!is_visible() || is_minimized()) {
        return util::ok_status();
    }
    hold_keyboard();
    if (is_focused()) {
        return util::ok_status();
    }
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    guint32 stamp = GDK_CURRENT_TIME;
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
        stamp = gdk_x11_get_server_time(native);
    }
    gtk_window_present_with_time(window_, stamp);
    return util::ok_status();
}

util::Status Window::toggle_maximize() {
    if (window_ == nullptr) {
        return gone();
    }
    if (is_maximized()) {
        gtk_window_unmaximize(window_);
    } else {
        gtk_window_maximize(window_);
    }
    return util::ok_status();
}

void Window::hold_keyboard() {
    // The web view is the window's only control: it takes the keyboard whenever the window
    // does, also after the window was hidden to the tray and shown again.
    if (view_ != nullptr && !gtk_widget_has_focus(GTK_WIDGET(view_))) {
        gtk_widget_grab_focus(GTK_WIDGET(view_));
    }
}

bool Window::is_visible() const {
    return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_));
}

bool Window::is_focused() const {
    return window_ != nullptr && gtk_window_is_active(window_);
}

bool Window::is_local_page() const {
    const std::string prefix = std::string(kPageScheme) + "://" + kPageHost + "/";
    return committed_uri_.rfind(prefix, 0) == 0;
}

void Window::evaluate_script(const std::string& script) {
    if (view_ == nullptr || window_ == nullptr) {
        return;
    }
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

bool Window::deliver_close_request() {
    WindowEvent event{WindowEventKind::CloseRequested};
    app_.deliver_window_event(*this, event);
    return event.close_prevented;
}

void Window::request_close() {
    if (window_ == nullptr || deliver_close_request()) {
        return;
    }
    gtk_widget_destroy(GTK_WIDGET(window_));
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    return static_cast<Window*>(self)->deliver_close_request() ? TRUE : FALSE;
}

void Window::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<Window*>(self);
    if (window->window_ == nullptr) {
        return;
    }
    WindowEvent event{WindowEventKind::Destroyed};
    window->app_.deliver_window_event(*window, event);
    g_signal_handlers_disconnect_by_data(window->window_, window);
    g_signal_handlers_disconnect_by_data(window->view_, window);
    if (window->reload_source_ != 0) {
        g_source_remove(window->reload_source_);
        window->reload_source_ = 0;
    }
    g_object_unref(window->window_);
    window->window_ = nullptr;
    window->view_ = nullptr;
    window->listeners_.clear();
    window->app_.window_destroyed(*window);
}

gboolean Window::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* window = static_cast<Window*>(self);
    window->state_ = event->new_window_state;
    if ((event->changed_mask & GDK_WINDOW_STATE_FOCUSED) != 0) {
        WindowEvent focus{(event->new_window_state & GDK_WINDOW_STATE_FOCUSED) != 0
                              ? WindowEventKind::Focused
                              : WindowEventKind::Unfocused};
        window->app_.deliver_window_event(*window, focus);
    }
    return FALSE;
}

gboolean Window::on_focus_move(GtkWidget*, GtkDirectionType direction, gpointer self) {
    auto* window = static_cast<Window*>(self);
    // Tab past the page's last control (or Shift+Tab past its first) hands the focus to the
    // window's own focus chain, which would take it off the web view for one key press. The
    // page brings the focus round itself; the window keeps it on the web view.
    const bool by_tab = direction == GTK_DIR_TAB_FORWARD || direction == GTK_DIR_TAB_BACKWARD;
    return by_tab && window->view_ != nullptr && gtk_widget_has_focus(GTK_WIDGET(window->view_))
               ? TRUE
               : FALSE;
}

void Window::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<Window*>(self);
    if (event == WEBKIT_LOAD_COMMITTED) {
        // From here on, requests come from the new document.
        const char* uri = webkit_web_view_get_uri(view);
        window->committed_uri_ = uri != nullptr ? uri : "";
        window->listeners_.clear();
    }
}

namespace {

bool is_own_page(const char* uri) {
    const std::string prefix = std::string(kPageScheme) + "://";
    return uri != nullptr && std::string_view(uri).substr(0, prefix.size()) == prefix;
}

}  // namespace

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) {
    // The web view does not hold a document of the application's own scheme to the
    // frame-ancestors directive of the policy it is served with: when that policy forbids
    // framing, such a document for a frame inside the page is not shown. (Pages from http and
    // https servers are held to their own policy by the web view.)
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    auto* window = static_cast<Window*>(self);
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision) ||
        !is_own_page(webkit_uri_response_get_uri(
            webkit_response_policy_decision_get_response(response_decision))) ||
        !policy_forbids_framing(window->app_.config().content_security_policy)) {
        return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

namespace {

// A page that ends again within this time of being loaded again waits longer each time before
// the next load: 1 s, 2 s, 4 s ... up to a minute.
constexpr gint64 kSteadyPageMicroseconds = 60 * G_USEC_PER_SEC;
constexpr unsigned kLongestReloadWaitSeconds = 60;

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed or was killed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "exceeded its memory limit";
        default:
            return "was ended";
    }
}

}  // namespace

void Window::on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                           gpointer self) {
    auto* window = static_cast<Window*>(self);
    if (window->window_ == nullptr) {
        return;
    }
    // Nothing of the old document is left: its listeners go, answers to its requests go nowhere.
    window->committed_uri_.clear();
    window->listeners_.clear();
    const gint64 now = g_get_monotonic_time();
    const bool quick =
        window->reloaded_at_ != 0 && now - window->reloaded_at_ < kSteadyPageMicroseconds;
    window->quick_ends_ = quick ? window->quick_ends_ + 1 : 0;
    unsigned wait = 0;
    if (window->quick_ends_ > 0) {
        wait = window->quick_ends_ > 6
                   ? kLongestReloadWaitSeconds
                   : std::min(1U << (window->quick_ends_ - 1), kLongestReloadWaitSeconds);
    }
    if (window->reload_source_ == 0) {
        window->reload_source_ = wait == 0 ? g_idle_add(reload_page, window)
                                           : g_timeout_add_seconds(wait, reload_page, window);
    }
    std::string line = "the page of window `" + window->label() + "` " + termination_text(reason) +
                       "; loading it again";
    if (wait != 0) {
        line += " in " + std::to_string(wait) + " s";
    }
    util::log(util::LogLevel::Warn, "shell", line);
    WindowEvent event{WindowEventKind::PageEnded};
    window->app_.deliver_window_event(*window, event);
}

gboolean Window::reload_page(gpointer self) {
    auto* window = static_cast<Window*>(self);
    window->reload_source_ = 0;
    window->reloaded_at_ = g_get_monotonic_time();
    window->load_page();
    return G_SOURCE_REMOVE;
}

}  // namespace velmor::shell
