#!/usr/bin/env bash
# The crash trial: builds the product, then under the rig the real program saves a sheet of
# a few hundred lines again and again, typed with real keys, while it is killed with
# SIGKILL at random moments; afterwards every sheet file must hold one whole text the
# editor had. Not a CI test: run it by hand and read the figures it prints.
#   bash scripts/crash-trial.sh [trials]     (100 by default; CRASH_TRIAL_SEED picks the moments)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset product >/dev/null
cmake --build --preset product --target pellan -- -j4
export RIG_ARTIFACTS=${RIG_ARTIFACTS:-$PWD/build-release/crash-trial}
exec app/rig/rig.sh python3 scripts/crash_trial.py "$PWD/build-release/bin/pellan" "${1:-100}"
