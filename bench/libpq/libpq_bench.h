/* What the libpq sides of bench/compare_libpq.sh share: the process's CPU
 * time, the connection from the command line, and failing on an error. */
#ifndef QESA_LIBPQ_BENCH_H
#define QESA_LIBPQ_BENCH_H

#include <libpq-fe.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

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

#endif
