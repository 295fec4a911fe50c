#!/usr/bin/env bash
# Client CPU per row of libpq beside the call interface's, on the same
# 1,000,000 rows (INT, VARCHAR(20), DECIMAL(15,2), TIMESTAMP, made from the
# row number as the bench peer makes them). Sets up a private PostgreSQL
# cluster in a temporary directory on a loopback port, loads the rows, runs
# libpq in single-row mode and with a cursor fetched 100 rows at a time, then
# bench_kintar_fetch (row sets of 1 and 100); then the prepared INSERT of the
# same rows: libpq's PQexecPrepared row by row, in pipeline mode and COPY FROM
# STDIN, then bench_kintar_insert (batches of 1,000) and
# bench_velqor_itab_insert (the table writer in chunks of 1,000 and 10,000
# rows beside the prepared batch insert); then a 256 MB large object written
# with lo_write and read with lo_read in pieces of 64 KB and 1 MB, beside
# bench_kintar_lob (the same sizes through kintar_send_param_data and
# kintar_get_data); and stops the cluster. QESA_COMPARE=rows or lob runs only
# that half.
# Not part of CI. Usage: bench/compare_libpq.sh [port]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
PORT=${1:-${QESA_PG_PORT:-55432}}
BUILD=${QESA_BUILD_DIR:-build/bench}
COMPARE=${QESA_COMPARE:-all}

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
stop() {
  "${AS[@]}" "$PGBIN/pg_ctl" -D "$WORK/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap stop EXIT

"${AS[@]}" "$PGBIN/initdb" -D "$WORK/data" -U bench --auth=trust >/dev/null
"${AS[@]}" "$PGBIN/pg_ctl" -D "$WORK/data" -l "$WORK/server.log" -w \
  -o "-c listen_addresses=127.0.0.1 -p $PORT -k $WORK -c fsync=off -c shared_buffers=256MB" start >/dev/null
CONNINFO="host=127.0.0.1 port=$PORT user=bench dbname=postgres"

build() {
  local missing=()
  for target in "$@"; do [ -x "$BUILD/bench/$target" ] || missing+=("$target"); done
  if [ ${#missing[@]} -gt 0 ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQESA_BENCH=ON -DQESA_TESTS=OFF >/dev/null
    cmake --build "$BUILD" --target "${missing[@]}"
  fi
}

if [ "$COMPARE" != lob ]; then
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

cc -O2 -o "$WORK/libpq_fetch" bench/libpq/libpq_fetch.c $(pkg-config --cflags --libs libpq)
"$WORK/libpq_fetch" "$CONNINFO"

build bench_kintar_fetch bench_kintar_insert bench_velqor_itab_insert
echo "Ours (bench_kintar_fetch over loopback to the in-process bench peer):"
"$ROOT/$BUILD/bench/bench_kintar_fetch" --benchmark_filter='Loopback/(1|100)/' 2>/dev/null | grep -E "^BM_" || true

echo "Prepared INSERT of the same rows:"
cc -O2 -o "$WORK/libpq_insert" bench/libpq/libpq_insert.c $(pkg-config --cflags --libs libpq)
"$WORK/libpq_insert" "$CONNINFO"
echo "Ours (bench_kintar_insert, batches of 1,000, over loopback to the in-process bench peer):"
"$ROOT/$BUILD/bench/bench_kintar_insert" 2>/dev/null | grep -E "^BM_" || true
echo "Ours (bench_velqor_itab_insert: the table writer, chunks of 1,000 and 10,000 rows, and the prepared batch insert):"
"$ROOT/$BUILD/bench/bench_velqor_itab_insert" 2>/dev/null | grep -E "^BM_" || true
fi

if [ "$COMPARE" != rows ]; then
  echo "A 256 MB large object, lo_write and lo_read:"
  cc -O2 -o "$WORK/libpq_lob" bench/libpq/libpq_lob.c $(pkg-config --cflags --libs libpq)
  "$WORK/libpq_lob" "$CONNINFO"
  build bench_kintar_lob
  echo "Ours (bench_kintar_lob, a 256 MB BLOB over loopback to the in-process bench peer):"
  "$ROOT/$BUILD/bench/bench_kintar_lob" 2>/dev/null | grep -E "^BM_" || true
fi
