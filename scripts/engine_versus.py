#!/usr/bin/env python3
# Two builds of the engine side by side, called by scripts/bench-engine.sh with the bin folders
# of both (each holding pellan-eval, engine_bench and replay_fuzz):
#   engine_versus.py same BASE_BIN CURRENT_BIN CORPUS...   the replies are equal byte for byte
#   engine_versus.py bench BASE_BIN CURRENT_BIN            time and memory, as ratios
# Times are medians of runs that alternate between the builds, so a machine that other work
# slows down slows both alike.
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import engine_sheet  # noqa: E402

CHEATSHEET = Path(__file__).resolve().parent.parent / "engine" / "testdata" / "cheatsheet.txt"
MEGABYTE = 1 << 20


def eval_args(extra=()):
    return ["--now", engine_sheet.NOW, "--globals", engine_sheet.GLOBALS, *extra]


def long_lines():
    """Megabyte lines of the shapes that build the largest trees, and a few that nest."""
    return {
        "sum": "1" + "+1" * (MEGABYTE // 2),
        "names": "x = 2\n" + "x" + "+x" * (MEGABYTE // 2),
        "scaled": "1k" + "+1k" * (MEGABYTE // 3),
        "signs": "1" + "+-1" * (MEGABYTE // 3),
        "quantities": "1 h 30 min " * (MEGABYTE // 11),
        "products": "2 kg" + " * 1" * (MEGABYTE // 4),
        "percentages": "5" + "%+5" * (MEGABYTE // 3),
        "parentheses": "(" * 5000 + "1" + ")" * 5000,
    }


def write(folder, name, text):
    path = Path(folder) / name
    path.write_text(text, encoding="utf-8")
    return path


def run_output(cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout


# ---------------------------------------------------------------------------------------
# same


def same(base, current, corpora):
    problems = 0
    with tempfile.TemporaryDirectory() as folder:
        sheets = [(CHEATSHEET, [])]
        realistic = write(folder, "realistic.txt", engine_sheet.sheet(10_000))
        # The realistic sheet under every setting that changes what a line means or shows.
        for settings in (
            [],
            ["--number-format", "ro"],
            ["--number-format", "space", "--accept-both", "false"],
            ["--date-format", "numeric", "--kb", "1024", "--decimals", "2"],
            ["--date-format", "iso", "--decimals", "0"],
            ["--decimals", "28", "--accept-both", "false"],
        ):
            sheets.append((realistic, settings))
        for name, text in long_lines().items():
            sheets.append((write(folder, name + ".txt", text), []))
        for path, settings in sheets:
            args = eval_args(settings) + [str(path)]
            a = run_output([str(base / "pellan-eval"), *args])
            b = run_output([str(current / "pellan-eval"), *args])
            label = f"{path.name} {' '.join(settings)}".strip()
            if a != b:
                problems += 1
                print(f"  DIFFERENT  {label}: {first_difference(a, b)}")
        print(f"  sheets: {len(sheets) - problems} of {len(sheets)} replies the same")

    for corpus in corpora:
        if not Path(corpus).is_dir():
            continue
        a = run_output([str(base / "replay_fuzz"), corpus]).split(b"\n")
        b = run_output([str(current / "replay_fuzz"), corpus]).split(b"\n")
        inputs = len(a) // 2
        different = [a[i].decode() for i in range(0, len(a) - 1, 2) if a[i + 1] != b[i + 1]]
        if len(a) != len(b):
            different.append("(a different number of inputs)")
        problems += len(different)
        for name in different[:20]:
            print(f"  DIFFERENT  {name}")
        print(f"  {corpus}: {inputs - len(different)} of {inputs} replies the same")
    return problems == 0


def first_difference(a, b):
    try:
        ra, rb = json.loads(a), json.loads(b)
    except ValueError:
        return "not JSON"
    for n, (x, y) in enumerate(zip(ra, rb)):
        if x != y:
            return f"line {n + 1}: {x} against {y}"
    return f"{len(ra)} lines against {len(rb)}"


# ---------------------------------------------------------------------------------------
# bench


def engine_bench_per_line(binary, lines):
    """Nanoseconds a line of engine_bench's evaluate with the JSON reply, one run."""
    out = run_output([str(binary / "engine_bench"), f"--benchmark_filter=BM_evaluate_sheet_json/{lines}$",
                      "--benchmark_min_time=0.5", "--benchmark_format=json"])
    run = json.loads(out)["benchmarks"][0]
    return run["per_line"] * 1e9


def seconds(cmd):
    """(wall, processor) seconds of one run: on a loaded machine the processor time the
    process itself took is the steadier figure, as waiting for a turn does not count."""
    start = time.perf_counter()
    with subprocess.Popen(cmd, stdout=subprocess.DEVNULL) as p:
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise SystemExit(f"{cmd[0]} failed")
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime


def peak_kilobytes(cmd):
    # GNU time's own child: one spawned from this script would count the script's memory too.
    report = subprocess.run(["/usr/bin/time", "-f", "%M", *cmd], check=True, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True).stderr
    return int(report.strip().splitlines()[-1])


def alternate(builds, rounds, measure):
    """measure(build) for each build in turn, `rounds` times; the medians, by build."""
    seen = {name: [] for name in builds}
    for _ in range(rounds):
        for name, binary in builds.items():
            seen[name].append(measure(binary))
    return {name: statistics.median(values) for name, values in seen.items()}


def bench(base, current):
    builds = {"base": base, "current": current}
    show = lambda title: print(f"\n{title}")  # noqa: E731

    def ratios(figures, unit, digits=0):
        for name in builds:
            print(f"  {name:8} {figures[name]:12.{digits}f} {unit}")
        print(f"  current / base: {figures['current'] / figures['base']:.2f}")

    show("engine_bench, evaluate with the JSON reply, 10,000 lines (median of 5 runs each)")
    ten = alternate(builds, 5, lambda b: engine_bench_per_line(b, 10_000))
    ratios(ten, "ns a line")
    show("engine_bench at 100,000 lines, against its own time at 10,000 (1.00 is linear)")
    hundred = alternate(builds, 3, lambda b: engine_bench_per_line(b, 100_000))
    for name in builds:
        print(f"  {name:8} {hundred[name]:8.0f} ns a line, {hundred[name] / ten[name]:.2f} of the 10,000-line figure")

    with tempfile.TemporaryDirectory() as folder:
        empty = write(folder, "empty.txt", "")
        sheet10 = write(folder, "sheet10k.txt", engine_sheet.sheet(10_000))
        sheet100 = write(folder, "sheet100k.txt", engine_sheet.sheet(100_000))
        line = write(folder, "line.txt", long_lines()["sum"])

        def eval_time(sheet, rounds, which):
            def measure(binary):
                cmd = [str(binary / "pellan-eval"), *eval_args()]
                return seconds(cmd + [str(sheet)])[which] - seconds(cmd + [str(empty)])[which]
            return alternate(builds, rounds, measure)

        blank = write(folder, "blank10k.txt", "\n" * 9_999)
        for which, kind in ((1, "processor time"), (0, "wall time")):
            show(f"pellan-eval over the realistic 10,000-line sheet, {kind}, less its start-up (an empty"
                 " sheet's) (median of 15 runs each)")
            eval10 = eval_time(sheet10, 15, which)
            startup = seconds([str(current / "pellan-eval"), *eval_args(), str(empty)])[which]
            print(f"  start-up: {startup * 1e3:.1f} ms")
            ratios({k: v * 1e3 for k, v in eval10.items()}, "ms", 2)
            show(f"pellan-eval at 100,000 lines, {kind}, against its own at 10,000 (1.00 is linear)")
            eval100 = eval_time(sheet100, 5, which)
            for name in builds:
                print(f"  {name:8} {eval100[name] * 1e3:8.1f} ms, {eval100[name] / eval10[name] / 10:.2f} of ten"
                      " times the 10,000-line time")
            if which == 1:
                # A fresh process first touches the room of 10,000 results and their reply, and both
                # builds pay that alike: a sheet of as many blank lines shows how much it is.
                show("pellan-eval over 10,000 blank lines, processor time, less its start-up: what holding"
                     " 10,000 results and their reply costs either build")
                blanks = eval_time(blank, 15, which)
                ratios({k: v * 1e3 for k, v in blanks.items()}, "ms", 2)
                show("pellan-eval over the realistic sheet less the blank sheet, processor time")
                ratios({k: (eval10[k] - blanks[k]) * 1e3 for k in builds}, "ms", 2)

        show("Peak memory of pellan-eval for one 1 MB line of «1+1+…», less an empty sheet's,"
             " per input byte (input and reply buffers included)")
        size = line.stat().st_size
        for name, binary in builds.items():
            cmd = [str(binary / "pellan-eval"), *eval_args()]
            grown = (peak_kilobytes(cmd + [str(line)]) - peak_kilobytes(cmd + [str(empty)])) * 1024
            print(f"  {name:8} {grown / 2**20:8.1f} MB, {grown / size:6.1f} bytes an input byte")


def main():
    command, base, current, *rest = sys.argv[1:]
    base, current = Path(base), Path(current)
    if command == "same":
        print("The replies of both builds, byte for byte:")
        if not same(base, current, rest):
            sys.exit(1)
    elif command == "bench":
        bench(base, current)
    else:
        sys.exit(f"engine_versus.py: no command {command} (same, bench)")


if __name__ == "__main__":
    main()
