#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (not part of CI); QESA_JOBS
# limits the build's jobs (4). A benchmark that crashes ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${QESA_BUILD_DIR:-build/bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQESA_BENCH=ON -DQESA_TESTS=OFF
cmake --build "$BUILD" -j "${QESA_JOBS:-4}"
for exe in "$BUILD"/bench/bench_*; do
  [ -x "$exe" ] && "$exe" "$@"
done
