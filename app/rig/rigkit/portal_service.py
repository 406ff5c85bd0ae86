"""A stand-in for the desktop portal on the rig's session bus: it owns
org.freedesktop.portal.Desktop and answers org.freedesktop.portal.Settings for the one
setting org.freedesktop.appearance color-scheme (0 no preference, 1 dark, 2 light), as
xdg-desktop-portal does. It writes {"ready": true} once it owns the name; a line
"color-scheme <n>" on its input changes the setting and sends SettingChanged, answered by
{"color-scheme": n}.
With "shortcuts" as its second argument it also offers org.freedesktop.portal.GlobalShortcuts
as KDE's and GNOME's portals do, binding without asking, and the host-app registry that
names a program outside a sandbox, telling {"registered": app id}: each session it makes is told as
{"session": path}, each bind as {"bound": {id: preferred trigger}, "session": path}, each
close as {"closed": path}; a line "activate <id> [token]" sends Activated (with the
activation token, when given) and Deactivated for the shortcut of the newest session that
has it, answered by {"activated": id, "session": path}.
    python3 portal_service.py <n> [shortcuts]   (Debian's python3, which has python3-gi;
    portal.DesktopPortal runs it)"""

import sys

from gi.repository import Gio, GLib

from bus_script import say, serve

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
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

SHORTCUTS_INTERFACE = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{SHORTCUTS}">
    <method name="CreateSession">
      <arg type="a{{sv}}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{{sv}})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/><arg type="a{{sv}}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{{sv}}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{{sv}}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>""").interfaces[0]

REGISTRY = "org.freedesktop.host.portal.Registry"
REGISTRY_INTERFACE = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{REGISTRY}">
    <method name="Register">
      <arg type="s" name="app_id" direction="in"/><arg type="a{{sv}}" name="options" direction="in"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>""").interfaces[0]

SESSION_INTERFACE = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{SESSION}">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{{sv}}" name="details"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>""").interfaces[0]


def caller_part(sender):
    """A caller's unique name as request and session paths hold it: ':1.42' is '1_42'."""
    return sender.lstrip(":").replace(".", "_")


class Portal:
    def __init__(self, scheme, shortcuts):
        self.scheme = scheme
        self.shortcuts = shortcuts
        self.bus = None
        self.sessions = {}  # path -> {"object": registration id, "bound": {id: trigger}}, oldest first

    def acquired(self, bus, _name):
        self.bus = bus
        bus.register_object(PATH, INTERFACE, self.method, lambda *_: GLib.Variant("u", 2), None)
        if self.shortcuts:
            bus.register_object(PATH, SHORTCUTS_INTERFACE, self.shortcuts_method, lambda *_: GLib.Variant("u", 1),
                                None)
            bus.register_object(PATH, REGISTRY_INTERFACE, self.registry_method, lambda *_: GLib.Variant("u", 1),
                                None)

    def registry_method(self, _bus, _sender, _path, _interface, _name, params, invocation):
        say({"registered": params.unpack()[0]})
        invocation.return_value(None)

    def respond(self, sender, token, results):
        """The Response of a request, on the path its handle token names, after its reply."""
        path = f"{PATH}/request/{caller_part(sender)}/{token}"
        GLib.idle_add(lambda: self.bus.emit_signal(sender, path, REQUEST, "Response",
                                                   GLib.Variant("(ua{sv})", (0, results))) and False)
        return path

    def shortcuts_method(self, _bus, sender, _path, _interface, name, params, invocation):
        if name == "CreateSession":
            (options,) = params.unpack()
            session = f"{PATH}/session/{caller_part(sender)}/{options['session_handle_token']}"
            registration = self.bus.register_object(session, SESSION_INTERFACE, self.session_method,
                                                    lambda *_: GLib.Variant("u", 1), None)
            self.sessions[session] = {"object": registration, "bound": None}
            say({"session": session})
            handle = self.respond(sender, options["handle_token"], {"session_handle": GLib.Variant("s", session)})
            invocation.return_value(GLib.Variant("(o)", (handle,)))
        elif name == "BindShortcuts":
            session, shortcuts, _parent, options = params.unpack()
            if session not in self.sessions or self.sessions[session]["bound"] is not None:
                invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "no such session, or bound already")
                return
            bound = {id: details.get("preferred_trigger", "") for id, details in shortcuts}
            self.sessions[session]["bound"] = bound
            say({"bound": bound, "session": session})
            given = [(id, {"description": GLib.Variant("s", details.get("description", "")),
                           "trigger_description": GLib.Variant("s", bound[id])}) for id, details in shortcuts]
            handle = self.respond(sender, options["handle_token"], {"shortcuts": GLib.Variant("a(sa{sv})", given)})
            invocation.return_value(GLib.Variant("(o)", (handle,)))

    def session_method(self, _bus, _sender, path, _interface, _name, _params, invocation):
        session = self.sessions.pop(path, None)
        if session:
            self.bus.unregister_object(session["object"])
            say({"closed": path})
        invocation.return_value(None)

    def activate(self, shortcut, token=None):
        found = [path for path, session in self.sessions.items() if shortcut in (session["bound"] or {})]
        if not found:
            say({"error": f"no session binds {shortcut}"})
            return
        stamp = GLib.get_real_time()
        options = {"activation_token": GLib.Variant("s", token)} if token else {}
        for signal, given in (("Activated", options), ("Deactivated", {})):
            self.bus.emit_signal(None, PATH, SHORTCUTS, signal,
                                 GLib.Variant("(osta{sv})", (found[-1], shortcut, stamp, given)))
        say({"activated": shortcut, "session": found[-1]})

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
        elif verb == "activate" and argument:
            self.activate(*argument.split(" ", 1))
        else:
            say({"error": f"cannot {line.strip()!r}"})
        return False


def main():
    portal = Portal(int(sys.argv[1]) if len(sys.argv) > 1 else 0, "shortcuts" in sys.argv[2:])
    serve(NAME, portal.acquired, portal.command, "the portal's name is taken")


if __name__ == "__main__":
    main()
