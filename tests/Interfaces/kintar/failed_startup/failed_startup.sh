#!/usr/bin/env bash
# A program whose mutexes cannot be initialised (a preloaded shim fails
# pthread_mutex_init) loads the library: its start-up crashes with one report
# naming the failure and ends by SIGABRT; the crash path neither re-enters nor hangs.
# Usage: failed_startup.sh <libkintar.so> <kintar.h dir> [extra compiler and linker flags]
set -euo pipefail
lib=$1
include=$2
extra=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/kintar_startup_XXXXXX)
trap 'rm -rf "$work"' EXIT

cc -shared -fPIC -o "$work/failing_mutex.so" "$here/failing_mutex.c"
libdir=$(dirname "$lib")
# shellcheck disable=SC2086
cc -std=c99 $extra -I"$include" "$here/load_only.c" -o "$work/load_only" \
  -L"$libdir" -Wl,--no-as-needed -lkintar -Wl,-rpath,"$libdir"

set +e
ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0" LD_PRELOAD="$work/failing_mutex.so" \
  timeout -s KILL 120 "$work/load_only" >"$work/out" 2>&1
rc=$?
set -e
cat "$work/out"
fail() {
  echo "FAILED: $*"
  exit 1
}
[ "$rc" -ne 137 ] || fail "the start-up hung"
[ "$rc" -eq 134 ] || fail "expected the end by SIGABRT (exit 134), got $rc"
grep -q "main reached" "$work/out" && fail "the failed start-up went on to main"
grep -q "recursive_init_error\|Crash while reporting" "$work/out" && fail "the crash path re-entered"
[ "$(grep -c '^Crash at ' "$work/out")" -eq 1 ] || fail "expected exactly one crash report"
echo "one crash report, ended by SIGABRT"
