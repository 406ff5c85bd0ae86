"""Waiting under load: a window or a page can take seconds on a busy machine, so the kit
asks again until a deadline instead of sleeping a fixed time."""

import time


def wait_for(predicate, timeout=10.0, step=0.05):
    """The first true value of `predicate`, or its last value once `timeout` has passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return value
        time.sleep(step)


def stays(predicate, seconds=1.0):
    """Whether `predicate` holds throughout `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if not predicate():
            return False
        time.sleep(0.05)
    return True
