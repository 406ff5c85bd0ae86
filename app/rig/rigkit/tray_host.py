"""A small tray host for the rig: it owns org.kde.StatusNotifierWatcher on the session
bus, and when an item registers it reads the item's properties and its menu back over
com.canonical.dbusmenu. It talks to the test in JSON lines: it writes {"ready": true},
then {"item": {...}, "menu": [...]} for each item; a line "click <label>" on its input
activates that menu entry of the last item, and answers {"clicked": label} or {"error": ...}.
    python3 tray_host.py   (Debian's python3, which has python3-gi; tray.TrayHost runs it)"""

from gi.repository import Gio, GLib

from bus_script import say, serve

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
DBUSMENU = "com.canonical.dbusmenu"

INTERFACE = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{WATCHER}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>""").interfaces[0]


class Host:
    def __init__(self):
        self.bus = None
        self.items = []
        self.last = None  # (service, menu path, [entries])

    def acquired(self, bus, _name):
        self.bus = bus
        bus.register_object("/StatusNotifierWatcher", INTERFACE, self.method, self.property, None)

    def method(self, bus, sender, _path, _interface, name, params, invocation):
        if name == "RegisterStatusNotifierItem":
            (service,) = params.unpack()
            # appindicator hands its object path; others their bus name.
            path = service if service.startswith("/") else "/StatusNotifierItem"
            owner = sender if service.startswith("/") else service
            self.items.append(owner + path)
            invocation.return_value(None)
            bus.emit_signal(None, "/StatusNotifierWatcher", WATCHER, "StatusNotifierItemRegistered",
                            GLib.Variant("(s)", (owner + path,)))
            GLib.timeout_add(100, self.read_item, owner, path, 20)
        else:
            invocation.return_value(None)

    def property(self, _bus, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def call(self, service, path, interface, method, params, reply_type):
        return self.bus.call_sync(service, path, interface, method, params,
                                  GLib.VariantType.new(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def read_item(self, service, path, tries):
        try:
            (props,) = self.call(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                                 GLib.Variant("(s)", (ITEM,)), "(a{sv})")
            _revision, (_root, _root_props, children) = self.call(
                service, props["Menu"], DBUSMENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        except GLib.Error as e:
            if tries > 0:
                GLib.timeout_add(100, self.read_item, service, path, tries - 1)
            else:
                say({"error": e.message})
            return False
        if not children and tries > 0:  # the menu is not exported yet
            GLib.timeout_add(100, self.read_item, service, path, tries - 1)
            return False
        entries = []
        for child_id, child_props, _grandchildren in children:
            entries.append({
                "id": child_id,
                "type": child_props.get("type", "standard"),
                "label": child_props.get("label", ""),
                "enabled": child_props.get("enabled", True),
                "visible": child_props.get("visible", True),
                "shortcut": child_props.get("shortcut", []),
            })
        self.last = (service, props["Menu"], entries)
        say({"item": {key: props.get(key) for key in ("Id", "Title", "IconName", "IconThemePath", "Status",
                                                     "Category")},
             "menu": entries})
        return False

    def command(self, line):
        verb, _, argument = line.strip().partition(" ")
        if verb == "click" and self.last:
            service, menu, entries = self.last
            found = [e for e in entries if e["label"] == argument]
            if not found:
                say({"error": f"no entry {argument!r}"})
                return False
            try:
                self.call(service, menu, DBUSMENU, "Event",
                          GLib.Variant("(isvu)", (found[0]["id"], "clicked", GLib.Variant("s", ""), 0)), None)
                say({"clicked": argument})
            except GLib.Error as e:
                say({"error": e.message})
        else:
            say({"error": f"cannot {line.strip()!r}"})
        return False


def main():
    host = Host()
    serve(WATCHER, host.acquired, host.command, "the watcher's name is taken")


if __name__ == "__main__":
    main()
