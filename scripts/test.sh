#!/usr/bin/env bash
# Installs what is missing, builds the tests' sanitizer build (build/) and the product
# (build-release/), fuzzes the engine for a minute, checks the product program as a user
# meets it, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset test >/dev/null
cmake --build --preset test
cmake --preset product >/dev/null
cmake --build --preset product
# The product with clang too, so the code keeps compiling on both compilers.
cmake --preset product -B build-release-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-release-clang --target pellan

# At -O0 the linker meets other symbols than in the optimized builds: linking one test
# program that needs both update libraries keeps their link order honest, without a whole
# Debug build.
cmake --preset debug >/dev/null
cmake --build --preset debug --target update_check_test

# The engine's fuzz target in a clang build of its own: a minute from its seed corpus, each
# seed run once first; new inputs and any crashing one stay in build-fuzz/.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build-fuzz/corpus build-fuzz/artifacts
build-fuzz/bin/evaluate_fuzz -max_total_time=60 -timeout=1 -max_len=4096 -dict=engine/fuzz/pellan.dict \
  -artifact_prefix=build-fuzz/artifacts/ build-fuzz/corpus engine/fuzz/corpus 2>build-fuzz/fuzz.log \
  || { tail -n 40 build-fuzz/fuzz.log; exit 1; }
tail -n 1 build-fuzz/fuzz.log

# The product program under a virtual display with fresh XDG folders, worked with real keys.
bash app/rig/rig.sh python3 app/src/desktop/rig/product_check.py build-release/bin/pellan
# And with the damaged settings.json and state.json a sync conflict or an editor leaves.
bash app/rig/rig.sh python3 app/src/desktop/rig/damaged_files_rig_test.py --product build-release/bin/pellan

# Last, so the run ends with the test runner's own summary.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"
