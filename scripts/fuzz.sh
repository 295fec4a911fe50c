#!/usr/bin/env bash
# Builds the libFuzzer targets with clang. "smoke" runs each briefly on its seed
# corpus (CI); "run SECONDS" fuzzes each for that long.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-smoke}
secs=${2:-600}
BUILD=${QESA_FUZZ_BUILD_DIR:-build/fuzz}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQESA_FUZZ=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
targets=$(for f in fuzz/fuzz_*.cpp; do basename "$f" .cpp; done)
# Only the fuzz targets and the layers under them, not the whole tree.
cmake --build "$BUILD" --target $targets
for exe in "$BUILD"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  corpus=fuzz/corpus/${name#fuzz_}
  mkdir -p "$BUILD/corpus/$name"
  if [ "$mode" = smoke ]; then
    log="$BUILD/$name.log"
    rc=0
    "$exe" -max_total_time=5 -runs=200000 "$BUILD/corpus/$name" $( [ -d "$corpus" ] && echo "$corpus" ) >"$log" 2>&1 || rc=$?
    if [ "$rc" -ne 0 ]; then
      cat "$log"
      echo "$name: FAILED (exit $rc)"
      exit "$rc"
    fi
    echo "$name: $(grep -E '^Done [0-9]+ runs' "$log" || echo done)"
  else
    "$exe" -max_total_time="$secs" "$BUILD/corpus/$name" $( [ -d "$corpus" ] && echo "$corpus" )
  fi
done
