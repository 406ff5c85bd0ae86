"""Driving the program's pages under the rig: start it with the automation entry point
of a test build, attach WebKitWebDriver to it, and run scripts in its pages."""

import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=10.0, step=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(step)


class Program:
    """One run of a test build, with its remote-automation port and its log."""

    def __init__(self, binary, *args, automation=True, log_name="app.log"):
        self.log_path = os.path.join(os.environ.get("RIG_DIR", "/tmp"), log_name)
        env = dict(os.environ)
        self.inspector = None
        argv = [binary, *args]
        if automation:
            self.inspector = f"127.0.0.1:{free_port()}"
            env["WEBKIT_INSPECTOR_SERVER"] = self.inspector
            argv.append("--automation")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(argv, env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def output(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def wait_for_output(self, text, timeout=20.0):
        return wait_for(lambda: text in self.output() or self.process.poll() is not None, timeout) and text in self.output()

    def wait(self, timeout=20.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            if self.wait(5) is None:
                self.process.kill()
                self.process.wait()
        self.log.close()


class WebDriver:
    """A WebDriver session attached to a running Program."""

    def __init__(self, program, tries=100):
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        wait_for(self._ready, timeout=10)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"targetAddress": program.inspector}}}}
        session = None
        # The program's inspector server comes up with its web context; try until it answers.
        for _ in range(tries):
            try:
                session = self._call("POST", "/session", caps, timeout=10)
                break
            except RuntimeError:
                time.sleep(0.1)
        if session is None:
            self.driver.terminate()
            self.driver.wait()
            raise RuntimeError("could not attach WebKitWebDriver to the program")
        self.session = session["sessionId"]

    def _ready(self):
        try:
            return self._call("GET", "/status") is not None
        except (OSError, RuntimeError):
            return False

    def _call(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError(e.read().decode(errors="replace")) from None
        except (urllib.error.URLError, OSError) as e:
            raise RuntimeError(str(e)) from None

    def session_call(self, method, path, body=None):
        return self._call(method, f"/session/{self.session}{path}", body)

    def execute(self, script, *args):
        return self.session_call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs `script` with `done` as its last argument; returns what it passed to done."""
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self.session_call("POST", "/execute/async", {"script": wrapped, "args": list(args)})

    def call(self, command, args=None):
        """A page call through the bridge: {"ok": value} or {"error": what it rejected with}."""
        return self.execute_async(
            "window.__PELLAN__.invoke(arguments[0], arguments[1]).then("
            "(v) => done({ ok: v === undefined ? null : v }),"
            "(e) => done({ error: typeof e === 'string' ? e : 'not a string: ' + e }));",
            command, args if args is not None else {})

    def url(self):
        return self.session_call("GET", "/url")

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.session}")
        except RuntimeError:
            pass
        self.driver.terminate()
        try:
            self.driver.wait(5)
        except subprocess.TimeoutExpired:
            self.driver.kill()
            self.driver.wait()


def visible_windows(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           capture_output=True, text=True)
    return found.stdout.split()


def screenshot(name):
    path = os.path.join(os.environ.get("RIG_ARTIFACTS", "."), name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def pixel(path, x, y):
    """The colour of one pixel of a picture, as (r, g, b)."""
    out = subprocess.run(["convert", path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                          f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return tuple(int(v) for v in out.strip().split(","))


def window_geometry(window_id):
    """The client area's absolute position and size (xdotool counts the frame twice)."""
    out = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True, check=True).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


_HOLD_KEY = r"""
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(d, x.XStringToKeysym(sys.argv[1].encode()))
x.XGrabKey(d, code, int(sys.argv[2]), x.XDefaultRootWindow(d), 0, 1, 1)
x.XSync(d, 0)
print("held", flush=True)
time.sleep(600)
"""

# X modifier masks for hold_key.
SHIFT, CONTROL, ALT = 1, 4, 8


def hold_key(keysym, modifiers):
    """Another X client holding a key combination (a keysym name and X modifier masks)
    until it is killed; returns its process once the grab is made."""
    holder = subprocess.Popen([sys.executable, "-c", _HOLD_KEY, keysym, str(modifiers)],
                              stdout=subprocess.PIPE, text=True)
    holder.stdout.readline()
    return holder


class Checks:
    """Named checks with one closing line that CTest's log and CI both read."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"ok - {name}", flush=True)
        else:
            self.failed += 1
            print(f"not ok - {name}" + (f": {detail}" if detail else ""), flush=True)
        return ok

    def finish(self):
        print(f"rig: {self.passed} passed, {self.failed} failed", flush=True)
        return 1 if self.failed or not self.passed else 0
