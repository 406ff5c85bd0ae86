"""Launching a program under the rig: with the automation entry point of a test build
(a free port for WebKit's inspector server, which WebKitWebDriver attaches to) or without
it, as a user starts it; its output goes to a log in the rig's folder."""

import os
import socket
import subprocess

from .waiting import wait_for


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Program:
    """One run of a program, with its remote-automation address and its log. As a context
    manager it stops the program, and every WebDriver session on it, on the way out."""

    def __init__(self, binary, *args, automation=True, log_name="app.log", env=None):
        """`env` holds variables to set (a value of None unsets one) over the rig's own."""
        self.log_path = os.path.join(os.environ.get("RIG_DIR", "/tmp"), log_name)
        self.drivers = []
        env = {name: value for name, value in {**os.environ, **(env or {})}.items() if value is not None}
        self.inspector = None
        argv = [binary, *args]
        if automation:
            self.inspector = f"127.0.0.1:{free_port()}"
            env["WEBKIT_INSPECTOR_SERVER"] = self.inspector
            argv.append("--automation")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(argv, env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()

    def output(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def wait_for_output(self, text, timeout=20.0):
        return wait_for(lambda: text in self.output() or self.process.poll() is not None, timeout) and text in self.output()

    def wait(self, timeout=20.0):
        """The exit code, or None while it still runs after `timeout`."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        for driver in self.drivers:
            driver.close()
        if self.process.poll() is None:
            self.process.terminate()
            if self.wait(5) is None:
                self.process.kill()
                self.process.wait()
        self.log.close()


def descendants(pid):
    """A process and every process below it, through /proc."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        found.append(parent)
        try:
            with open(f"/proc/{parent}/task/{parent}/children") as f:
                todo += [int(child) for child in f.read().split()]
        except OSError:
            pass
    return found


def web_processes(pid):
    """A program's WebKit web processes among its descendants, the oldest first."""
    found = []
    for child in descendants(pid)[1:]:
        try:
            with open(f"/proc/{child}/comm") as f:
                if not f.read().startswith("WebKitWebProces"):
                    continue
            with open(f"/proc/{child}/stat") as f:
                started = int(f.read().rsplit(")", 1)[1].split()[19])  # starttime, in clock ticks
        except (OSError, IndexError, ValueError):
            continue
        found.append((started, child))
    return [child for _, child in sorted(found)]
