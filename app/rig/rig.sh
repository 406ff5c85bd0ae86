#!/usr/bin/env bash
# The real-window rig: runs a command inside a private X display (Xvfb, on a free display
# number) with a window manager (openbox) and a private D-Bus session, then cleans up.
#   app/rig/rig.sh <command> [args...]
# The command finds DISPLAY set, HOME and the XDG folders in a fresh temporary folder,
# RIG_DIR (that folder), RIG_ARTIFACTS (where screenshots go, kept afterwards), and the
# test kit (rigkit, beside this script) on PYTHONPATH.
set -euo pipefail

if [[ "${1:-}" == "--inside" ]]; then
  shift
  # Inside the D-Bus session: the window manager, then the command.
  openbox --sm-disable >"$RIG_DIR/openbox.log" 2>&1 &
  wm=$!
  trap 'kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  status=0
  "$@" || status=$?
  exit "$status"
fi

if (($# == 0)); then
  echo "usage: $0 <command> [args...]" >&2
  exit 2
fi

RIG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/pellan-rig.XXXXXX")
export RIG_DIR
export RIG_ARTIFACTS=${RIG_ARTIFACTS:-$PWD/rig-artifacts}
mkdir -p "$RIG_ARTIFACTS"
xvfb=
cleanup() {
  if [[ -n "$xvfb" ]]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$RIG_DIR"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the given descriptor.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$RIG_DIR/display" >"$RIG_DIR/xvfb.log" 2>&1 &
xvfb=$!
display=
for _ in $(seq 200); do
  display=$(tr -dc 0-9 <"$RIG_DIR/display" 2>/dev/null || true)
  [[ -n "$display" ]] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$RIG_DIR/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[[ -n "$display" ]] || { echo "rig: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

export HOME="$RIG_DIR/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$RIG_DIR/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GTK_A11Y=none LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
# GTK and WebKit keep caches for the life of the process; leak reports there are noise.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
kit=$(dirname "$(readlink -f "$0")")
export PYTHONPATH="$kit${PYTHONPATH:+:$PYTHONPATH}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$kit/ubsan.supp"
# WebKit's web process runs in bubblewrap; where a container forbids that, run without it.
if ! bwrap --ro-bind / / --dev /dev --proc /proc true >/dev/null 2>&1; then
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi

status=0
dbus-run-session -- bash "$0" --inside "$@" || status=$?
exit "$status"
