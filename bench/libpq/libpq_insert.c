/* libpq's side of the prepared-INSERT comparison in bench/compare_libpq.sh:
 * the rows of bench_kintar_insert (INT, VARCHAR(20), NUMERIC(15,2),
 * TIMESTAMP made from the row number), their texts made before the clock
 * starts, inserted through one prepared statement: with PQexecPrepared row
 * by row (the first ROWS_SINGLE rows; one round trip each), and in pipeline
 * mode with a sync every 1,000 rows (all 1,000,000); then the same rows
 * through COPY FROM STDIN in text form, one PQputCopyData per row (the line
 * put together from the texts while the clock runs). Prints the process's
 * CPU time per row (the server runs in other processes); QESA_BENCH_ROWS
 * inserts only the first rows of each form (for runs under callgrind). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "libpq_bench.h"

#define ROWS 1000000L
#define ROWS_SINGLE 100000L
#define BATCH 1000

/* The texts of row r, as bench/support/BenchRows.hpp defines the values. */
struct Texts {
  char id[16], name[24], amount[24], created[32];
};

static void makeRow(long r, struct Texts* t) {
  snprintf(t->id, sizeof t->id, "%d", (int)(r * 7 - 3500000));
  int n = 5 + (int)(r % 16);
  for (int i = 0; i < n; ++i) t->name[i] = (char)('a' + (r + i) % 26);
  t->name[n] = '\0';
  long long magnitude = (r * 7919LL + 12345) % 1000000000000000LL;
  snprintf(t->amount, sizeof t->amount, "%s%lld.%02lld", r % 3 == 1 ? "-" : "", magnitude / 100, magnitude % 100);
  snprintf(t->created, sizeof t->created, "2020-01-%02d %02d:%02d:%02d.%07d", (int)(1 + r / 86400),
           (int)(r / 3600 % 24), (int)(r / 60 % 60), (int)(r % 60), (int)(r % 10000000));
}

static void params(const struct Texts* t, long r, const char* values[4]) {
  values[0] = r % 10 == 0 ? NULL : t->id; /* every 10th INT is NULL */
  values[1] = t->name;
  values[2] = t->amount;
  values[3] = t->created;
}

static long rowByRow(PGconn* conn, const struct Texts* texts) {
  const long rows = rowLimit(ROWS_SINGLE);
  for (long r = 0; r < rows; ++r) {
    const char* values[4];
    params(&texts[r], r, values);
    PGresult* res = PQexecPrepared(conn, "ins", 4, values, NULL, NULL, 0);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) fail(conn, "execute");
    PQclear(res);
  }
  return rows;
}

static long pipelined(PGconn* conn, const struct Texts* texts) {
  const long rows = (rowLimit(ROWS) + BATCH - 1) / BATCH * BATCH;
  if (!PQenterPipelineMode(conn)) fail(conn, "pipeline mode");
  for (long first = 0; first < rows; first += BATCH) {
    for (long r = first; r < first + BATCH; ++r) {
      const char* values[4];
      params(&texts[r], r, values);
      if (!PQsendQueryPrepared(conn, "ins", 4, values, NULL, NULL, 0)) fail(conn, "send");
    }
    if (!PQpipelineSync(conn)) fail(conn, "sync");
    for (long r = first; r < first + BATCH; ++r) {
      PGresult* res = PQgetResult(conn);
      if (PQresultStatus(res) != PGRES_COMMAND_OK) fail(conn, "pipelined execute");
      PQclear(res);
      res = PQgetResult(conn); /* NULL: the end of this query's results */
      if (res != NULL) fail(conn, "pipelined result");
    }
    PGresult* sync = PQgetResult(conn);
    if (PQresultStatus(sync) != PGRES_PIPELINE_SYNC) fail(conn, "pipeline sync");
    PQclear(sync);
  }
  if (!PQexitPipelineMode(conn)) fail(conn, "leaving pipeline mode");
  return rows;
}

/* Appends text and a separator; the end of what was written. */
static char* append(char* at, const char* text, char separator) {
  size_t n = strlen(text);
  memcpy(at, text, n);
  at[n] = separator;
  return at + n + 1;
}

static long copied(PGconn* conn, const struct Texts* texts) {
  PGresult* res = PQexec(conn, "COPY bench_insert FROM STDIN");
  if (PQresultStatus(res) != PGRES_COPY_IN) fail(conn, "copy");
  PQclear(res);
  const long rows = rowLimit(ROWS);
  for (long r = 0; r < rows; ++r) {
    char line[sizeof(struct Texts) + 8];
    const char* values[4];
    params(&texts[r], r, values);
    char* at = append(line, values[0] != NULL ? values[0] : "\\N", '\t');
    at = append(at, values[1], '\t');
    at = append(at, values[2], '\t');
    at = append(at, values[3], '\n');
    if (PQputCopyData(conn, line, (int)(at - line)) != 1) fail(conn, "copy data");
  }
  if (PQputCopyEnd(conn, NULL) != 1) fail(conn, "copy end");
  res = PQgetResult(conn);
  if (PQresultStatus(res) != PGRES_COMMAND_OK || atol(PQcmdTuples(res)) != rows) fail(conn, "copy result");
  PQclear(res);
  return rows;
}

static void count(PGconn* conn, long rows) {
  PGresult* res = PQexec(conn, "SELECT count(*) FROM bench_insert");
  if (PQresultStatus(res) != PGRES_TUPLES_OK || atol(PQgetvalue(res, 0, 0)) != rows) fail(conn, "count");
  PQclear(res);
}

/* Runs insert and prints its CPU time per row; the rows inserted. */
static long measure(PGconn* conn, const struct Texts* texts, long (*insert)(PGconn*, const struct Texts*),
                    const char* what) {
  char name[96];
  snprintf(name, sizeof name, "libpq %s", what);
  countingOn();
  int64_t before = cpuNanoseconds();
  long rows = insert(conn, texts);
  const int64_t cpu = cpuNanoseconds() - before;
  countingOff(name, rows, "rows");
  printf("%-40s %8.1f ns/row client CPU (%ld rows)\n", name, (double)cpu / (double)rows, rows);
  return rows;
}

int main(int argc, char** argv) {
  PGconn* conn = connectFromArguments(argc, argv);
  run(conn, "CREATE UNLOGGED TABLE bench_insert (id INT, name VARCHAR(20), amount NUMERIC(15,2), created TIMESTAMP)");
  PGresult* prepared = PQprepare(conn, "ins", "INSERT INTO bench_insert VALUES ($1, $2, $3, $4)", 4, NULL);
  if (PQresultStatus(prepared) != PGRES_COMMAND_OK) fail(conn, "prepare");
  PQclear(prepared);
  struct Texts* texts = malloc(sizeof(struct Texts) * ROWS);
  if (texts == NULL) return 1;
  for (long r = 0; r < ROWS; ++r) makeRow(r, &texts[r]);

  count(conn, measure(conn, texts, rowByRow, "PQexecPrepared, row by row"));
  run(conn, "TRUNCATE bench_insert");
  count(conn, measure(conn, texts, pipelined, "pipeline mode, sync every 1,000"));
  run(conn, "TRUNCATE bench_insert");
  count(conn, measure(conn, texts, copied, "COPY FROM STDIN, text"));
  free(texts);
  PQfinish(conn);
  return 0;
}
