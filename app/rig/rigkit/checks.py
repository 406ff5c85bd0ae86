"""The checks reporter: named checks with one closing line that CTest's log and CI both read."""

import sys


class Checks:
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


def run(test):
    """Runs test(checks, *the command's arguments) and exits with the checks' status: a
    run with a failed check, or with none passed, fails."""
    checks = Checks()
    test(checks, *sys.argv[1:])
    sys.exit(checks.finish())
