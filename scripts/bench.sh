#!/usr/bin/env bash
# The benchmarks, all from the product build (build-release/): the decimal type, the engine
# over generated sheets, the engine against another revision's (scripts/bench-engine.sh;
# PELLAN_ENGINE_BASE names the revision), the sheet editor's page in Chromium, and the real
# program in its WebKitGTK window under the rig. CI runs none of them.
#   bash scripts/bench.sh [decimal|engine|engine-versus|page|versus|soak|memory|evaluate|typing|startup|big|window ...]
#   (all when none is named; window is versus, soak and the four of the real window; versus
#   measures the program against a bare WebKitGTK window doing a keystroke's road,
#   pellan-bare-window; soak types into the product for ten minutes)
# The window's page is driven through the program's twin with the automation entry point,
# which the product lacks: it is built in build-bench/, with the product's optimization.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset product >/dev/null
cmake --build --preset product

wanted=("$@")
((${#wanted[@]})) || wanted=(decimal engine engine-versus page window)
window=()
for bench in "${wanted[@]}"; do
  case "$bench" in
    window) window+=(versus soak memory evaluate typing startup) ;;
    versus|soak|memory|evaluate|typing|startup|big) window+=("$bench") ;;
  esac
done
if ((${#window[@]})); then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLAN_SANITIZE=OFF -DBUILD_TESTING=ON \
    -DPELLAN_BENCHMARKS=ON >/dev/null
  cmake --build build-bench --target pellan-rig-app pellan-engine-time pellan-bare-window
fi

for bench in "${wanted[@]}"; do
  case "$bench" in
    decimal) build-release/bin/decimal_bench ;;
    engine) build-release/bin/engine_bench ;;
    engine-versus) bash scripts/bench-engine.sh ;;
    page)
      (cd app/ui && PELLAN_ASSET_REQUEST="$PWD/../../build-release/bin/pellan-asset-request" \
        npx vitest run --config tests/editor/benchmark.config.ts) ;;
    versus|soak|memory|evaluate|typing|startup|big|window) ;;
    *) echo "bench.sh: no benchmark called $bench (decimal, engine, engine-versus, page, versus, soak, memory, evaluate," \
         "typing, startup, big, window)" >&2
       exit 2 ;;
  esac
done
if ((${#window[@]})); then
  app/rig/rig.sh python3 app/rig/window_bench.py "${window[@]}" --soak-minutes "${PELLAN_SOAK_MINUTES:-10}" \
    --product "$PWD/build-release/bin/pellan" \
    --twin "$PWD/build-bench/bin/pellan-rig-app" --engine "$PWD/build-bench/bin/pellan-engine-time" \
    --bare "$PWD/build-bench/bin/pellan-bare-window"
fi
