"""A stand-in for the desktop portal's settings on the rig's session bus: it owns
org.freedesktop.portal.Desktop and answers org.freedesktop.portal.Settings for the one
setting org.freedesktop.appearance color-scheme (0 no preference, 1 dark, 2 light), as
xdg-desktop-portal does. It writes {"ready": true} once it owns the name; a line
"color-scheme <n>" on its input changes the setting and sends SettingChanged, answered by
{"color-scheme": n}.
    python3 portal_service.py <n>   (Debian's python3, which has python3-gi; portal.DesktopPortal runs it)"""

import sys

from gi.repository import Gio, GLib

from bus_script import say, serve

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"

INTERFACE = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{SETTINGS}">
    <method name="ReadAll">
      <arg name="namespaces" type="as" direction="in"/><arg name="value" type="a{{sa{{sv}}}}" direction="out"/>
    </method>
    <method name="Read">
      <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg name="namespace" type="s" direction="in"/><arg name="key" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg name="namespace" type="s"/><arg name="key" type="s"/><arg name="value" type="v"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>""").interfaces[0]


class Portal:
    def __init__(self, scheme):
        self.scheme = scheme
        self.bus = None

    def acquired(self, bus, _name):
        self.bus = bus
        bus.register_object(PATH, INTERFACE, self.method, lambda *_: GLib.Variant("u", 2), None)

    def method(self, _bus, _sender, _path, _interface, name, params, invocation):
        value = GLib.Variant("u", self.scheme)
        if name == "ReadAll":
            invocation.return_value(GLib.Variant("(a{sa{sv}})", ({APPEARANCE: {"color-scheme": value}},)))
            return
        namespace, key = params.unpack()
        if (namespace, key) != (APPEARANCE, "color-scheme"):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        elif name == "Read":
            # The real portal's Read wraps the value in one variant more.
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (value,)))

    def command(self, line):
        verb, _, argument = line.strip().partition(" ")
        if verb == "color-scheme" and argument.isdigit():
            self.scheme = int(argument)
            self.bus.emit_signal(None, PATH, SETTINGS, "SettingChanged",
                                 GLib.Variant("(ssv)", (APPEARANCE, "color-scheme", GLib.Variant("u", self.scheme))))
            say({"color-scheme": self.scheme})
        else:
            say({"error": f"cannot {line.strip()!r}"})
        return False


def main():
    portal = Portal(int(sys.argv[1]) if len(sys.argv) > 1 else 0)
    serve(NAME, portal.acquired, portal.command, "the portal's name is taken")


if __name__ == "__main__":
    main()
