"""The fake tray host (tray_host.py) run beside the program, and its JSON lines read back."""

import json
import os
import queue
import subprocess
import sys
import threading

HOST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tray_host.py")


def gi_python():
    """A python3 that has python3-gi: Debian's own, or this one."""
    for candidate in ("/usr/bin/python3", sys.executable):
        if os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", "from gi.repository import Gio"], capture_output=True).returncode == 0:
            return candidate
    raise RuntimeError("no python3 with python3-gi")


class TrayHost:
    """The fake tray host process; a context manager that ends it on the way out."""

    def __init__(self):
        self.process = subprocess.Popen([gi_python(), HOST], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(json.loads(line))

    def next(self, key, timeout=20):
        """The next message with `key`, or an error message, or None after the timeout."""
        try:
            while True:
                message = self.lines.get(timeout=timeout)
                if key in message or "error" in message:
                    return message
        except queue.Empty:
            return None

    def click(self, label):
        self.process.stdin.write(f"click {label}\n")
        self.process.stdin.flush()
        return self.next("clicked")

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
