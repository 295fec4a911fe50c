#!/usr/bin/env bash
# The first thing to run: installs what is needed, builds libkintar.so in release
# form, installs it into a local prefix, builds the example program
# (examples/kintar_demo.c) against the installed files and runs it against the
# project's test server. Last, it builds and runs a small program of its own with
# exactly the lines it then prints for building one's own program.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/testserver.sh

BUILD=${QESA_BUILD_DIR:-build/release}
PREFIX=$BUILD/install
LOG=$BUILD/demo.log

step() { printf '%-58s' "$1"; }
# Runs a command with its output in the log; on failure shows the log's end.
quietly() {
  if ! "$@" >>"$LOG" 2>&1; then
    echo "failed"
    echo
    tail -n 30 "$LOG"
    echo
    echo "(whole log: $LOG)"
    exit 1
  fi
}

echo "QESA client library demo"
echo
step "Debian packages (scripts/install-deps.sh)"
mkdir -p "$BUILD"
: >"$LOG"
quietly bash scripts/install-deps.sh
echo "ok"

# The build takes minutes: on a terminal its line shows how far it is
# (ninja's [done/all] steps) while it runs; then "ok".
build_with_progress() {
  local title=$1 pid shown="" now
  cmake --build "$BUILD" >>"$LOG" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ -t 1 ]; then
      now=$(grep -o '^\[[0-9]*/[0-9]*\]' "$LOG" | tail -n 1 || true)
      if [ -n "$now" ] && [ "$now" != "$shown" ]; then
        printf '\r%-58s%-14s' "$title" "$now"
        shown=$now
      fi
    fi
    sleep 1
  done
  [ -z "$shown" ] || printf '\r%-58s%-14s\r%-58s' "$title" "" "$title"
  if ! wait "$pid"; then
    echo "failed"
    echo
    tail -n 30 "$LOG"
    echo
    echo "(whole log: $LOG)"
    exit 1
  fi
}

title="Building libkintar.so (release, $BUILD)"
step "$title"
quietly cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQESA_TESTS=OFF
build_with_progress "$title"
echo "ok"

step "Installing into $PREFIX"
quietly cmake --install "$BUILD" --prefix "$PREFIX"
echo "ok"

# The way any C program builds against the library: pkg-config finds the
# header and the library (find_package(kintar) works as well, see examples/).
pc_dir=$(cd "$(dirname "$(find "$PREFIX" -name kintar.pc)")" && pwd)
export PKG_CONFIG_PATH=$pc_dir
libdir=$(pkg-config --variable=libdir kintar)
step "Building examples/kintar_demo.c with pkg-config"
# shellcheck disable=SC2046
quietly cc -std=c99 -Wall -O2 examples/kintar_demo.c $(pkg-config --cflags --libs kintar) \
  -Wl,-rpath,"$libdir" -o "$BUILD/kintar_demo"
echo "ok"

step "Starting the test server (testserver/, SQLite)"
testserver_start 2>>"$LOG"
echo "port $TESTSERVER_PORT"

# TESTUSER is the test server's built-in demo user (testserver/README.md).
echo
echo "\$ KINTAR_PASSWORD=... $BUILD/kintar_demo localhost:$TESTSERVER_PORT TESTUSER"
echo
status=0
KINTAR_PASSWORD=Test1234 "$BUILD/kintar_demo" "localhost:$TESTSERVER_PORT" TESTUSER || status=$?
echo

testserver_stop
echo "Test server stopped (its temporary database with it)."
echo

# The lines shown for a program of one's own, run as shown on a small one: a
# program that builds but does not start (its library not found) fails the demo.
# The run path from pkg-config's libdir lets it start from any folder as it is.
cat >"$BUILD/my_program.c" <<'PROGRAM'
#include <kintar.h>
#include <stdio.h>

int main(void) {
  if (kintar_init("my_program") != 1) return 1;
  printf("%s\n", kintar_get_library_version());
  kintar_fini();
  return 0;
}
PROGRAM
own_program="export PKG_CONFIG_PATH=$pc_dir
cc my_program.c \$(pkg-config --cflags --libs kintar) -Wl,-rpath,\$(pkg-config --variable=libdir kintar) -o my_program
./my_program"
step "Building and running $BUILD/my_program.c"
quietly env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH bash -euc "cd \"\$1\"
$own_program" own_program "$BUILD"
echo "ok"
echo

echo "The program: examples/kintar_demo.c. Installed under $PREFIX:"
echo "  include/kintar.h, lib/libkintar.so, lib/pkgconfig/kintar.pc, lib/cmake/kintar/"
echo "Build your own program against it ($BUILD/my_program.c was built and run so, in $BUILD):"
while IFS= read -r line; do echo "  $line"; done <<<"$own_program"
exit "$status"
