#!/usr/bin/env bash
# The benchmarks, all from the product build (build-release/): the decimal type, the engine
# over generated sheets, the engine against another revision's (scripts/bench-engine.sh;
# PELLAN_ENGINE_BASE names the revision), and the sheet editor's page in Chromium. CI runs
# none of them.
#   bash scripts/bench.sh [decimal|engine|engine-versus|page ...]   (all when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset product >/dev/null
cmake --build --preset product

wanted=("$@")
((${#wanted[@]})) || wanted=(decimal engine engine-versus page)
for bench in "${wanted[@]}"; do
  case "$bench" in
    decimal) build-release/bin/decimal_bench ;;
    engine) build-release/bin/engine_bench ;;
    engine-versus) bash scripts/bench-engine.sh ;;
    page)
      (cd app/ui && PELLAN_ASSET_REQUEST="$PWD/../../build-release/bin/pellan-asset-request" \
        npx vitest run --config tests/editor/benchmark.config.ts) ;;
    *) echo "bench.sh: no benchmark called $bench (decimal, engine, engine-versus, page)" >&2; exit 2 ;;
  esac
done
