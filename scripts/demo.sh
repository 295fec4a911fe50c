#!/usr/bin/env bash
# Installs what is needed, builds the library in release form and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${QESA_BUILD_DIR:-build/release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQESA_TESTS=OFF
cmake --build "$BUILD"
echo "built: $BUILD/src/Interfaces/kintar/libkintar.so"
nm -D --defined-only "$BUILD/src/Interfaces/kintar/libkintar.so" | wc -l | xargs echo "exported symbols:"
