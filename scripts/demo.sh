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

# The project's QESA test server, the peer every network test talks to: start it
# on two free loopback ports, show where it listens, stop it.
cd testserver
coproc SERVER { exec /usr/bin/python3 -m qesa_testserver --port 0 --ports 2 --stdin-watch; }
read -r line <&"${SERVER[0]}"
echo "test server: $line"
# Closing its standard input ends it (the way the test fixture stops it too).
eval "exec ${SERVER[1]}>&-"
wait "$SERVER_PID" 2>/dev/null || true
