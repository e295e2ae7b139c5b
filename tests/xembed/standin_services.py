"""Stand-ins for two services of a desktop session bus, for the tray's tests:

  notifications RECORD   a notification server that appends each Notify call to
                         RECORD as a JSON line and, a moment later, answers as if
                         the user had picked the notification's first action;
  watcher [GATE]         a status-notifier watcher that accepts every item;
                         with GATE, it takes its name only once that file
                         exists, so a test can have it appear at a chosen moment.
"""

import json
import os
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS = """<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
    <arg type="u" direction="out"/>
  </method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>"""

WATCHER = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""


def serve(name, xml, path, on_call, on_property=None, gate=None):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    interface = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
    bus.register_object(path, interface, on_call, on_property, None)

    def own_name_once_open():
        if gate and not os.path.exists(gate):
            return True
        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, None, None)
        return False

    if own_name_once_open():
        GLib.timeout_add(20, own_name_once_open)
    GLib.MainLoop().run()


def notifications(record):
    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
            return
        app, _, icon, summary, body, actions, hints, timeout = parameters.unpack()
        with open(record, "a") as out:
            out.write(json.dumps({"app": app, "summary": summary, "body": body,
                                  "actions": actions}) + "\n")
        invocation.return_value(GLib.Variant("(u)", (7,)))
        if actions:
            GLib.timeout_add(500, lambda: connection.emit_signal(
                sender, path, interface, "ActionInvoked",
                GLib.Variant("(us)", (7, actions[0]))) and False)

    serve("org.freedesktop.Notifications", NOTIFICATIONS, "/org/freedesktop/Notifications",
          on_call)


def watcher(gate):
    items = []

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        items.append(sender + parameters.unpack()[0])
        invocation.return_value(None)

    def on_property(connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    serve("org.kde.StatusNotifierWatcher", WATCHER, "/StatusNotifierWatcher", on_call,
          on_property, gate)


if __name__ == "__main__":
    if sys.argv[1] == "notifications":
        notifications(sys.argv[2])
    else:
        watcher(sys.argv[2] if len(sys.argv) > 2 else None)
