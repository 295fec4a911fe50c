/* libpq's side of the point query in bench/compare_libpq.sh: the 20 columns
 * of bench_kintar_point (ten INT, ten VARCHAR(20) of 8 letters, made from
 * the ID as bench/support/BenchPeerWide.hpp makes them) looked up by ID
 * through one prepared statement: per execute PQexecPrepared with the ID as
 * text, the one row back, its 20 values read with PQgetvalue and checked.
 * Prints the process's CPU time per execute (the server runs in other
 * processes); QESA_BENCH_ROWS runs only that many executes (for runs under
 * callgrind). The table is a temporary one: each run loads its own. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "libpq_bench.h"

#define COLUMNS 20
#define IDS 1000L
#define EXECUTES 100000L

static void load(PGconn* conn) {
  char sql[2048];
  int at = snprintf(sql, sizeof sql, "CREATE TEMP TABLE benchwide (id INT PRIMARY KEY");
  for (int c = 0; c < COLUMNS; ++c)
    at += snprintf(sql + at, sizeof sql - at, ", c%d %s", c + 1, c % 2 == 1 ? "VARCHAR(20)" : "INT");
  snprintf(sql + at, sizeof sql - at, ")");
  run(conn, sql);
  at = snprintf(sql, sizeof sql, "INSERT INTO benchwide SELECT id");
  for (int c = 0; c < COLUMNS; ++c) {
    if (c % 2 == 1) {
      at += snprintf(sql + at, sizeof sql - at,
                     ", substr(repeat('abcdefghijklmnopqrstuvwxyz', 2), (id + %d) %% 26 + 1, 8)", c);
    } else {
      at += snprintf(sql + at, sizeof sql - at, ", id * %d + %d", COLUMNS, c);
    }
  }
  snprintf(sql + at, sizeof sql - at, " FROM generate_series(0, %ld) AS id", IDS - 1);
  run(conn, sql);
  run(conn, "VACUUM ANALYZE benchwide");
}

static int rowMatches(const PGresult* res, long id) {
  for (int c = 0; c < COLUMNS; ++c) {
    const char* v = PQgetvalue(res, 0, c);
    if (c % 2 == 1) {
      if (PQgetlength(res, 0, c) != 8 || v[0] != (char)('a' + (id + c) % 26)) return 0;
    } else if (atol(v) != id * COLUMNS + c) {
      return 0;
    }
  }
  return 1;
}

int main(int argc, char** argv) {
  PGconn* conn = connectFromArguments(argc, argv);
  load(conn);
  char sql[1024];
  int at = snprintf(sql, sizeof sql, "SELECT c1");
  for (int c = 2; c <= COLUMNS; ++c) at += snprintf(sql + at, sizeof sql - at, ", c%d", c);
  snprintf(sql + at, sizeof sql - at, " FROM benchwide WHERE id = $1");
  PGresult* prepared = PQprepare(conn, "point", sql, 1, NULL);
  if (PQresultStatus(prepared) != PGRES_COMMAND_OK) fail(conn, "prepare");
  PQclear(prepared);

  const long executes = rowLimit(EXECUTES);
  countingOn();
  const int64_t before = cpuNanoseconds();
  for (long n = 0; n < executes; ++n) {
    const long id = n % IDS;
    char text[16];
    snprintf(text, sizeof text, "%ld", id);
    const char* values[1] = {text};
    PGresult* res = PQexecPrepared(conn, "point", 1, values, NULL, NULL, 0);
    if (PQresultStatus(res) != PGRES_TUPLES_OK || PQntuples(res) != 1 || !rowMatches(res, id)) fail(conn, "execute");
    PQclear(res);
  }
  const int64_t cpu = cpuNanoseconds() - before;
  countingOff("libpq PQexecPrepared, point query of 20 columns", executes, "executes");
  printf("%-48s %8.1f ns/execute client CPU (%ld executes)\n", "libpq PQexecPrepared, point query of 20 columns",
         (double)cpu / (double)executes, executes);
  PQfinish(conn);
  return 0;
}
