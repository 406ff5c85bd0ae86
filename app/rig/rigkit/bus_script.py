"""What the kit's two D-Bus stand-ins (tray_host.py, portal_service.py) share as scripts
run beside the program: their JSON lines to the test, and a main loop that owns their bus
name and hands them each line of their input, until it ends."""

import json
import sys
import threading

from gi.repository import Gio, GLib


def say(value):
    print(json.dumps(value), flush=True)


def serve(name, acquired, command, taken):
    """Owns `name` on the session bus (`acquired(bus, name)` registers the objects), says
    {"ready": true} once it is owned or {"error": taken} when another owns it, and runs
    `command(line)` on the main loop for each input line."""
    loop = GLib.MainLoop()
    Gio.bus_own_name(Gio.BusType.SESSION, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired,
                     lambda _bus, _name: say({"ready": True}),
                     lambda _bus, _name: (say({"error": taken}), loop.quit()))

    def read_input():
        for line in sys.stdin:
            GLib.idle_add(command, line)
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_input, daemon=True).start()
    loop.run()
