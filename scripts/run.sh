#!/usr/bin/env bash
# Installs what is missing, builds Pellan and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build
if [ -x build/bin/pellan ]; then
  # GTK and WebKit keep caches for the life of the process; leak reports there are noise.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} exec build/bin/pellan "$@"
else
  exec build/bin/pellan-eval examples/example.txt
fi
