"""A small D-Bus service of the kit (the fake tray host, the stand-in portal) run beside the
program under Debian's python3 with python3-gi, talking to the test in JSON lines."""

import json
import os
import queue
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))


def gi_python():
    """A python3 that has python3-gi: Debian's own, or this one."""
    for candidate in ("/usr/bin/python3", sys.executable):
        if os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", "from gi.repository import Gio"], capture_output=True).returncode == 0:
            return candidate
    raise RuntimeError("no python3 with python3-gi")


class Service:
    """The service's process, running the kit's script `name` with `args`; a context manager
    that ends it on the way out."""

    def __init__(self, name, *args):
        self.process = subprocess.Popen([gi_python(), os.path.join(HERE, name), *map(str, args)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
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

    def send(self, line, answer_key):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.next(answer_key)

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
