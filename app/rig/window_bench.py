#!/usr/bin/env python3
"""The real program in its own WebKitGTK window, under the rig, measured side by side with
the engine in one run, so that every figure is a ratio and a busy machine moves both sides:

  versus    against a bare WebKitGTK window (pellan-bare-window) whose page does a keystroke's
            road with nothing else on it: the unique set sizes of all processes after
            start-up; a key to its painted result less the debounce, the main thread's work
            before the debounce is due and the longest frame, at 20 to 1,000 lines, also for the
            bare page made editable (what typing costs WebKit itself) and for the editor component
            alone in Pellan's page; the window's first paint to the first results painted; each
            with its verdict
  soak      the product typed into for --soak-minutes (10) at the end of a 10,000-line sheet:
            the growth of all its processes' unique set sizes, and of the second half
  memory    proportional set sizes of all Pellan processes (the program, WebKit's network
            and web processes) after start-up, and with a 10,000-line sheet open
  evaluate  the page's `evaluate` round trip against the engine's own time for the same text
  typing    a keystroke to its new result in the page, less the 30 ms debounce, against the
            engine's time for the sheet; and the longest frame while typing
  startup   the program's start to the first results painted, against its start to the
            window's first frame
  big       the peak memory of all Pellan processes while a sheet of 8 MB and one of 50 MB
            of short lines (`1+1`) open in the main window: unique set sizes sampled, and
            the processes' own peak resident sizes

  rig.sh python3 window_bench.py KIND... --product PELLAN --twin PELLAN_RIG_APP --engine PELLAN_ENGINE_TIME
      [--bare PELLAN_BARE_WINDOW]

`memory` and the memory of `versus` run the product. The others drive the page, which only the program's twin with
the automation entry point allows; it must be built with the product's optimization. The
engine's time is that of `pellan-engine-time` of the same build over the same text."""

import argparse
import bisect
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from rigkit import (MAIN_TITLE, Program, WebDriver, activate, attach_main_page, descendants, web_processes, shown,
                    wait_for, write_settings, settings_record, write_sheet, xdotool)


GLOBALS = "rate = 1.07\nvat = 19%\n// shared across sheets\nhourly = 85"
DEBOUNCE_MS = 30


# ---- the sheet: the blocks of engine/engine_bench.cpp's generator ----

class Dice:
    def __init__(self):
        self.state = 20261216

    def below(self, n):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (self.state >> 33) % n

    def integer(self, low, high):
        return str(low + self.below(high - low + 1))

    def fraction(self, high):
        return self.integer(1, high) + "." + self.integer(10, 99)


def append_block(lines, dice, n):
    i = str(n)
    kind = dice.below(8)
    if kind == 0:
        lines += ["# Budget " + i, "Rent: 1,2" + dice.integer(10, 99) + ".50"]
        lines.append("Food: " + dice.fraction(600) + " // groceries")
        lines.append("Fuel: " + dice.integer(100, 400) + " + 15%")
        lines.append("Phone: 20% of " + dice.integer(40, 120))
        lines.append("Gym: " + dice.integer(20, 60) + " - 10%")
        lines += ["sum", "Per week: prev / 4"]
    elif kind == 1:
        lines += ["# Trip " + i, dice.integer(2, 90) + " km in miles"]
        lines.append(dice.fraction(40) + " km + " + dice.integer(100, 900) + " m")
        lines.append("3 mi " + dice.integer(10, 900) + " yd in km")
        lines += ["6 ft 2 inches in cm", "total"]
    elif kind == 2:
        lines += ["// time spent on task " + i, "1 hour " + dice.integer(5, 55) + " min in min"]
        lines.append(dice.integer(30, 300) + " min in hours")
        lines.append(dice.fraction(8) + " hours * 4")
        lines += ["3 weeks in days", "avg"]
    elif kind == 3:
        lines += ["# Dates", "today + " + dice.integer(1, 6) + " weeks"]
        lines.append(dice.integer(2, 30) + " days ago")
        lines.append("2 days after " + dice.integer(1, 28) + " dec")
        lines += ["dec 31 - today", "(dec 31 - today) in weeks", "2027-01-31 + 1 month", "now + 90 min"]
    elif kind == 4:
        item = "item" + str(n % 50)
        lines.append("price = " + dice.fraction(3) + "k")
        lines.append("qty = " + dice.integer(2, 12))
        lines += [item + " = price * qty", item + " / 4", "prev * rate"]
        sqrt = dice.integer(2, 999)
        lines.append("sqrt " + sqrt + " + round(" + dice.fraction(99) + ")")
    elif kind == 5:
        lines += ["# Storage " + i, dice.fraction(9) + " GB in MB"]
        lines.append(dice.integer(100, 900) + " MB + 1.2 GB")
        lines.append("4 GiB in MB")
        lines.append("1 GB " + dice.integer(100, 900) + " MB")
        lines.append("sum in GB")
    elif kind == 6:
        lines += ["Shop " + i + ":", "30 as % of " + dice.integer(60, 240)]
        off = dice.integer(5, 40)
        lines.append(off + "% off " + dice.integer(20, 400))
        lines.append("10% on " + dice.fraction(5) + "k")
        lines.append("0.25 as %")
        lines.append("vat * " + dice.integer(10, 5000))
    else:
        a = dice.integer(100, 99999)
        lines.append(a + " + " + dice.integer(10, 999))
        lines.append("12 * " + dice.fraction(50))
        lines.append("2 ^ " + dice.integer(2, 40))
        m = dice.integer(10, 999)
        lines.append(m + " mod " + dice.integer(2, 9))
        lines.append("10 plus 5 times " + dice.integer(2, 9))
        lines.append("(4 + 6) × 3 ÷ " + dice.integer(2, 9))
        lines.append(dice.fraction(9) + " million + 4 thousand")
        lines.append("avg")
    lines.append("")


def generated_sheet(line_count):
    lines, dice, n = [], Dice(), 0
    while len(lines) < line_count:
        append_block(lines, dice, n)
        n += 1
    return "\n".join(lines[:line_count])


# ---- figures ----

def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def ms(value):
    return f"{value:.2f} ms"


def verdict(ok):
    """None: the figure has no target here."""
    return "—" if ok is None else "met" if ok else "NOT MET"


class EngineClock:
    """The engine's own time for the same text: `pellan-engine-time` of the same build, which
    evaluates it and writes the reply in one process, so no process start-up blurs a sheet
    of a millisecond. Its runs are gathered all through the measurement, between the page's."""

    def __init__(self, binary):
        self.binary = binary
        self.folder = tempfile.mkdtemp(prefix="pellan-bench-")
        self.files = {}
        self.runs = {}

    def _file(self, text):
        if text not in self.files:
            path = os.path.join(self.folder, f"sheet-{len(self.files)}.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            self.files[text] = path
            self.runs[path] = []
        return self.files[text]

    def sample(self, text, runs):
        path = self._file(text)
        out = subprocess.run([self.binary, path, GLOBALS, str(runs + 1)], capture_output=True, text=True, check=True)
        self.runs[path] += [float(t) for t in out.stdout.split()[1:]]  # the first run warms up

    def time(self, text):
        return statistics.median(self.runs[self._file(text)])

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def fresh_home():
    """Each run of the program starts from nothing its previous run left."""
    for variable in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        folder = os.environ[variable]
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)


def later_run(sheet_text=None):
    """Settings as a previous run left them (no first run), and one sheet when given."""
    fresh_home()
    write_settings(settings_record(globals=GLOBALS, checkUpdates=False))
    if sheet_text is not None:
        write_sheet("Bench", sheet_text)


# ---- memory ----

def proc_kb(pid, file, *fields):
    """The sum of the fields (in kB) of a process's /proc file; 0 once it is gone."""
    total = 0
    try:
        with open(f"/proc/{pid}/{file}") as f:
            for line in f:
                if line.startswith(fields):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def pss_kb(pid):
    return proc_kb(pid, "smaps_rollup", "Pss:")


names = {}


def process_name(pid):
    if pid in names:
        return names[pid]
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def settled_memory(app, timeout=40.0):
    """The processes' PSS once the total has held within 1 MB for two seconds."""
    deadline = time.monotonic() + timeout
    history = []
    while True:
        sizes = {pid: pss_kb(pid) for pid in descendants(app.process.pid)}
        total = sum(sizes.values())
        history.append(total)
        recent = history[-5:]
        if len(history) >= 6 and max(recent) - min(recent) < 1024 or time.monotonic() > deadline:
            return sizes
        time.sleep(0.5)


def memory_report(label, runs, limit_mb):
    """The run of the median total, with its processes."""
    runs = sorted(runs, key=lambda sizes: sum(sizes.values()))
    sizes = runs[len(runs) // 2]
    total = sum(sizes.values()) / 1024
    parts = ", ".join(f"{process_name(pid)} {kb / 1024:.0f}" for pid, kb in sorted(sizes.items()) if kb)
    spread = ", ".join(f"{sum(r.values()) / 1024:.0f}" for r in runs)
    print(f"  {label}: {total:.0f} MB (limit {limit_mb} MB, {verdict(total <= limit_mb)}) — {parts}; runs {spread}")


def bench_memory(args):
    """Each case run in turn with the program and, given --baseline, with another build of it:
    a page shared with any process on the machine counts in part, so both are measured while
    the machine's other processes are the same."""
    print("memory: proportional set sizes of every Pellan process, in MB, the median of its runs")
    builds = [("", args.product)] + ([("baseline ", args.baseline)] if args.baseline else [])
    for label, text, first_run, limit in (("after start-up, first run", None, True, 200),
                                          ("after start-up", None, False, 200),
                                          ("10,000-line sheet open", generated_sheet(10000), False, 260)):
        runs = {binary: [] for _, binary in builds}
        for _ in range(min(args.rounds, 3)):
            for _, binary in builds:
                if first_run:
                    fresh_home()
                else:
                    later_run(text)
                with Program(binary, automation=False) as app:
                    if not shown(MAIN_TITLE, timeout=40):
                        sys.exit("memory: the main window did not show\n" + app.output()[-800:])
                    sizes = settled_memory(app)
                    # Names are read while the processes live.
                    names.update({pid: process_name(pid) for pid in sizes})
                    runs[binary].append(sizes)
        for name, binary in builds:
            memory_report(name + label, runs[binary], limit)


# ---- big sheets ----

def uss_kb(pid):
    """Memory only this process holds: its private pages."""
    return proc_kb(pid, "smaps_rollup", "Private_Clean:", "Private_Dirty:")


def peak_rss_kb(pid):
    return proc_kb(pid, "status", "VmHWM:")


# A run that grows beyond this is stopped, so a fault cannot take the shared machine down.
BIG_GUARD_MB = 9000


def big_sheet_peak(binary, text, settle_s=6.0, timeout=240.0):
    """The peak of the summed USS while the sheet opens and its results come, the summed
    peak RSS of the processes as they end that phase, and whether the sheet was shown."""
    later_run()
    write_sheet("Big", text)
    with Program(binary, automation=False) as app:
        peak_uss, peak_rss, last_change, last_total = 0, {}, time.monotonic(), 0
        own_peaks = {}
        deadline = time.monotonic() + timeout
        shown_title = False
        while time.monotonic() < deadline and app.process.poll() is None:
            pids = descendants(app.process.pid)
            sizes = {pid: uss_kb(pid) for pid in pids}
            total = sum(sizes.values())
            for pid in pids:
                peak_rss[pid] = max(peak_rss.get(pid, 0), peak_rss_kb(pid))
                names.setdefault(pid, process_name(pid))
                own_peaks[pid] = max(own_peaks.get(pid, 0), sizes[pid])
            peak_uss = max(peak_uss, total)
            if total > BIG_GUARD_MB * 1024:
                break
            if abs(total - last_total) > 2048:
                last_change, last_total = time.monotonic(), total
            shown_title = shown_title or bool(shown("^Big – Pellan$", timeout=0.01))
            if shown_title and time.monotonic() - last_change > settle_s:
                break
            time.sleep(0.2)
        parts = ", ".join(f"{names[pid]} {kb / 1024:.0f}" for pid, kb in sorted(own_peaks.items()) if kb > 10240)
        return peak_uss / 1024, sum(peak_rss.values()) / 1024, parts, shown_title, app.output()[-300:]


def bench_big(args):
    print("big sheets: peak memory of all Pellan processes while the sheet opens, in MB")
    builds = [("", args.product)] + ([("baseline ", args.baseline)] if args.baseline else [])
    cases = {"8": ("8 MB of short lines", 2_000_000, 700), "50": ("50 MB of short lines", 12_500_000, 3000)}
    for label, lines, limit in (cases[size] for size in args.big_cases.split(",")):
        text = "1+1\n" * lines
        for name, binary in builds:
            uss, rss, parts, seen, tail = big_sheet_peak(binary, text)
            print(f"  {name}{label}: peak USS {uss:.0f} MB, summed peak RSS {rss:.0f} MB "
                  f"(limit {limit} MB, {verdict(uss <= limit)}) — each process's own peak USS: {parts}"
                  f"{'' if seen else ' — the sheet never showed: ' + tail}")


# ---- the page, through the program's twin ----

def main_page(args, sheet_text):
    later_run(sheet_text)
    app = Program(args.twin)
    if not shown(MAIN_TITLE, timeout=40):
        app.stop()
        sys.exit("the main window did not show\n" + app.output()[-800:])
    driver = attach_main_page(app)
    if sheet_text and not wait_for(lambda: driver.execute(
            "return document.querySelectorAll('.cm-pellan-result, .cm-pellan-error').length"), timeout=40):
        app.stop()
        sys.exit("the main window shows no results\n" + app.output()[-800:])
    return app, driver


# Round trips in batches of five, each timed as a whole: the page's clock counts whole
# milliseconds, a batch's fifth part of it does not.
ROUND_TRIPS = """
const [src, batches] = arguments;
(async () => {
  const times = [];
  for (let i = 0; i < batches; i++) {
    const start = performance.now();
    for (let n = 0; n < 5; n++) {
      const results = await window.__PELLAN__.invoke('evaluate', { src, sheetId: null });
      if (results.length !== src.split('\\n').length) throw new Error('wrong reply length ' + results.length);
    }
    times.push((performance.now() - start) / 5);
  }
  return times;
})().then(done, (e) => done('failed: ' + e));
"""


# What no bridge can save: a call that does nothing (the shell's own version call) and the
# page's JSON.parse of the same reply, each timed in batches of five as above.
FLOOR = """
const [src] = arguments;
(async () => {
  const reply = JSON.stringify(await window.__PELLAN__.invoke('evaluate', { src, sheetId: null }));
  let start = performance.now();
  for (let n = 0; n < 5; n++) await window.__PELLAN__.invoke('plugin:app|version');
  const call = (performance.now() - start) / 5;
  start = performance.now();
  for (let n = 0; n < 5; n++) JSON.parse(reply);
  return [call, (performance.now() - start) / 5];
})().then(done, (e) => done('failed: ' + e));
"""


def bench_evaluate(args):
    print("evaluate: the page's round trip against the engine's own time, medians")
    engine = EngineClock(args.engine)
    app, driver = main_page(args, "1 + 1")
    try:
        for lines in (1000, 10000):
            text = generated_sheet(lines)
            page, calls, parses = [], [], []
            for _ in range(args.rounds):
                times = driver.execute_async(ROUND_TRIPS, text, 2)
                floor = driver.execute_async(FLOOR, text)
                if isinstance(times, str) or isinstance(floor, str):
                    sys.exit(f"evaluate: {times} {floor}")
                page += times
                calls.append(floor[0])
                parses.append(floor[1])
                engine.sample(text, 10)
            page_ms, engine_ms = statistics.median(page), engine.time(text)
            allowed = 1.25 * engine_ms + 1
            print(f"  {lines:>6} lines: page {ms(page_ms)}, engine {ms(engine_ms)}: "
                  f"{page_ms / engine_ms:.2f}× (allowed {ms(allowed)}, {verdict(page_ms <= allowed)})")
            call_ms, parse_ms = statistics.median(calls), statistics.median(parses)
            print(f"         of which no bridge saves: an empty call {ms(call_ms)}, the page's JSON.parse of the "
                  f"reply {ms(parse_ms)}; with the engine {ms(call_ms + parse_ms + engine_ms)}")
    finally:
        app.stop()
        engine.close()


# A keystroke's road in the page: the key going down, the cursor line's result changing in
# the page, and the frame that shows it; and every frame's length while the keys come.
KEY_ROAD = """
let pending = null;
window.addEventListener('keydown', () => {
  pending = { down: performance.now(), before: shownResult() };
}, true);
new MutationObserver(() => {
  if (!pending) return;
  const now = shownResult();
  if (now === pending.before) return;
  const key = pending;
  pending = null;
  key.result = performance.now();
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => { key.painted = performance.now(); };
    channel.port2.postMessage(0);
  });
  watch.keys.push(key);
}).observe(root, { childList: true, subtree: true, characterData: true });
let last = null;
const frame = (t) => {
  if (watch.typing && last !== null) watch.frames.push(t - last);
  last = t;
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
return shownResult();
"""

TYPING_WATCH = """
const view = document.querySelector('.cm-content').cmTile.root.view;
const line = view.state.doc.line(arguments[0]);
view.focus();
view.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
const watch = (window.__benchTyping = { keys: [], frames: [], typing: false });
const root = view.contentDOM;
const shownResult = () => {
  const active = document.querySelector('.cm-activeLine .cm-pellan-result');
  return active ? active.textContent : null;
};
""" + KEY_ROAD


def value_line(text):
    """The first product (or, in a short sheet, the first quantity), whose result changes
    with a digit typed at its end."""
    lines = text.split("\n")
    for start in ("12 * ", "qty = "):
        for number, line in enumerate(lines, start=1):
            if line.startswith(start):
                return number
    raise RuntimeError("no line to type on")


def typed_key(n):
    """A digit, then BackSpace, and so on: each key changes the line's result."""
    return str(n // 2 % 9 + 1) if n % 2 == 0 else "BackSpace"


def bench_typing(args):
    print("typing: a keystroke to its new result in the page, less the 30 ms debounce, p95")
    engine = EngineClock(args.engine)
    try:
        for lines, gap in ((1000, 0.25), (10000, 0.4)):
            text = generated_sheet(lines)
            app, driver = main_page(args, text)
            try:
                start = driver.execute(TYPING_WATCH, value_line(text))
                if start is None:
                    sys.exit("typing: the line typed on shows no result")
                time.sleep(1)
                driver.execute("window.__benchTyping.typing = true")
                for n in range(args.keys):
                    xdotool("key", typed_key(n))
                    time.sleep(gap)
                    if n % 4 == 0:
                        engine.sample(text, 1)
                time.sleep(1)
                watch = driver.execute("window.__benchTyping.typing = false; return window.__benchTyping")
                keys = [k for k in watch["keys"] if "result" in k and "painted" in k]
                if len(keys) < args.keys * 0.8:
                    sys.exit(f"typing: only {len(keys)} of {args.keys} keys showed a new result")
                to_result = [k["result"] - k["down"] - DEBOUNCE_MS for k in keys]
                to_paint = [k["painted"] - k["down"] - DEBOUNCE_MS for k in keys]
                engine_ms = engine.time(text)
                p95, painted = percentile(to_result, 0.95), percentile(to_paint, 0.95)
                allowed = 1.5 * engine_ms + 3
                print(f"  {lines:>6} lines: key to result {ms(p95)} (median {ms(statistics.median(to_result))}), "
                      f"painted {ms(painted)}; engine {ms(engine_ms)}: {p95 / engine_ms:.2f}× "
                      f"(allowed {ms(allowed)}, {verdict(p95 <= allowed)})")
                longest = max(watch["frames"])
                if lines == 10000:
                    print(f"         longest frame while typing {ms(longest)} of {len(watch['frames'])} "
                          f"(limit 50 ms, {verdict(longest <= 50)})")
                else:
                    print(f"         longest frame while typing {ms(longest)}")
                # The same keys at typing speed, for the frames alone.
                if lines == 10000:
                    driver.execute("window.__benchTyping.frames = []; window.__benchTyping.typing = true")
                    for n in range(args.keys):
                        xdotool("key", typed_key(n))
                        time.sleep(0.08)
                    time.sleep(1)
                    frames = driver.execute("window.__benchTyping.typing = false; return window.__benchTyping.frames")
                    print(f"         at 12 keys a second: longest frame {ms(max(frames))} of {len(frames)} "
                          f"(limit 50 ms, {verdict(max(frames) <= 50)})")
            finally:
                app.stop()
    finally:
        engine.close()


# ---- start-up ----

STARTUP_TIMES = """
const paints = performance.getEntriesByType('paint').map((e) => [e.name, e.startTime]);
const marks = performance.getEntriesByType('mark').map((e) => [e.name, e.startTime]);
return { origin: performance.timeOrigin, paints, marks };
"""


def bench_startup(args):
    print("startup: the program's start to the first results painted, against its start to the window's first frame")
    ratios, firsts, results = [], [], []
    for _ in range(args.rounds):
        later_run(generated_sheet(1000))
        started = time.time() * 1000
        app = Program(args.twin)
        try:
            driver = attach_main_page(app)
            times = wait_for(lambda: (t := driver.execute(STARTUP_TIMES)) and
                             any(name == "pellan:first-results-painted" for name, _ in t["marks"]) and t, 30)
            if not times:
                sys.exit("startup: the page marked no painted results")
            paint = dict(times["paints"]).get("first-paint") or dict(times["paints"]).get("first-contentful-paint")
            mark = dict(times["marks"])["pellan:first-results-painted"]
            first = times["origin"] + paint - started
            shown_at = times["origin"] + mark - started
            firsts.append(first)
            results.append(shown_at)
            ratios.append(shown_at / first)
        finally:
            app.stop()
    first, result = statistics.median(firsts), statistics.median(results)
    ratio = statistics.median(ratios)
    print(f"  first frame {ms(first)}, first results painted {ms(result)}: {ratio:.2f}× "
          f"(limit 2×, {verdict(ratio <= 2)})")


# ---- Pellan against a bare WebKitGTK window ----
#
# pellan-bare-window is one GTK window with one WebKit view and a reply-capable message
# handler, whose page does a keystroke's road with nothing else on it: keydown, a 30 ms
# timer, an empty round trip, a text change, the next frame. What Pellan costs beyond it is
# Pellan's own. Both run in turn in the same run, so a busy machine moves both.

FRAME_MS = 1000 / 60
VERSUS_LINES = (20, 100, 300, 1000)

# The road of a key as the typing watch above times it, for either page: the key going
# down, the watched result's text changing, and the frame that shows it; and every frame's
# length while the keys come. Pellan's page types at the end of a line with a result.
VERSUS_WATCH = """
const [page, lineNumber] = arguments;
let root, shownResult;
if (page === 'pellan') {
  const view = document.querySelector('.cm-content').cmTile.root.view;
  view.focus();
  view.dispatch({ selection: { anchor: view.state.doc.line(lineNumber).to }, scrollIntoView: true });
  root = view.contentDOM;
  shownResult = () => {
    const active = document.querySelector('.cm-activeLine .cm-pellan-result');
    return active ? active.textContent : null;
  };
} else if (page === 'codemirror') {
  // The editor component alone, with line wrapping and nothing of Pellan's, in the sheet
  // editor's place in the same page: what typing costs before any code of ours runs. It shows
  // no results, so every key is timed from its going down.
  const sheet = document.querySelector('.cm-content').cmTile.root.view;
  const EditorView = sheet.constructor;
  const view = new EditorView({ doc: sheet.state.doc, extensions: [EditorView.lineWrapping], parent: sheet.dom.parentElement });
  // Laid out as the sheet editor is: the same height, and its scroller's containment.
  view.scrollDOM.style.contain = getComputedStyle(sheet.scrollDOM).contain;
  sheet.dom.style.display = 'none';
  view.dom.style.height = '100%';
  view.focus();
  view.dispatch({ selection: { anchor: view.state.doc.line(lineNumber).to }, scrollIntoView: true });
  root = view.contentDOM;
  shownResult = () => '';
  window.addEventListener('keydown', () => watch.keys.push({ down: performance.now() }), true);
} else {
  root = document.getElementById('result');
  shownResult = () => root.textContent;
  // The editable bare page types at the end of the same line.
  const text = document.getElementById('text');
  const row = text.isContentEditable ? text.children[lineNumber - 1] : null;
  if (row) {
    text.focus();
    getSelection().collapse(row, row.childNodes.length);
  }
}
const watch = (window.__benchVersus = { keys: [], frames: [], typing: false, origin: performance.timeOrigin });
""" + KEY_ROAD

FIRST_RESULTS = """
const [mark] = arguments;
const paints = performance.getEntriesByType('paint');
const first = paints.find((e) => e.name === 'first-paint') || paints.find((e) => e.name === 'first-contentful-paint');
const marked = performance.getEntriesByName(mark, 'mark')[0];
return first && marked ? marked.startTime - first.startTime : null;
"""

# The same mark from the start of the page's load: a page may paint late and whole, or early
# and in parts.
SINCE_LOAD = """
const marked = performance.getEntriesByName(arguments[0], 'mark')[0];
return marked ? marked.startTime : null;
"""


# WebKit trims its processes some seconds after a page has loaded: memory is read after this.
MEMORY_SETTLE_S = 10


def all_uss_mb(app):
    """Each process's USS in MB once the total has held within 1 MB for two seconds, from
    MEMORY_SETTLE_S after the window showed."""
    time.sleep(MEMORY_SETTLE_S)
    deadline = time.monotonic() + 40
    history = []
    while True:
        sizes = {pid: uss_kb(pid) for pid in descendants(app.process.pid)}
        names.update({pid: process_name(pid) for pid in sizes})
        history.append(sum(sizes.values()))
        recent = history[-5:]
        if len(history) >= 6 and max(recent) - min(recent) < 1024 or time.monotonic() > deadline:
            return {pid: kb / 1024 for pid, kb in sizes.items() if kb}
        time.sleep(0.5)


class Bare:
    """A run of the bare window with a text of the sheet's lines, an editable one when asked."""

    def __init__(self, binary, text, automation=True, editable=False):
        self.file = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
        self.file.write(text)
        self.file.close()
        self.app = Program(binary, *(["--editable"] if editable else []), self.file.name, automation=automation,
                           log_name="bare.log")
        if not shown("^Bare window$", timeout=40):
            self.stop()
            sys.exit("versus: the bare window did not show\n" + self.app.output()[-800:])
        self.driver = None
        if automation:
            self.driver = WebDriver(self.app)
            wait_for(lambda: self.driver.execute("return document.readyState") == "complete", timeout=20)

    def stop(self):
        self.app.stop()
        os.unlink(self.file.name)


def pellan_run(args, text, automation=True):
    later_run(text)
    app = Program(args.twin if automation else args.product, automation=automation)
    if not shown(MAIN_TITLE, timeout=40):
        app.stop()
        sys.exit("versus: the main window did not show\n" + app.output()[-800:])
    driver = attach_main_page(app) if automation else None
    if driver and not wait_for(lambda: driver.execute(
            "return document.querySelectorAll('.cm-pellan-result, .cm-pellan-error').length"), timeout=40):
        app.stop()
        sys.exit("versus: the main window shows no results\n" + app.output()[-800:])
    return app, driver


def main_thread_ms(pid):
    """The CPU time a process's main thread has used, in ms."""
    try:
        with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e6
    except OSError:
        return None


class CpuClock:
    """The web process's main thread's CPU time sampled against the wall clock, so that the
    work done in any span of the page's time can be read afterwards: the page's clock
    counts whole milliseconds, and a busy machine's waits are not the page's work."""

    def __init__(self, pid):
        self.pid = pid
        self.samples = []
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            used = main_thread_ms(self.pid)
            if used is not None:
                self.samples.append((time.time() * 1000, used))
            time.sleep(0.0005)

    def stop(self):
        self.running = False
        self.thread.join()

    def at(self, when):
        samples = self.samples
        i = bisect.bisect_left(samples, (when, -1.0))
        if i == 0 or i == len(samples):
            return None
        (t0, c0), (t1, c1) = samples[i - 1], samples[i]
        return c0 + (c1 - c0) * (when - t0) / (t1 - t0) if t1 > t0 else c1

    def used(self, start, end):
        a, b = self.at(start), self.at(end)
        return None if a is None or b is None else b - a


# From a key's arrival in the page to a millisecond before its debounce timer can fire.
WORK_SPAN_MS = (-1, 29)


def typed_figures(driver, page, line, keys, gap, web_pid):
    """Key to painted result less the debounce, p95 (None for a page without results); the
    longest frame; and the main thread's work from each key to its debounce, less what an idle
    page does in as long, p95."""
    if driver.execute(VERSUS_WATCH, page, line) is None:
        sys.exit(f"versus: the {page} page shows no result to watch")
    clock = CpuClock(web_pid)
    try:
        time.sleep(2)
        driver.execute("window.__benchVersus.typing = true")
        idle_end = time.time() * 1000
        for n in range(keys):
            xdotool("key", typed_key(n))
            time.sleep(gap)
        time.sleep(0.6)
        watch = driver.execute("window.__benchVersus.typing = false; return window.__benchVersus")
    finally:
        clock.stop()
    painted = None
    if page != "codemirror":
        done = [k for k in watch["keys"] if "painted" in k]
        if len(done) < keys * 0.8:
            sys.exit(f"versus: only {len(done)} of {keys} keys showed a new result on the {page} page")
        painted = percentile([k["painted"] - k["down"] - DEBOUNCE_MS for k in done], 0.95)
    longest = max(watch["frames"])
    span = WORK_SPAN_MS[1] - WORK_SPAN_MS[0]
    idle = [clock.used(t, t + span) for t in range(int(idle_end) - 1500, int(idle_end) - span, 10)]
    idle = statistics.median([u for u in idle if u is not None])
    work = [clock.used(watch["origin"] + k["down"] + WORK_SPAN_MS[0], watch["origin"] + k["down"] + WORK_SPAN_MS[1])
            for k in watch["keys"]]
    work = [max(0.0, u - idle) for u in work if u is not None]
    if not work:
        sys.exit(f"versus: no work measured on the {page} page")
    return painted, longest, percentile(work, 0.95)


def bench_versus(args):
    print("versus: Pellan against a bare WebKitGTK window doing the same road (keydown, 30 ms timer,\n"
          "        empty round trip, text change, next frame), measured in turn in one run")
    rows = []

    def row(figure, pellan, bare, target, ok, editable="—", component="—"):
        rows.append((figure, pellan, bare, editable, component, target, verdict(ok)))

    # Memory after start-up, of the product and of the bare window without automation.
    twenty = generated_sheet(20)
    runs = {"pellan": [], "bare": []}
    for _ in range(min(args.rounds, 3)):
        app, _ = pellan_run(args, twenty, automation=False)
        try:
            runs["pellan"].append(all_uss_mb(app))
        finally:
            app.stop()
        bare = Bare(args.bare, twenty, automation=False)
        try:
            runs["bare"].append(all_uss_mb(bare.app))
        finally:
            bare.stop()
    medians = {}
    for side, sizes in runs.items():
        ordered = sorted(sizes, key=lambda s: sum(s.values()))
        pick = ordered[len(ordered) // 2]
        medians[side] = (sum(pick.values()), ", ".join(f"{names.get(pid, '?')} {mb:.1f}" for pid, mb in
                                                        sorted(pick.items())))
    ratio = medians["pellan"][0] / medians["bare"][0]
    row("USS of all processes after start-up, 20 lines (MB)", f"{medians['pellan'][0]:.1f}",
        f"{medians['bare'][0]:.1f}", f"≤ 1.25× bare ({ratio:.2f}×)", ratio <= 1.25)

    # Typing, each line count with both pages in turn.
    for lines in VERSUS_LINES:
        text = generated_sheet(lines)
        line = value_line(text)
        app, driver = pellan_run(args, text)
        try:
            pellan = typed_figures(driver, "pellan", line, args.keys, 0.25, web_processes(app.process.pid)[0])
        finally:
            app.stop()
        app, driver = pellan_run(args, text)
        try:
            alone = typed_figures(driver, "codemirror", line, args.keys, 0.25, web_processes(app.process.pid)[0])
        finally:
            app.stop()
        floors = {}
        for editable in (False, True):
            bare = Bare(args.bare, text, editable=editable)
            try:
                floors[editable] = typed_figures(bare.driver, "bare", line, args.keys, 0.25,
                                                 web_processes(bare.app.process.pid)[0])
            finally:
                bare.stop()
        floor, typed = floors[False], floors[True]
        allowed = FRAME_MS if lines == 1000 else 8
        row(f"key → painted result less the debounce, p95, {lines} lines", ms(pellan[0]), ms(floor[0]),
            f"≤ bare + {allowed:.1f} ms", pellan[0] <= floor[0] + allowed, ms(typed[0]))
        row(f"work a key does before its debounce is due, p95, {lines} lines", ms(pellan[2]), ms(floor[2]),
            "≤ 3 ms" if lines == 1000 else "—", pellan[2] <= 3 if lines == 1000 else None, ms(typed[2]),
            ms(alone[2]))
        row(f"longest frame while typing, {lines} lines", ms(pellan[1]), ms(floor[1]),
            f"≤ 2 frames ({ms(2 * FRAME_MS)})", pellan[1] <= 2 * FRAME_MS, ms(typed[1]), ms(alone[1]))

    # The window's first paint to the first results painted.
    for lines in (20, 1000):
        text = generated_sheet(lines)
        firsts = {"pellan": [], "bare": []}
        loads = {"pellan": [], "bare": []}

        def first_results(side, page_driver):
            mark = f"{side}:first-results-painted"
            firsts[side].append(wait_for(lambda: page_driver.execute(FIRST_RESULTS, mark), timeout=30))
            loads[side].append(page_driver.execute(SINCE_LOAD, mark))

        for _ in range(args.rounds):
            app, driver = pellan_run(args, text)
            try:
                first_results("pellan", driver)
            finally:
                app.stop()
            bare = Bare(args.bare, text)
            try:
                first_results("bare", bare.driver)
            finally:
                bare.stop()
        if None in firsts["pellan"] + firsts["bare"] + loads["pellan"] + loads["bare"]:
            sys.exit(f"versus: a page marked no first results: {firsts}")
        pellan, floor = statistics.median(firsts["pellan"]), statistics.median(firsts["bare"])
        row(f"first paint → first results painted, median, {lines} lines", ms(pellan), ms(floor), "≤ 100 ms",
            pellan <= 100)
        rows.append((f"page load → first results painted, median, {lines} lines", ms(statistics.median(loads["pellan"])),
                     ms(statistics.median(loads["bare"])), "—", "—", "—", "—"))

    head = ("figure", "Pellan", "bare", "bare, editable", "CodeMirror alone", "target", "verdict")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    for r in [head] + rows:
        print("  " + "  ".join(cell.ljust(width) for cell, width in zip(r, widths)).rstrip())
    print(f"  USS by process, MB: Pellan {medians['pellan'][1]}; bare {medians['bare'][1]}")
    print("  bare, editable: the bare page with its lines an editable text that the keys type into, for what\n"
          "  typing costs WebKit itself; the verdicts compare with the bare page as it is.\n"
          "  CodeMirror alone: Pellan's page with the sheet editor swapped for the editor component with\n"
          "  line wrapping only, laid out as the sheet editor is and typed into at the same line: what the\n"
          "  component costs before our code.")


# ---- typing for a long time ----

SOAK_LINES = 10000
SOAK_KEYS_PER_S = 4.5
SOAK_SAMPLE_S = 10


def total_uss_mb(app):
    return sum(uss_kb(pid) for pid in descendants(app.process.pid)) / 1024


def uss_by_process(app):
    return ", ".join(f"{process_name(pid)} {uss_kb(pid) / 1024:.1f}" for pid in descendants(app.process.pid))


def bench_soak(args):
    """The product typed into for minutes at the end of a long sheet, a digit and a
    Backspace in turn so that the text stays as long: how much all its processes grow, and
    whether they still grow in the second half, beyond the swing of the garbage collector."""
    minutes = args.soak_minutes
    print(f"soak: {minutes:g} minutes of typing at {SOAK_KEYS_PER_S:g} keys a second at the end of a "
          f"{SOAK_LINES:,}-line sheet; USS of all the product's processes every {SOAK_SAMPLE_S} s")
    later_run(generated_sheet(SOAK_LINES))
    samples = []  # (seconds since the typing began, MB)
    with Program(args.product, automation=False) as app:
        windows = shown(MAIN_TITLE, timeout=40)
        if not windows:
            sys.exit("soak: the main window did not show\n" + app.output()[-800:])
        start = sum(all_uss_mb(app).values())
        activate(windows[0])
        time.sleep(0.5)
        xdotool("key", "ctrl+End")
        began = time.monotonic()
        typed = 0
        while (elapsed := time.monotonic() - began) < minutes * 60:
            if len(samples) * SOAK_SAMPLE_S <= elapsed:
                samples.append((elapsed, total_uss_mb(app)))
            xdotool("key", typed_key(typed))
            typed += 1
            time.sleep(max(0.0, began + typed / SOAK_KEYS_PER_S - time.monotonic()))
        time.sleep(2)
        end = total_uss_mb(app)
        by_process = uss_by_process(app)
        if app.process.poll() is not None:
            sys.exit("soak: the program ended while it was typed into\n" + app.output()[-800:])
    span = minutes * 60

    def minute_at(fraction):
        at = span * fraction
        return [mb for t, mb in samples if at - 60 <= t < at] or [end]

    # The targets speak of the first ten minutes: how much they grew, and whether their
    # second half still grew beyond the collector's swing. A longer run goes on past them.
    judged = min(minutes, 10)
    middle, tenth = minute_at(judged / 2 / minutes), minute_at(judged / minutes)
    grew = min(tenth) - start
    swing = max(middle) - min(middle)
    later = min(tenth) - min(middle)
    print(f"  after start-up {start:.1f} MB; at the end {end:.1f} MB: {end - start:+.1f} MB; {typed} keys")
    print(f"  the first {judged:g} minutes grew {grew:+.1f} MB at the lows of their last minute "
          f"(≤ 20 MB, {verdict(grew <= 20)})")
    print(f"  the minute before minute {judged / 2:g}: {min(middle):.1f}–{max(middle):.1f} MB; the minute before "
          f"minute {judged:g}: {min(tenth):.1f}–{max(tenth):.1f} MB")
    print(f"  their second half grew {later:+.1f} MB at its lows, the collector's swing {swing:.1f} MB "
          f"({verdict(later <= swing)})")
    if minutes > judged:
        last = minute_at(1.0)
        print(f"  after minute {judged:g}: the last minute's lows {min(last) - min(tenth):+.1f} MB above those of "
              f"the minute before minute {judged:g}")
    # A long run says where it stood every five minutes: a leak climbs from mark to mark.
    if minutes > 5:
        print("  lows of the minute before each mark: " + ", ".join(
            f"{m} min {min(minute_at(m / minutes)) - start:+.1f} MB" for m in range(5, int(minutes) + 1, 5)))
    print(f"  at the end, MB: {by_process}")
    print("  samples, MB: " + " ".join(f"{mb:.0f}" for _, mb in samples))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kinds", nargs="+", choices=["versus", "soak", "memory", "evaluate", "typing", "startup", "big"])
    parser.add_argument("--product")
    parser.add_argument("--twin")
    parser.add_argument("--engine")
    parser.add_argument("--bare", help="pellan-bare-window, the bare WebKitGTK window (versus)")
    parser.add_argument("--baseline", help="another build of the program, measured in turn with it (memory)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--big-cases", default="8,50", help="big: the sheet sizes in MB, of 8 and 50")
    parser.add_argument("--keys", type=int, default=80)
    parser.add_argument("--soak-minutes", type=float, default=10, help="soak: how long to type (30 tells whether anything leaks)")
    args = parser.parse_args()
    for kind in args.kinds:
        {"versus": bench_versus, "soak": bench_soak, "memory": bench_memory, "evaluate": bench_evaluate, "typing": bench_typing, "startup": bench_startup,
         "big": bench_big}[kind](args)


if __name__ == "__main__":
    main()
