/* What the libpq sides of bench/compare_libpq.sh share: the process's CPU
 * time, the connection from the command line, failing on an error, the rows
 * of a run (QESA_BENCH_ROWS for runs under callgrind) and the instruction
 * counts of each measured form under callgrind. */
#ifndef QESA_LIBPQ_BENCH_H
#define QESA_LIBPQ_BENCH_H

#include <libpq-fe.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <valgrind/callgrind.h>

static inline int64_t cpuNanoseconds(void) {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return ((int64_t)usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
         ((int64_t)usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
}

static inline void fail(PGconn* conn, const char* what) {
  fprintf(stderr, "%s: %s", what, PQerrorMessage(conn));
  exit(1);
}

static inline void run(PGconn* conn, const char* sql) {
  PGresult* res = PQexec(conn, sql);
  if (PQresultStatus(res) != PGRES_COMMAND_OK) fail(conn, sql);
  PQclear(res);
}

/* The connection argv[1] names; exits with a usage line or the error. */
static inline PGconn* connectFromArguments(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s conninfo\n", argv[0]);
    exit(2);
  }
  PGconn* conn = PQconnectdb(argv[1]);
  if (PQstatus(conn) != CONNECTION_OK) fail(conn, "connect");
  return conn;
}

/* All rows, or the first QESA_BENCH_ROWS. */
static inline long rowLimit(long all) {
  const char* text = getenv("QESA_BENCH_ROWS");
  const long n = text != NULL ? atol(text) : 0;
  return n > 0 && n < all ? n : all;
}

/* Under callgrind with --collect-atstart=no only the measured forms collect:
 * countingOn before one, countingOff after it, which dumps its counts as
 * "<what> <unit>=<count>". Outside valgrind a request costs a few
 * instructions. */
static inline void countingOn(void) { CALLGRIND_TOGGLE_COLLECT; }
static inline void countingOff(const char* what, long count, const char* unit) {
  CALLGRIND_TOGGLE_COLLECT;
  char name[200];
  snprintf(name, sizeof name, "%s %s=%ld", what, unit, count);
  CALLGRIND_DUMP_STATS_AT(name);
}

#endif
