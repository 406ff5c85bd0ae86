"""The WebDriver client: a WebKitWebDriver session attached to a running Program, which
runs scripts in its pages and makes calls through the page bridge (window.__PELLAN__)."""

import json
import subprocess
import time
import urllib.error
import urllib.request

from .program import free_port
from .waiting import wait_for


class WebDriver:
    """A session on one Program; the Program closes it when it stops."""

    def __init__(self, program, tries=100):
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        self.closed = False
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
        program.drivers.append(self)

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

    def start_call(self, command, args=None, slot="rigCall"):
        """Starts a call that waits on something outside the page (a dialog) and leaves its
        answer in window[slot], for call_answer."""
        self.execute(
            f"window.{slot} = null;"
            "window.__PELLAN__.invoke(arguments[0], arguments[1]).then("
            f"(v) => {{ window.{slot} = {{ ok: v === undefined ? null : v }}; }},"
            f"(e) => {{ window.{slot} = {{ error: e }}; }});"
            "return true;", command, args if args is not None else {})

    def call_answer(self, slot="rigCall", timeout=15):
        return wait_for(lambda: self.execute(f"return window.{slot}"), timeout=timeout)

    def record_events(self, event, slot):
        """Keeps every payload of `event` the page receives in window[slot], for recorded."""
        return self.execute_async(
            f"window.{slot} = [];"
            f"window.__PELLAN__.listen(arguments[0], (e) => window.{slot}.push(e.payload))"
            ".then(() => done(true), (e) => done('failed: ' + e));", event)

    def recorded(self, slot):
        return self.execute(f"return window.{slot}")

    def url(self):
        return self.session_call("GET", "/url")

    def close(self):
        if self.closed:
            return
        self.closed = True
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
