#!/usr/bin/env bash
# The benchmarks, all from the product build (build-release/): the decimal type, the engine
# over generated sheets, and the sheet editor's page in Chromium. CI runs none of them.
#   bash scripts/bench.sh [decimal|engine|page ...]   (all three when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset product >/dev/null
cmake --build --preset product

wanted=("$@")
((${#wanted[@]})) || wanted=(decimal engine page)
for bench in "${wanted[@]}"; do
  case "$bench" in
    decimal) build-release/bin/decimal_bench ;;
    engine) build-release/bin/engine_bench ;;
    page)
      (cd app/ui && PELLAN_ASSET_REQUEST="$PWD/../../build-release/bin/pellan-asset-request" \
        npx vitest run --config tests/editor/benchmark.config.ts) ;;
    *) echo "bench.sh: no benchmark called $bench (decimal, engine, page)" >&2; exit 2 ;;
  esac
done
