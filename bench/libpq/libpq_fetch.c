/* libpq's side of bench/compare_libpq.sh: reads every row of BENCH (the
 * bench peer's rows: INT, VARCHAR(20), NUMERIC(15,2), TIMESTAMP) into the
 * host types the call interface's benchmark binds (int, text, text, text,
 * and in the second form int64 and double), once in single-row mode and once
 * through a cursor fetched 100 rows at a time. Prints the process's CPU time
 * per row (the server runs in other processes). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "libpq_bench.h"

struct Row {
  int32_t id;
  int64_t id64;
  int32_t idNull;
  char name[81];
  char amount[24];
  double amountValue;
  char created[32];
};

static void copyText(char* to, size_t size, const char* from, int length) {
  size_t n = (size_t)length < size - 1 ? (size_t)length : size - 1;
  memcpy(to, from, n);
  to[n] = '\0';
}

/* Converts row r of res into out as the call interface's binding would. */
static void takeRow(const PGresult* res, int r, int numbers, struct Row* out) {
  out->idNull = PQgetisnull(res, r, 0);
  if (!out->idNull) {
    if (numbers)
      out->id64 = strtoll(PQgetvalue(res, r, 0), NULL, 10);
    else
      out->id = (int32_t)strtol(PQgetvalue(res, r, 0), NULL, 10);
  }
  copyText(out->name, sizeof out->name, PQgetvalue(res, r, 1), PQgetlength(res, r, 1));
  if (numbers)
    out->amountValue = strtod(PQgetvalue(res, r, 2), NULL);
  else
    copyText(out->amount, sizeof out->amount, PQgetvalue(res, r, 2), PQgetlength(res, r, 2));
  copyText(out->created, sizeof out->created, PQgetvalue(res, r, 3), PQgetlength(res, r, 3));
}

static long singleRow(PGconn* conn, int numbers, struct Row* row) {
  long rows = 0;
  if (!PQsendQuery(conn, "SELECT id, name, amount, created FROM bench")) fail(conn, "send");
  if (!PQsetSingleRowMode(conn)) fail(conn, "single-row mode");
  PGresult* res;
  while ((res = PQgetResult(conn)) != NULL) {
    if (PQresultStatus(res) == PGRES_SINGLE_TUPLE) {
      takeRow(res, 0, numbers, row);
      ++rows;
    } else if (PQresultStatus(res) != PGRES_TUPLES_OK) {
      fail(conn, "single-row fetch");
    }
    PQclear(res);
  }
  return rows;
}

static long cursorFetch(PGconn* conn, int numbers, struct Row* row) {
  long rows = 0;
  run(conn, "BEGIN");
  run(conn, "DECLARE c NO SCROLL CURSOR FOR SELECT id, name, amount, created FROM bench");
  for (;;) {
    PGresult* res = PQexec(conn, "FETCH 100 FROM c");
    if (PQresultStatus(res) != PGRES_TUPLES_OK) fail(conn, "cursor fetch");
    const int n = PQntuples(res);
    for (int r = 0; r < n; ++r) takeRow(res, r, numbers, row);
    rows += n;
    PQclear(res);
    if (n == 0) break;
  }
  run(conn, "CLOSE c");
  run(conn, "COMMIT");
  return rows;
}

int main(int argc, char** argv) {
  PGconn* conn = connectFromArguments(argc, argv);
  static struct Row row;
  const char* names[] = {"single-row mode", "cursor, FETCH 100"};
  for (int numbers = 0; numbers < 2; ++numbers) {
    for (int form = 0; form < 2; ++form) {
      const int64_t before = cpuNanoseconds();
      const long rows = form == 0 ? singleRow(conn, numbers, &row) : cursorFetch(conn, numbers, &row);
      const int64_t cpu = cpuNanoseconds() - before;
      printf("libpq %-18s %-22s %8.1f ns/row client CPU (%ld rows)\n", names[form],
             numbers ? "INT8/DOUBLE binding" : "INT/text binding", (double)cpu / (double)rows, rows);
    }
  }
  PQfinish(conn);
  return 0;
}
