#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer + UndefinedBehaviorSanitizer
# (optimised, with debug info) and runs every test. A sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The install script brought every outside peer: a test that finds one missing fails, it does not skip.
export QESA_REQUIRE_PEERS=1

# Formatting: every tracked source file as the root .clang-format has it.
git ls-files -z -- 'src/*.cpp' 'src/*.hpp' 'src/*.h' 'src/*.c' 'tests/*.cpp' 'tests/*.hpp' 'tests/*.h' 'tests/*.c' \
  'bench/*.cpp' 'bench/*.hpp' 'bench/*.h' 'bench/*.c' 'fuzz/*.cpp' 'fuzz/*.hpp' 'fuzz/*.h' 'fuzz/*.c' |
  while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done |
  xargs -0 -r clang-format-14 --dry-run -Werror

BUILD=${QESA_BUILD_DIR:-build/asan}
# -g1: line tables are all the sanitizer reports need, at a fraction of the build time.
# Test sources at -O0: most of the build is instrumented test code, whose speed matters little
# (the libraries under test keep -O2).
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQESA_SANITIZE=ON -DQESA_TEST_OPT_LEVEL=-O0 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build "$BUILD"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:halt_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
ctest --test-dir "$BUILD" -j"$(nproc)" --output-on-failure --timeout 600
