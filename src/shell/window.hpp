#pragma once
// One native window holding one web view, both with the same label.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <set>
#include <string>

#include "shell/app_config.hpp"
#include "util/result.hpp"

namespace velmor::shell {

class App;

// A window event as the window-event handler sees it. PageEnded: the web view's content process
// ended (a crash, an out-of-memory kill); the window loads its page again by itself.
enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Resized, PageEnded };

struct WindowEvent {
    WindowEventKind kind;
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};

class Window {
  public:
    Window(App& app, const WindowConfig& config, WebKitWebContext* context, bool automation);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return config_.label; }
    App& app() const { return app_; }
    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* web_view() const { return view_; }
    bool destroyed() const { return window_ == nullptr; }

    void load(const std::string& uri);
    // Loads the window's own page (App::page_uri), or, when App::page_source_ready refuses,
    // logs the reason and shows it as plain text instead.
    void load_page();
    void set_icon(const Icon& icon);

    // Window operations; each fails only when the window is gone.
    util::Status show();
    util::Status hide();
    util::Status minimize();
    util::Status unminimize();
    // Does nothing unless the window is visible, not minimised and not already active.
    util::Status set_focus();
    util::Status toggle_maximize();
    // A close request, as from the title bar: the window-event handler may prevent it.
    void request_close();

    bool is_visible() const;
    bool is_minimized() const { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
    bool is_maximized() const { return (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0; }
    bool is_fullscreen() const { return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
    bool is_focused() const;
    const WindowConfig& config() const { return config_; }

    // Whether the web view shows one of the application's own embedded pages.
    bool is_local_page() const;
    void evaluate_script(const std::string& script);

    // Event listeners registered by the page: event name -> listener ids.
    std::map<std::string, std::set<std::uint64_t>>& listeners() { return listeners_; }

  private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_focus_move(GtkWidget*, GtkDirectionType direction, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                              gpointer self);
    static gboolean reload_page(gpointer self);
    static gboolean check_page_navigation(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self);
    void refuse_page(const std::string& reason);
    bool deliver_close_request();
    void hold_keyboard();

    App& app_;
    WindowConfig config_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GdkWindowState state_ = static_cast<GdkWindowState>(0);
    std::string committed_uri_;  // the document the page's requests come from
    std::map<std::string, std::set<std::uint64_t>> listeners_;
    // Loading the page again after its process ended: when it was last loaded so, how many
    // times in a row it ended soon after, and the pending load.
    gint64 reloaded_at_ = 0;
    unsigned quick_ends_ = 0;
    guint reload_source_ = 0;
};

}  // namespace velmor::shell
