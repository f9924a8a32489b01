"""A plain GTK window with a known title and application id, to stand in front of the agent:
python3 focus_window.py TITLE. Prints "ready" once it is mapped; ends on SIGTERM."""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

GLib.set_prgname("velmor-test-pad")
window = Gtk.Window(title=sys.argv[1])
window.set_default_size(420, 240)
window.add(Gtk.Label(label=sys.argv[1]))
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *_: print("ready", flush=True))
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
window.show_all()
Gtk.main()
