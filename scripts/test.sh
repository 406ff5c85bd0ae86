#!/usr/bin/env bash
# Installs what is missing, builds everything, fuzzes the engine for a minute and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build

# The engine's fuzz target in a clang build of its own: a minute from its seed corpus, each
# seed run once first; new inputs and any crashing one stay in build-fuzz/.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPELLAN_FUZZ=ON -DPELLAN_BENCHMARKS=OFF
cmake --build build-fuzz --target evaluate_fuzz
mkdir -p build-fuzz/corpus build-fuzz/artifacts
build-fuzz/bin/evaluate_fuzz -max_total_time=60 -timeout=1 -max_len=4096 -dict=engine/fuzz/pellan.dict \
  -artifact_prefix=build-fuzz/artifacts/ build-fuzz/corpus engine/fuzz/corpus 2>build-fuzz/fuzz.log \
  || { tail -n 40 build-fuzz/fuzz.log; exit 1; }
tail -n 1 build-fuzz/fuzz.log

# Last, so the run ends with the test runner's own summary.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
