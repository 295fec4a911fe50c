#!/usr/bin/env bash
# Installs the built library into a temporary prefix, builds examples/kintar_demo.c
# and examples/velqor_query.cpp against it with pkg-config and every example with
# find_package(kintar), and runs them against their own test servers: the demo's
# session must go through and its rows must be in the server's database after the
# commit, the failed insert's not; each further example must show its outcome. The
# README's C++ snippet must be the one in examples/velqor_first_query.cpp.
# The pkg-config builds take the README's lines (pkg-config's libdir as run path):
# no program here is given a library path to start.
# Usage: install_example.sh <build dir> <source dir> [extra compiler and linker flags]
set -euo pipefail
build=$1
source=$2
extra=${3:-}
work=$(mktemp -d /tmp/kintar_example_XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH
# shellcheck source=../../../../scripts/testserver.sh
source "$source/scripts/testserver.sh"

cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name kintar.pc)")
libdir=$(pkg-config --variable=libdir kintar)
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror -pedantic $extra "$source/examples/kintar_demo.c" \
  $(pkg-config --cflags --libs kintar) -Wl,-rpath,$(pkg-config --variable=libdir kintar) -o "$work/with_pkgconfig"
# The C++ example: VELQOR.hpp through the same pkg-config flags.
# shellcheck disable=SC2046,SC2086
c++ -std=c++17 -Wall -Wextra -Werror -pedantic $extra "$source/examples/velqor_query.cpp" \
  $(pkg-config --cflags --libs kintar) -Wl,-rpath,$(pkg-config --variable=libdir kintar) \
  -o "$work/velqor_query_pkgconfig"
cmake -S "$source/examples" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Werror $extra" -DCMAKE_CXX_FLAGS="-Werror $extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" >/dev/null
cmake --build "$work/cmake" >/dev/null

expect() {
  if ! grep -qE -- "$1" "$work/out"; then
    echo "--- output lacks: $1"
    exit 1
  fi
}

run_demo() {
  local program=$1 database=$work/$2.db
  testserver_start --db "$database"
  echo "=== $program against port $TESTSERVER_PORT"
  local status=0
  KINTAR_PASSWORD=Test1234 "$program" "localhost:$TESTSERVER_PORT" TESTUSER \
    >"$work/out" 2>&1 || status=$?
  testserver_stop
  cat "$work/out"
  [ "$status" -eq 0 ] || { echo "--- exit status $status"; exit 1; }
  expect '^    connected$'
  expect '^    \| +1 \| bolt M6 +\| 0\.35 +\|$'
  expect '^    \| +4 \| spare key +\| NULL +\|$'
  expect '^    4 rows$'
  expect '^    ok, 3 rows affected; row statuses: 1 1 1$'
  expect '^    failed: code 301, SQLSTATE 23000$'
  expect '^    unique constraint'
  expect '^    committed$'
  expect '^    disconnected$'
  local rows
  rows=$(/usr/bin/python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT group_concat(id || name, \"|\") FROM (SELECT * FROM demo_parts ORDER BY id)").fetchone()[0])' "$database")
  [ "$rows" = "1bolt M6|2washer|3hinge, brass|4spare key" ] || { echo "--- committed rows: $rows"; exit 1; }
  local weights
  weights=$(/usr/bin/python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT group_concat(weight, \",\") FROM (SELECT weight FROM demo_weights ORDER BY rowid)").fetchone()[0])' "$database")
  [ "$weights" = "12,7,30" ] || { echo "--- committed weights: $weights"; exit 1; }
}

run_demo "$work/with_pkgconfig" pkgconfig
# The imported target carries the library's full path; the run path finds it.
# Against the same database: a second run finds the first one's tables.
run_demo "$work/cmake/kintar_demo" pkgconfig

# With a SECUDIR the logon's key derivation runs over the maker's crypto library, which
# libkintar.so finds beside itself in the installed tree (no search path given).
mkdir "$work/secudir"
testserver_start --db "$work/secudir.db"
status=0
SECUDIR=$work/secudir LD_DEBUG=files LD_DEBUG_OUTPUT=$work/ld KINTAR_PASSWORD=Test1234 \
  "$work/cmake/kintar_demo" "localhost:$TESTSERVER_PORT" TESTUSER >"$work/out" 2>&1 || status=$?
testserver_stop
[ "$status" -eq 0 ] || { cat "$work/out"; echo "--- exit status $status with SECUDIR"; exit 1; }
expect '^    committed$'
loaded=$(grep -ho 'file=[^ ]*libzyrcrypto\.so ' "$work"/ld.* | grep / | head -1 | sed 's/^file=//; s/ $//' || true)
[ -n "$loaded" ] && [ "$(realpath "$(dirname "$loaded")")" = "$(realpath "$libdir")" ] ||
  { echo "--- libzyrcrypto.so not loaded from $libdir (${loaded:-not loaded})"; exit 1; }

# The user store: the example writes an entry through the installed kintar_store.h
# and connects with KEY= alone; the password must not be readable in the store file.
mkdir -m 700 "$work/userstore"
testserver_start --db "$work/userstore.db"
status=0
QDX_USE_STORE_PATH=$work/userstore KINTAR_PASSWORD=Test1234 \
  "$work/cmake/kintar_user_store" "localhost:$TESTSERVER_PORT" TESTUSER STOREDEMO >"$work/out" 2>&1 || status=$?
testserver_stop
cat "$work/out"
[ "$status" -eq 0 ] || { echo "--- exit status $status of kintar_user_store"; exit 1; }
expect '^    written$'
expect '^Connecting with KEY=STOREDEMO;'
expect '^    connected as TESTUSER$'
! grep -q Test1234 "$work/userstore/VKST_QDX.DAT" || { echo "--- the password is stored in clear"; exit 1; }

# The further examples, each against a server of its own, twice against the
# same database (the second run finds the first one's tables); every run must
# end with 0, and the second one's output show the outcome.
run_example() {
  local name=$1
  shift
  for run in 1 2; do
    testserver_start --db "$work/$name.db" "${server_options[@]}"
    echo "=== $name against port $TESTSERVER_PORT, run $run"
    local status=0
    KINTAR_PASSWORD=Test1234 "$work/cmake/$name" "localhost:$TESTSERVER_PORT" TESTUSER "$@" \
      >"$work/out" 2>&1 || status=$?
    testserver_stop
    cat "$work/out"
    [ "$status" -eq 0 ] || { echo "--- exit status $status of $name, run $run"; exit 1; }
  done
}
server_options=()
run_example kintar_batch_loader
expect '^    some rows failed, the first because of:$'
expect '^    code 301: unique constraint'
expect '^    4 rows affected$'
expect '^    row 3 \(id 1, clamp\) failed: load it again once fixed$'
expect '^    1 of 5 rows failed$'
run_example kintar_lob_pieces
expect '^    the value holds 100000 bytes$'
expect '^    read in 25 pieces$'
expect '^    100000 bytes match$'
run_example kintar_data_at_execute
expect '^    the execute waits for data: '
expect "^    sending 'leave with the porter.'$"
expect '^    1 row inserted$'
run_example kintar_out_params
expect '^    40 \+ 2 = 42$'
expect "^    'twelve chars' has 12 characters$"
run_example kintar_prepared_query
expect '^  > ids from 5$'
expect '^    5 spring$'
expect '^    2 rows$'
expect '^    the columns are still bound: yes$'
expect '^    bound after the first execute: 6 rows$'
expect '^    after the next execute the name is bound: no$'
expect '^    bound again: 6 rows, the last rivet$'
# TLS with a CA of the test's own making: the server's certificate names localhost.
pki=$work/pki
mkdir "$pki"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj '/CN=Example CA' -keyout "$pki/ca.key" \
  -out "$pki/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -sha256 -subj '/CN=localhost' -keyout "$pki/server.key" -out "$pki/server.csr" \
  2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$pki/server.ext"
openssl x509 -req -sha256 -days 2 -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial \
  -extfile "$pki/server.ext" -out "$pki/server.pem" 2>/dev/null
server_options=(--tls-cert "$pki/server.pem" --tls-key "$pki/server.key")
run_example kintar_tls_connect "$pki/ca.pem"
expect '^    connected as TESTUSER over TLS$'

# The C++ example, built both ways, twice against one server: the second run
# drops the first one's table and gets the same rows.
testserver_start --db "$work/velqor.db"
run=0
for program in "$work/velqor_query_pkgconfig" "$work/cmake/velqor_query"; do
  run=$((run + 1))
  echo "=== $program against port $TESTSERVER_PORT"
  status=0
  KINTAR_PASSWORD=Test1234 "$program" "localhost:$TESTSERVER_PORT" TESTUSER \
    >"$work/out" 2>&1 || status=$?
  cat "$work/out"
  [ "$status" -eq 0 ] || { echo "--- exit status $status of $program"; exit 1; }
  if [ "$run" -eq 1 ]; then expect '^    no table of an earlier run$'; else expect '^    dropped the table of an earlier run$'; fi
  expect '^    connected$'
  expect "^    \(2, 'Grüße aus Köln'\): 1 row inserted$"
  expect "^    \(2, 'a second 2'\) refused:$"
  expect '^    code 301, SQLSTATE 23000: unique constraint'
  expect '^    \|  1 \| ask the porter +\|$'
  expect '^    \|  2 \| Grüße aus Köln +\|$'
  expect '^    3 rows$'
  expect '^    committed$'
  expect '^    disconnected$'
done
testserver_stop
rows=$(/usr/bin/python3 -c 'import sqlite3, sys
print(sqlite3.connect(sys.argv[1]).execute("SELECT group_concat(id || note, \"|\") FROM (SELECT * FROM velqor_query_notes ORDER BY id)").fetchone()[0])' "$work/velqor.db")
[ "$rows" = "1ask the porter|2Grüße aus Köln|3leave the key" ] || { echo "--- committed notes: $rows"; exit 1; }

# The README's C++ snippet is examples/velqor_first_query.cpp between its marks,
# word for word. Run with a query that fails it prints the error and ends with 1
# (no result set to read), with a fetch that fails as well; a good query reads
# every row.
readme_block=$(awk '/^## The C\+\+ interface$/ { section = 1 }
  section && copy && /^```$/ { exit }
  copy { print }
  section && /^```cpp$/ { copy = 1 }' "$source/README.md")
example_block=$(awk '/^\/\/ README snippet ends$/ { exit }
  copy { print }
  /^\/\/ README snippet begins$/ { copy = 1 }' "$source/examples/velqor_first_query.cpp")
if [ -z "$readme_block" ] || [ "$readme_block" != "$example_block" ]; then
  echo "--- the README's C++ snippet and examples/velqor_first_query.cpp differ:"
  diff <(echo "$readme_block") <(echo "$example_block") || true
  exit 1
fi
first_query() {
  local expected=$1 sql=$2 status=0
  echo "=== velqor_first_query '$sql' against port $TESTSERVER_PORT"
  KINTAR_PASSWORD=Test1234 "$work/cmake/velqor_first_query" "localhost:$TESTSERVER_PORT" TESTUSER "$sql" \
    >"$work/out" 2>&1 || status=$?
  cat "$work/out"
  [ "$status" -eq "$expected" ] || { echo "--- exit status $status, not $expected"; exit 1; }
}
rows="WITH RECURSIVE r(i) AS (SELECT 1 FROM DUMMY UNION ALL SELECT i + 1 FROM r WHERE i < 200) SELECT i FROM r"
testserver_start
first_query 1 "SELECT id, note FROM no_such_notes"
expect '^259 42S02: invalid table name'
first_query 0 "$rows"
expect '^all rows read$'
testserver_stop
# 200 rows take more than the execute's first chunk: the fetch of the next one fails.
testserver_start --fault 'error at=FETCHNEXT code=1234 sqlstate=HY001 text="fetch refused"'
first_query 1 "$rows"
expect '^1234 HY001: fetch refused$'
testserver_stop

# Without a password the demo explains its arguments instead of trying a connect.
status=0
env -u KINTAR_PASSWORD "$work/with_pkgconfig" localhost:1 TESTUSER >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] || { cat "$work/out"; echo "--- exit status $status without a password"; exit 1; }
expect 'KINTAR_PASSWORD'
