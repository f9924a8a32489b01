#!/usr/bin/env python3
"""Loads the built page into a WebKitGTK web view from the app: scheme (as the shell
does), with the preview (fake/preview.ts: the fake desk) and the reference server, and saves
a snapshot. Runs under a display, e.g.:

    xvfb-run -a python3 web/fake/webkit_trial.py SITE_DIR OUT.png [view] [light|dark]

SITE_DIR is web/dist with fake/dist/preview.js (npm run build:preview) added and loaded
before the page's script (scripts/screenshots.sh builds one the same way). Prints every request the server saw.
Needs python3-gi, gir1.2-webkit2-4.1 and python3-gi-cairo.
"""
import mimetypes
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "agent-server"))
from server import AgentServer  # noqa: E402

site, out = sys.argv[1], sys.argv[2]
view_name = sys.argv[3] if len(sys.argv) > 3 else "signed-in"
theme = sys.argv[4] if len(sys.argv) > 4 else "light"

srv = AgentServer().start()
context = WebKit2.WebContext.get_default()


def serve(request):
    path = os.path.normpath(request.get_path().lstrip("/") or "index.html")
    full = os.path.join(site, path)
    if path.startswith("..") or not os.path.isfile(full):
        request.finish_error(GLib.Error.new_literal(Gio.io_error_quark(), "not found", Gio.IOErrorEnum.NOT_FOUND))
        return
    data = open(full, "rb").read()
    stream = Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(data))
    request.finish(stream, len(data), mimetypes.guess_type(full)[0] or "application/octet-stream")


context.register_uri_scheme("app", serve)
security = context.get_security_manager()
security.register_uri_scheme_as_secure("app")
security.register_uri_scheme_as_cors_enabled("app")

window = Gtk.Window()
window.set_default_size(380, 640)
web = WebKit2.WebView.new_with_context(context)
web.get_settings().set_enable_write_console_messages_to_stdout(True)
window.add(web)
window.show_all()
web.load_uri(f"app://localhost/index.html?view={view_name}&server={srv.url}&password=s3cret%20pass&theme={theme}")


def snapshot():
    def done(view, result):
        view.get_snapshot_finish(result).write_to_png(out)
        for r in srv.requests(include_preflight=True):
            print(r.method, r.path, r.status, "origin:", r.header("origin"), "problems:", r.errors)
        Gtk.main_quit()

    web.get_snapshot(WebKit2.SnapshotRegion.VISIBLE, WebKit2.SnapshotOptions.NONE, None, done)
    return False


GLib.timeout_add(5000, snapshot)
Gtk.main()
srv.stop()
