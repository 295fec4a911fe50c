/* libpq's side of the LOB comparison in bench/compare_libpq.sh: a 256 MB
 * large object written with lo_write and read back with lo_read in pieces of
 * 64 KB and 1 MB (the pieces of bench_kintar_lob), each inside a
 * transaction, and memcpy of the same bytes in the same pieces into one
 * piece buffer. Prints the process's CPU time as MB/s (the server runs in
 * other processes) and its ratio to memcpy's; under callgrind the
 * instructions of each transfer. */
#include <libpq/libpq-fs.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "libpq_bench.h"

/* 256 MB, or QESA_BENCH_LOB_MB (for runs under callgrind), as bench_kintar_lob. */
static long objectSize;

static double mbps(int64_t nanoseconds) { return (double)objectSize / 1e6 / ((double)nanoseconds / 1e9); }

static int64_t copyPieces(const char* source, char* piece, long size) {
  int64_t before = cpuNanoseconds();
  for (long at = 0; at < objectSize; at += size) {
    memcpy(piece, source + at, (size_t)(objectSize - at < size ? objectSize - at : size));
    __asm__ volatile("" : : "r"(piece) : "memory");
  }
  return cpuNanoseconds() - before;
}

static Oid writeObject(PGconn* conn, const char* source, long size) {
  run(conn, "BEGIN");
  Oid oid = lo_creat(conn, INV_READ | INV_WRITE);
  int fd = oid == InvalidOid ? -1 : lo_open(conn, oid, INV_WRITE);
  if (fd < 0) fail(conn, "lo_open for writing");
  for (long at = 0; at < objectSize; at += size) {
    size_t n = (size_t)(objectSize - at < size ? objectSize - at : size);
    if (lo_write(conn, fd, source + at, n) != (int)n) fail(conn, "lo_write");
  }
  if (lo_close(conn, fd) != 0) fail(conn, "lo_close");
  run(conn, "COMMIT");
  return oid;
}

static void readObject(PGconn* conn, Oid oid, const char* source, char* piece, long size) {
  run(conn, "BEGIN");
  int fd = lo_open(conn, oid, INV_READ);
  if (fd < 0) fail(conn, "lo_open for reading");
  long at = 0;
  for (;;) {
    int n = lo_read(conn, fd, piece, (size_t)size);
    if (n < 0) fail(conn, "lo_read");
    if (n == 0) break;
    if (memcmp(piece, source + at, n < 16 ? (size_t)n : 16) != 0) {
      fprintf(stderr, "lo_read: wrong bytes at %ld\n", at);
      exit(1);
    }
    at += n;
  }
  if (at != objectSize) {
    fprintf(stderr, "lo_read: %ld bytes\n", at);
    exit(1);
  }
  lo_close(conn, fd);
  run(conn, "COMMIT");
}

int main(int argc, char** argv) {
  PGconn* conn = connectFromArguments(argc, argv);
  const char* mb = getenv("QESA_BENCH_LOB_MB");
  objectSize = (mb != NULL && atol(mb) > 0 && atol(mb) <= 256 ? atol(mb) : 256) << 20;
  char* source = malloc(objectSize);
  char* piece = malloc(1L << 20);
  if (source == NULL || piece == NULL) return 1;
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (long i = 0; i + 8 <= objectSize; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    memcpy(source + i, &state, 8);
  }
  const long sizes[] = {64L << 10, 1L << 20};
  for (int k = 0; k < 2; ++k) {
    long size = sizes[k];
    char what[64];
    snprintf(what, sizeof what, "libpq lo_write/%ld", size);
    countingOn();
    int64_t before = cpuNanoseconds();
    Oid oid = writeObject(conn, source, size);
    int64_t written = cpuNanoseconds() - before;
    countingOff(what, objectSize, "bytes");
    snprintf(what, sizeof what, "libpq lo_read/%ld", size);
    countingOn();
    before = cpuNanoseconds();
    readObject(conn, oid, source, piece, size);
    int64_t read = cpuNanoseconds() - before;
    countingOff(what, objectSize, "bytes");
    int64_t reference = copyPieces(source, piece, size);
    printf("libpq lo_write, %4ld KB pieces %9.1f MB/s client CPU (%.2fx memcpy at %.1f MB/s)\n", size >> 10,
           mbps(written), (double)written / (double)reference, mbps(reference));
    printf("libpq lo_read,  %4ld KB pieces %9.1f MB/s client CPU (%.2fx memcpy at %.1f MB/s)\n", size >> 10, mbps(read),
           (double)read / (double)reference, mbps(reference));
    if (lo_unlink(conn, oid) != 1) fail(conn, "lo_unlink");
  }
  free(piece);
  free(source);
  PQfinish(conn);
  return 0;
}
