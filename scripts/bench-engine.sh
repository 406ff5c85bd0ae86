#!/usr/bin/env bash
# The engine side by side with the engine of another revision, both built as the product is
# (Release, no sanitizers): first that both give the same replies byte for byte (the
# cheatsheet, generated sheets under several settings, megabyte lines, the fuzz corpus and the
# inputs of the last fuzz run in build-fuzz/corpus), then from one run the ratios of their
# times (engine_bench at 10,000 lines with the JSON reply, pellan-eval over a realistic
# 10,000-line sheet less its start-up), each one's growth to 100,000 lines, and the memory a
# megabyte line takes. The other revision is built outside the repository, in $TMPDIR.
#   bash scripts/bench-engine.sh [REVISION]
# The revision defaults to PELLAN_ENGINE_BASE, else the engine before its token stream and
# node arena (438e17a).
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:-${PELLAN_ENGINE_BASE:-438e17a}}
commit=$(git rev-parse --short=12 "$revision^{commit}")

cmake --preset product >/dev/null
cmake --build --preset product --target pellan-eval engine_bench replay_fuzz >/dev/null

# Only the engine and the build files of that revision; the replay tool is today's, as older
# revisions lack it, and reads the engine through its public header alone.
base=${TMPDIR:-/tmp}/pellan-engine-$commit
if [[ ! -f $base/build/build.ninja ]]; then
  rm -rf "$base"
  mkdir -p "$base/src"
  git archive "$commit" CMakeLists.txt cmake engine | tar -x -C "$base/src"
  if [[ ! -f $base/src/engine/replay_fuzz.cpp ]]; then
    cp engine/replay_fuzz.cpp engine/fuzz_input.h "$base/src/engine/"
    printf '%s\n' 'add_executable(replay_fuzz replay_fuzz.cpp)' \
      'target_link_libraries(replay_fuzz PRIVATE pellan_engine)' >>"$base/src/engine/CMakeLists.txt"
  fi
  cmake -S "$base/src" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLAN_SANITIZE=OFF \
    -DBUILD_TESTING=OFF -DPELLAN_BENCHMARKS=ON >/dev/null
fi
cmake --build "$base/build" --target pellan-eval engine_bench replay_fuzz >/dev/null

echo "Base: $commit ($base); current: this worktree's build-release/"
python3 scripts/engine_versus.py same "$base/build/bin" build-release/bin engine/fuzz/corpus build-fuzz/corpus
python3 scripts/engine_versus.py bench "$base/build/bin" build-release/bin
