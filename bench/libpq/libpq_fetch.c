/* libpq's side of bench/compare_libpq.sh: reads every row of BENCH (the
 * bench peer's rows: INT, VARCHAR(20), NUMERIC(15,2), TIMESTAMP) into the
 * host types the call interface's benchmark binds (int, text, text, text,
 * and in the second form int64 and double), in single-row mode and through a
 * cursor fetched 100 rows at a time, each with the results in text format
 * and in binary format. Binary is libpq at its cheapest (no number parsed
 * from text) and the anchor: the values are then converted by hand from the
 * wire forms, NUMERIC and TIMESTAMP into text as the call interface converts
 * its DECIMAL and LONGDATE. Prints the process's CPU time per row (the server
 * runs in other processes); QESA_BENCH_ROWS reads only the first rows. */
#include <arpa/inet.h>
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

/* Converts row r of a text-format res into out as the call interface's binding would. */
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

static uint16_t be16(const char* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return ntohs(v);
}
static uint32_t be32(const char* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return ntohl(v);
}

static const char Pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/* Writes value (below 100) as two digits; the end. */
static char* put2(char* o, unsigned value) {
  memcpy(o, Pairs + 2 * value, 2);
  return o + 2;
}
/* Writes value (below 10000) as four digits; the end. */
static char* put4(char* o, unsigned value) { return put2(put2(o, value / 100), value % 100); }

/* A binary NUMERIC (digits in base 10000) as text with its display scale, as
 * the server writes it; its double when value is not null. */
static void numericText(const char* p, char* out, double* value) {
  const int count = (int16_t)be16(p);
  const int weight = (int16_t)be16(p + 2);
  const unsigned sign = be16(p + 4);
  const int scale = be16(p + 6);
  const char* digits = p + 8;
  char* o = out;
  if (sign == 0x4000) *o++ = '-';
  if (weight < 0) {
    *o++ = '0';
  } else {
    for (int i = 0; i <= weight; ++i) {
      const unsigned d = i < count ? be16(digits + 2 * i) : 0;
      if (i > 0) {
        o = put4(o, d);
      } else {
        /* The first group without its leading zeros. */
        char group[4];
        put4(group, d);
        const int skip = d >= 1000 ? 0 : d >= 100 ? 1 : d >= 10 ? 2 : 3;
        memcpy(o, group + skip, (size_t)(4 - skip));
        o += 4 - skip;
      }
    }
  }
  if (scale > 0) {
    *o++ = '.';
    char* fraction = o;
    for (int i = weight + 1; o - fraction < scale; ++i) {
      o = put4(o, i >= 0 && i < count ? be16(digits + 2 * i) : 0);
    }
    o = fraction + scale;
  }
  *o = '\0';
  if (value != NULL) {
    double v = 0;
    for (int i = 0; i < count; ++i) v = v * 10000 + be16(digits + 2 * i);
    for (int e = weight - (count - 1); e > 0; --e) v *= 10000;
    for (int e = weight - (count - 1); e < 0; ++e) v /= 10000;
    *value = sign == 0x4000 ? -v : v;
  }
}

/* A binary TIMESTAMP (microseconds since 2000-01-01) as "YYYY-MM-DD HH:MM:SS.ffffff". */
static void timestampText(const char* p, char* out) {
  const int64_t us = (int64_t)(((uint64_t)be32(p) << 32) | be32(p + 4));
  const int64_t perDay = 86400LL * 1000000;
  int64_t day = us / perDay;
  int64_t rest = us % perDay;
  if (rest < 0) {
    rest += perDay;
    --day;
  }
  /* Days since 1970-01-01, then the civil date. */
  const int64_t z = day + 10957 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  char* o = put4(out, (unsigned)y);
  *o++ = '-';
  o = put2(o, (unsigned)m);
  *o++ = '-';
  o = put2(o, (unsigned)(doy - (153 * mp + 2) / 5 + 1));
  *o++ = ' ';
  const unsigned seconds = (unsigned)(rest / 1000000);
  o = put2(o, seconds / 3600);
  *o++ = ':';
  o = put2(o, seconds / 60 % 60);
  *o++ = ':';
  o = put2(o, seconds % 60);
  *o++ = '.';
  const unsigned micro = (unsigned)(rest % 1000000);
  o = put2(put4(o, micro / 100), micro % 100);
  *o = '\0';
}

/* Converts row r of a binary-format res into out, the same host types as takeRow. */
static void takeBinaryRow(const PGresult* res, int r, int numbers, struct Row* out) {
  out->idNull = PQgetisnull(res, r, 0);
  if (!out->idNull) {
    const int32_t id = (int32_t)be32(PQgetvalue(res, r, 0));
    if (numbers)
      out->id64 = id;
    else
      out->id = id;
  }
  copyText(out->name, sizeof out->name, PQgetvalue(res, r, 1), PQgetlength(res, r, 1));
  numericText(PQgetvalue(res, r, 2), out->amount, numbers ? &out->amountValue : NULL);
  timestampText(PQgetvalue(res, r, 3), out->created);
}

static void take(const PGresult* res, int r, int numbers, int binary, struct Row* row) {
  if (binary)
    takeBinaryRow(res, r, numbers, row);
  else
    takeRow(res, r, numbers, row);
}

static char query[128];

static long singleRow(PGconn* conn, int numbers, int binary, struct Row* row) {
  long rows = 0;
  if (!PQsendQueryParams(conn, query, 0, NULL, NULL, NULL, NULL, binary)) fail(conn, "send");
  if (!PQsetSingleRowMode(conn)) fail(conn, "single-row mode");
  PGresult* res;
  while ((res = PQgetResult(conn)) != NULL) {
    if (PQresultStatus(res) == PGRES_SINGLE_TUPLE) {
      take(res, 0, numbers, binary, row);
      ++rows;
    } else if (PQresultStatus(res) != PGRES_TUPLES_OK) {
      fail(conn, "single-row fetch");
    }
    PQclear(res);
  }
  return rows;
}

static long cursorFetch(PGconn* conn, int numbers, int binary, struct Row* row) {
  long rows = 0;
  char declare[192];
  snprintf(declare, sizeof declare, "DECLARE c %sNO SCROLL CURSOR FOR %s", binary ? "BINARY " : "", query);
  run(conn, "BEGIN");
  run(conn, declare);
  for (;;) {
    PGresult* res = PQexec(conn, "FETCH 100 FROM c");
    if (PQresultStatus(res) != PGRES_TUPLES_OK) fail(conn, "cursor fetch");
    const int n = PQntuples(res);
    for (int r = 0; r < n; ++r) take(res, r, numbers, binary, row);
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
  const long wanted = rowLimit(1000000);
  snprintf(query, sizeof query, "SELECT id, name, amount, created FROM bench%s", wanted < 1000000 ? " LIMIT " : "");
  if (wanted < 1000000) snprintf(query + strlen(query), sizeof query - strlen(query), "%ld", wanted);
  const char* forms[] = {"single-row mode", "cursor, FETCH 100"};
  const char* formats[] = {"text", "binary"};
  for (int numbers = 0; numbers < 2; ++numbers) {
    for (int form = 0; form < 2; ++form) {
      for (int binary = 0; binary < 2; ++binary) {
        char what[96];
        snprintf(what, sizeof what, "libpq %s, %s, %s", forms[form], formats[binary],
                 numbers ? "INT8/DOUBLE binding" : "INT/text binding");
        countingOn();
        const int64_t before = cpuNanoseconds();
        const long rows = form == 0 ? singleRow(conn, numbers, binary, &row) : cursorFetch(conn, numbers, binary, &row);
        const int64_t cpu = cpuNanoseconds() - before;
        countingOff(what, rows, "rows");
        if (rows != wanted) {
          fprintf(stderr, "%s: %ld rows of %ld\n", what, rows, wanted);
          return 1;
        }
        printf("%-58s %8.1f ns/row client CPU (%ld rows)\n", what, (double)cpu / (double)rows, rows);
      }
    }
  }
  PQfinish(conn);
  return 0;
}
