#!/usr/bin/env bash
# Installs what is missing, builds the product (optimized, no sanitizers, no test code)
# and starts it: build-release/bin/pellan, with any arguments given here. Without an X
# display (a Wayland session gives one through XWayland) it starts it on a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset product >/dev/null
cmake --build --preset product --target pellan
program=build-release/bin/pellan
# Pellan runs on X11 only, so a Wayland session without XWayland counts as no display.
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$program" "$@"
fi

echo "run.sh: no X display (DISPLAY is unset), so Pellan runs on a virtual display (Xvfb)" >&2
display_file=$(mktemp)
# Xvfb picks a free display number itself and writes it to the given descriptor. It runs
# in a session of its own, so Ctrl+C here does not end the display under Pellan's feet.
setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -f "$display_file"' EXIT
display=
for _ in $(seq 200); do
  display=$(tr -dc 0-9 <"$display_file")
  [[ -n "$display" ]] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[[ -n "$display" ]] || { echo "run.sh: Xvfb did not start" >&2; exit 1; }
# A virtual display has no GPU buffers to share with the web view.
export DISPLAY=":$display" GDK_BACKEND=x11 WEBKIT_DISABLE_DMABUF_RENDERER=1

# Ctrl+C, logout and kill reach Pellan as its own quit, which saves the open sheets;
# the virtual display stays until Pellan has ended.
"$program" "$@" &
pellan=$!
trap 'kill -TERM "$pellan" 2>/dev/null || true' INT TERM HUP
# A wait cut short by one of those signals returns while Pellan is still quitting: wait again.
while :; do
  status=0
  wait "$pellan" || status=$?
  ((status != 127)) && kill -0 "$pellan" 2>/dev/null || break
done
exit "$status"
