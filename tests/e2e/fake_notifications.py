#!/usr/bin/python3
"""A stand-in org.freedesktop.Notifications server for tests: appends every Notify call as one JSON
line to the file named on the command line, and touches FILE.ready once it owns the name.
With --hang after the file name it records each Notify call and never answers it, as a
notification service that is stuck does."""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, record, hang):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record = record
        self.hang = hang
        self.next_id = 0

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "fail"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout,
               reply, fail):
        self.next_id += 1
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(json.dumps({"app_name": str(app_name), "summary": str(summary),
                                  "body": str(body), "id": self.next_id}) + "\n")
        if not self.hang:
            reply(self.next_id)

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("velmor-test-notifications", "velmor", "1.0", "1.2")

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass


def main():
    record = sys.argv[1]
    hang = sys.argv[2:] == ["--hang"]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)
    server = Server(bus, record, hang)
    open(record + ".ready", "w").close()
    try:
        GLib.MainLoop().run()
    finally:
        del server, name


if __name__ == "__main__":
    main()
