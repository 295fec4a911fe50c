/* libpq's side of the large-value comparison in bench/compare_libpq.sh: a
 * value of 20 MiB (QESA_BENCH_TEXT_MB, as bench_kintar_text) inserted as a
 * binary bytea parameter through one prepared statement with PQexecPrepared,
 * one row per execute, a few times. The bytes go as they are (no escaping,
 * no conversion): the floor of sending a value. Prints the process's CPU time
 * per byte (the server runs in other processes) and its multiple of memcpy's
 * for the same bytes; under callgrind the instructions of the inserts. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "libpq_bench.h"

#define INSERTS 5

int main(int argc, char** argv) {
  PGconn* conn = connectFromArguments(argc, argv);
  const char* mb = getenv("QESA_BENCH_TEXT_MB");
  const long size = (mb != NULL && atol(mb) > 0 && atol(mb) <= 40 ? atol(mb) : 20) << 20;
  char* source = malloc((size_t)size);
  char* target = malloc((size_t)size);
  if (source == NULL || target == NULL) return 1;
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (long i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    source[i] = (char)('a' + state % 26);
  }
  run(conn, "CREATE UNLOGGED TABLE bench_bytea (b bytea)");
  const Oid types[1] = {17}; /* bytea */
  PGresult* prepared = PQprepare(conn, "ins", "INSERT INTO bench_bytea VALUES ($1)", 1, types);
  if (PQresultStatus(prepared) != PGRES_COMMAND_OK) fail(conn, "prepare");
  PQclear(prepared);

  const char* values[1] = {source};
  const int lengths[1] = {(int)size};
  const int formats[1] = {1};
  countingOn();
  int64_t before = cpuNanoseconds();
  for (int i = 0; i < INSERTS; ++i) {
    PGresult* res = PQexecPrepared(conn, "ins", 1, values, lengths, formats, 0);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) fail(conn, "execute");
    PQclear(res);
  }
  const int64_t cpu = cpuNanoseconds() - before;
  countingOff("libpq PQexecPrepared, binary bytea", (long)INSERTS * size, "bytes");
  before = cpuNanoseconds();
  for (int i = 0; i < INSERTS; ++i) {
    memcpy(target, source, (size_t)size);
    __asm__ volatile("" : : "r"(target) : "memory");
  }
  const int64_t reference = cpuNanoseconds() - before;
  printf("libpq PQexecPrepared, binary bytea of %ld MiB %8.3f ns/byte client CPU (%.2fx memcpy)\n", size >> 20,
         (double)cpu / (double)(INSERTS * size), (double)cpu / (double)(reference > 0 ? reference : 1));
  run(conn, "DROP TABLE bench_bytea");
  free(target);
  free(source);
  PQfinish(conn);
  return 0;
}
