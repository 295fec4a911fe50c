#!/usr/bin/env bash
# Client CPU per row of libpq (PostgreSQL's client) beside the call
# interface's, on the same 1,000,000 rows (INT, VARCHAR(20), DECIMAL(15,2),
# TIMESTAMP, made from the row number as the bench peer makes them), and
# optionally the instructions per row of both under callgrind.
#
# It sets up a private PostgreSQL cluster in a temporary directory on a
# loopback port, loads the rows and runs, each libpq form beside ours:
#  - fetch: libpq in single-row mode and through a cursor fetched 100 rows at
#    a time, both with text and with binary results, beside bench_kintar_fetch
#    in row sets of 1 and 100 and the hand-written decoder of the peer's rows;
#  - prepared INSERT of the same rows: PQexecPrepared row by row, pipeline
#    mode with a sync every 1,000 rows and COPY FROM STDIN, beside
#    bench_kintar_insert (one row per execute and batches of 1,000) and
#    bench_velqor_itab_insert (the table writer in chunks of 1,000 and 10,000
#    rows beside the prepared batch insert);
#  - a prepared point query, one row of 20 columns (ten INT, ten
#    VARCHAR(20)) per execute: PQexecPrepared beside bench_kintar_point;
#  - a 256 MB large object written with lo_write and read with lo_read in
#    pieces of 64 KB and 1 MB, beside bench_kintar_lob (kintar_send_param_data
#    and kintar_get_data in the same pieces);
#  - one 20 MiB value per prepared INSERT: a binary bytea parameter with
#    PQexecPrepared, beside bench_kintar_text (an NVARCHAR parameter of
#    seven-bit text, of UTF-8 text of 2- to 4-byte characters, and of the same
#    characters in UTF-16 on a CHARSET=UCS2 connection).
# Then it stops the cluster (and the peer).
#
# How to read it. Every figure is the client's CPU time (user + system) per
# row of the measured section; libpq's is its whole process, the server runs
# in other processes. Ours runs against the bench peer, by default in a
# process of its own (qesa-bench-peer), and counts its whole process too;
# QESA_PEER=thread puts the peer into the benchmark's process and counts the
# client thread only (cheaper: the client's other threads and the cost of
# sharing the machine with the peer's threads drop out). Absolute times on a
# shared machine move by 2x from run to run: compare the lines of one run,
# and with QESA_CALLGRIND=1 the instruction counts, which do not move. The
# counts are those of the measuring thread in the measured sections only (the
# forms run on QESA_CALLGRIND_ROWS rows, 43,800 by default: two of the peer's
# replies; LOBs on QESA_CALLGRIND_LOB_MB, 16); they leave out the time spent
# in the kernel, which the times include.
#  - Fetch row set 1 compares with libpq's single-row mode (a result per
#    row); row set 100 with the cursor's FETCH 100 and with the decoder
#    floor. Libpq binary is the anchor: libpq text parses every number from
#    text, which our wire form never needs. The binary form converts NUMERIC
#    and TIMESTAMP into text by hand, as our client converts DECIMAL and
#    LONGDATE; our peer serves rows encoded once and does no work per row,
#    while PostgreSQL streams them from a table (not counted either way). A
#    row set of 100 is the application's batch: our client fetches about
#    21,900 rows per reply from the peer, libpq's cursor 100 per round trip.
#    BM_FetchFloorText writes the timestamps as text as the binding asks;
#    BM_FetchFloor writes them into records (the cheaper, record binding).
#  - Single-row INSERT compares with PQexecPrepared: one round trip per row
#    on both sides. Not like for like: libpq sends the four texts as given and
#    the server parses them; our client parses them into the typed wire
#    values (INTEGER, CESU-8 text, decimal128, LONGDATE), work libpq leaves
#    to the server, and our application binds its four buffers anew for every
#    row. Batches of 1,000 compare with pipeline mode (one sync per 1,000
#    rows); the table writer with COPY, which builds text lines, while the
#    table writer ships binary rows.
#  - LOBs: libpq's large objects live on the server and every piece is one
#    round trip; ours go as data at execute and are read in the pieces asked
#    for. MB/s and the multiple of memcpy's CPU for the same bytes.
#  - Large text values: libpq's binary bytea is the floor (the bytes go as
#    they are); ours checks the text and converts UTF-8 and UTF-16 into the
#    wire's CESU-8. Nanoseconds (and instructions) per byte of the
#    application's value.
#
# Settings: QESA_BUILD_DIR (release build with the benchmarks, relative to the
# checkout or absolute; build/bench), QESA_JOBS (build jobs, 4), QESA_PEER
# (process or thread), QESA_COMPARE=rows, lob or text (only that part),
# QESA_CALLGRIND=1 (instruction counts too; the text values of
# QESA_CALLGRIND_TEXT_MB, 20). A benchmark that fails, skips
# with an error or is missing ends the script with an error.
# Not part of CI. Usage: bench/compare_libpq.sh [port]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PORT=${1:-${QESA_PG_PORT:-55432}}
BUILD=${QESA_BUILD_DIR:-build/bench}
case $BUILD in
  /*) ;;
  *) BUILD=$ROOT/$BUILD ;;
esac
COMPARE=${QESA_COMPARE:-all}
PEER=${QESA_PEER:-process}
JOBS=${QESA_JOBS:-4}
CALLGRIND=${QESA_CALLGRIND:-0}
CALLGRIND_ROWS=${QESA_CALLGRIND_ROWS:-43800}
CALLGRIND_LOB_MB=${QESA_CALLGRIND_LOB_MB:-16}
CALLGRIND_TEXT_MB=${QESA_CALLGRIND_TEXT_MB:-20}
case $COMPARE in
  all | rows | lob | text) ;;
  *)
    echo "QESA_COMPARE must be all, rows, lob or text, not $COMPARE" >&2
    exit 2
    ;;
esac
case $PEER in
  process | thread) ;;
  *)
    echo "QESA_PEER must be process or thread, not $PEER" >&2
    exit 2
    ;;
esac

bash scripts/install-deps.sh
PGBIN=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)

WORK=$(mktemp -d /tmp/qesa-libpq.XXXXXX)
chmod 755 "$WORK"
# The server refuses to run as root: it runs as the package's postgres user then.
AS=()
if [ "$(id -u)" -eq 0 ]; then
  AS=(runuser -u postgres --)
  chown postgres "$WORK"
fi
PEER_PID=
stop() {
  if [ -n "$PEER_PID" ]; then
    kill "$PEER_PID" 2>/dev/null || true
    wait "$PEER_PID" 2>/dev/null || true
  fi
  "${AS[@]}" "$PGBIN/pg_ctl" -D "$WORK/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap stop EXIT

fail() {
  echo "compare_libpq: $*" >&2
  exit 1
}

# Always asks the build for the targets: a binary left from older sources
# would be compared in silence (the build is a no-op when they are current).
build() {
  [ -f "$BUILD/build.ninja" ] ||
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQESA_BENCH=ON -DQESA_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j "$JOBS" --target "$@"
  for target in "$@"; do [ -x "$BUILD/bench/$target" ] || fail "no $BUILD/bench/$target after the build"; done
}

# Runs a benchmark program and prints its result lines; fails on a crash, an
# error a benchmark skipped with, or no result at all.
bench() {
  local exe=$BUILD/bench/$1
  shift
  [ -x "$exe" ] || fail "no $exe"
  local out
  if ! out=$("$exe" "$@" 2>&1); then
    printf '%s\n' "$out" >&2
    fail "$exe $* failed"
  fi
  if grep -q "ERROR OCCURRED" <<<"$out"; then
    printf '%s\n' "$out" >&2
    fail "$exe $*: a benchmark failed"
  fi
  grep -E "^BM_" <<<"$out" || fail "$exe $* printed no result"
}

# Runs a command under callgrind with collection only in the counted sections
# and prints the instructions per row (per byte, per execute) of each dumped section.
counts() {
  local name=$1
  shift
  local dir=$WORK/callgrind.$name
  mkdir -p "$dir"
  if ! valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$dir/out.%p" "$@" >"$dir/log" 2>&1; then
    cat "$dir/log" >&2
    fail "callgrind run of $* failed"
  fi
  # A benchmark dumps once per run of its function: the sums of one name give its rate.
  cat "$dir"/out.* | awk '
    /^desc: Trigger: Client Request: / { sub(/^desc: Trigger: Client Request: /, ""); what = $0; next }
    /^totals:/ {
      if (what != "" && match(what, / (rows|bytes|executes)=[0-9]+$/)) {
        key = substr(what, 1, RSTART - 1); split(substr(what, RSTART + 1), unit, "=")
        if (!(key in total)) order[++n] = key
        total[key] += $2; count[key] += unit[2]; per[key] = substr(unit[1], 1, length(unit[1]) - 1)
      }
      what = ""
    }
    END {
      if (n == 0) { print "no counted section" > "/dev/stderr"; exit 1 }
      for (i = 1; i <= n; ++i) {
        key = order[i]
        printf "  %-60s %10." (per[key] == "byte" ? 3 : 1) "f instructions per %s (%d %ss)\n", key, total[key] / count[key], per[key], count[key], per[key]
      }
    }' || fail "no instruction counts from $*"
}

build qesa-bench-peer bench_kintar_fetch bench_kintar_insert bench_kintar_point bench_velqor_itab_insert bench_kintar_lob bench_kintar_text

if [ "$PEER" = process ]; then
  "$BUILD/bench/qesa-bench-peer" >"$WORK/peer.address" &
  PEER_PID=$!
  for _ in $(seq 100); do
    [ -s "$WORK/peer.address" ] && break
    kill -0 "$PEER_PID" 2>/dev/null || fail "qesa-bench-peer did not start"
    sleep 0.1
  done
  QESA_BENCH_PEER=$(head -1 "$WORK/peer.address")
  [ -n "$QESA_BENCH_PEER" ] || fail "qesa-bench-peer printed no address"
  export QESA_BENCH_PEER
  echo "Our side: the bench peer in its own process at $QESA_BENCH_PEER, the client's whole process counted"
else
  unset QESA_BENCH_PEER
  echo "Our side: the bench peer in the benchmark's process, the client thread counted"
fi

"${AS[@]}" "$PGBIN/initdb" -D "$WORK/data" -U bench --auth=trust >/dev/null
"${AS[@]}" "$PGBIN/pg_ctl" -D "$WORK/data" -l "$WORK/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $PORT -k $WORK -c fsync=off -c shared_buffers=256MB" start >/dev/null
CONNINFO="host=127.0.0.1 port=$PORT user=bench dbname=postgres"

compile() {
  cc -O2 -o "$WORK/$1" "bench/libpq/$1.c" $(pkg-config --cflags --libs libpq)
}

if [ "$COMPARE" = all ] || [ "$COMPARE" = rows ]; then
  echo "Loading 1,000,000 rows into a private PostgreSQL on 127.0.0.1:$PORT"
  "$PGBIN/psql" -q -v ON_ERROR_STOP=1 "$CONNINFO" <<'SQL'
CREATE TABLE bench (id INT, name VARCHAR(20), amount NUMERIC(15,2), created TIMESTAMP);
INSERT INTO bench
SELECT CASE WHEN r % 10 = 0 THEN NULL ELSE r * 7 - 3500000 END,
       substr(repeat('abcdefghijklmnopqrstuvwxyz', 2), (r % 26)::int + 1, 5 + (r % 16)::int),
       (CASE WHEN r % 3 = 1 THEN -1 ELSE 1 END) * ((r * 7919 + 12345) % 1000000000000000) / 100.0,
       TIMESTAMP '2020-01-01' + r * INTERVAL '1 second' + (r % 10000000) / 10 * INTERVAL '1 microsecond'
FROM generate_series(0::bigint, 999999) AS r;
VACUUM ANALYZE bench;
SQL
  compile libpq_fetch
  compile libpq_insert
  compile libpq_point

  FETCH_FILTER='BM_KintarFetch(Numbers)?OverLoopback/(1|100)/|BM_FetchFloor'
  echo "== Fetch of 1,000,000 rows"
  "$WORK/libpq_fetch" "$CONNINFO"
  echo "Ours (bench_kintar_fetch: row sets of 1 and 100, and the hand-written decoder of the same row bytes):"
  bench bench_kintar_fetch --benchmark_filter="$FETCH_FILTER"

  echo "== Prepared INSERT of the same rows"
  "$WORK/libpq_insert" "$CONNINFO"
  echo "Ours (bench_kintar_insert: one row per execute, and batches of 1,000):"
  bench bench_kintar_insert
  echo "Ours (bench_velqor_itab_insert: the table writer, chunks of 1,000 and 10,000 rows, and the prepared batch insert):"
  bench bench_velqor_itab_insert
  echo "== A prepared point query of 20 columns, one row per execute"
  "$WORK/libpq_point" "$CONNINFO"
  echo "Ours (bench_kintar_point: bound columns, the ID bound anew per execute):"
  bench bench_kintar_point

  if [ "$CALLGRIND" = 1 ]; then
    echo "== Instructions under callgrind (first $CALLGRIND_ROWS rows of each form)"
    "$PGBIN/psql" -q -v ON_ERROR_STOP=1 "$CONNINFO" -c "DROP TABLE bench_insert"
    QESA_BENCH_ROWS=$CALLGRIND_ROWS counts libpq_fetch "$WORK/libpq_fetch" "$CONNINFO"
    QESA_BENCH_ROWS=$CALLGRIND_ROWS counts fetch "$BUILD/bench/bench_kintar_fetch" --benchmark_filter="$FETCH_FILTER"
    # One round trip per row makes the single-row forms slow under callgrind: a tenth of the rows.
    QESA_BENCH_ROWS=$((CALLGRIND_ROWS / 10)) counts libpq_insert "$WORK/libpq_insert" "$CONNINFO"
    QESA_BENCH_ROWS=$((CALLGRIND_ROWS / 10)) counts insert "$BUILD/bench/bench_kintar_insert" \
      --benchmark_filter='Loopback/1/'
    QESA_BENCH_ROWS=$CALLGRIND_ROWS counts batches "$BUILD/bench/bench_kintar_insert" --benchmark_filter='Loopback/1000/'
    QESA_BENCH_ROWS=$((CALLGRIND_ROWS / 10)) counts libpq_point "$WORK/libpq_point" "$CONNINFO"
    counts point "$BUILD/bench/bench_kintar_point"
  fi
fi

if [ "$COMPARE" = all ] || [ "$COMPARE" = lob ]; then
  compile libpq_lob
  echo "== A 256 MB large object, lo_write and lo_read"
  "$WORK/libpq_lob" "$CONNINFO"
  echo "Ours (bench_kintar_lob, a 256 MB BLOB):"
  bench bench_kintar_lob
  if [ "$CALLGRIND" = 1 ]; then
    echo "== Instructions under callgrind (a $CALLGRIND_LOB_MB MB object)"
    QESA_BENCH_LOB_MB=$CALLGRIND_LOB_MB counts libpq_lob "$WORK/libpq_lob" "$CONNINFO"
    QESA_BENCH_LOB_MB=$CALLGRIND_LOB_MB counts lob "$BUILD/bench/bench_kintar_lob"
  fi
fi

if [ "$COMPARE" = all ] || [ "$COMPARE" = text ]; then
  compile libpq_bytea
  echo "== One 20 MiB value per prepared INSERT"
  "$WORK/libpq_bytea" "$CONNINFO"
  echo "Ours (bench_kintar_text, an NVARCHAR parameter):"
  bench bench_kintar_text
  if [ "$CALLGRIND" = 1 ]; then
    echo "== Instructions under callgrind (values of $CALLGRIND_TEXT_MB MiB)"
    QESA_BENCH_TEXT_MB=$CALLGRIND_TEXT_MB counts libpq_bytea "$WORK/libpq_bytea" "$CONNINFO"
    QESA_BENCH_TEXT_MB=$CALLGRIND_TEXT_MB counts text "$BUILD/bench/bench_kintar_text"
  fi
fi
