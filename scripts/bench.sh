#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (not part of CI).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${QESA_BUILD_DIR:-build/bench}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQESA_BENCH=ON -DQESA_TESTS=OFF
cmake --build "$BUILD"
for exe in "$BUILD"/bench/bench_*; do
  [ -x "$exe" ] && "$exe" "$@"
done
