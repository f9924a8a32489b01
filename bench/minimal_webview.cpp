// The floor for the agent's own costs: one GTK window with a WebKitGTK view showing a static page
// and nothing else. The benchmarks run it beside the agent.
//
//   bench_minimal_webview [PAGE.html]
//
// Without an argument it shows a small built-in page. The window is titled "minimal web view",
// 380 × 640 like the agent's.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>minimal web view</title>
<style>body{font-family:sans-serif;margin:24px;color:#202020;background:#f7f7f7}</style>
</head><body><h1>Static page</h1>
<p>A web view that shows this text and does nothing else.</p></body></html>)";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "minimal web view");
    gtk_window_set_default_size(GTK_WINDOW(window), 380, 640);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (argc > 1) {
        gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
        webkit_web_view_load_uri(view, uri != nullptr ? uri : "about:blank");
        g_free(uri);
    } else {
        webkit_web_view_load_html(view, kPage, nullptr);
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
