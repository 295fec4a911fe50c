// The application side of the fetch benchmarks: a column-wise row set of the
// bench rows bound as INT4, UTF-8 text, ASCII text with two decimals and a
// timestamp record (or text, as the call interface's benchmark binds it), and
// the floor every fetch benchmark is measured against: a hand-written decoder
// that converts the wire rows into the same buffers, as fast as plain code
// does it. Header only (it needs the library's host records, which the peer
// itself does not).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "BenchRows.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"

namespace qesa::bench {

struct BoundRowSet {
  static constexpr int Size = 100;
  static constexpr int NameBytes = 4 * BenchRow::NameLength + 1;
  static constexpr int AmountBytes = 24;

  std::int32_t ids[Size];
  std::int64_t idIndicators[Size];
  char names[Size][NameBytes];
  std::int64_t nameIndicators[Size];
  char amounts[Size][AmountBytes];
  std::int64_t amountIndicators[Size];
  SQL_TIMESTAMP_STRUCT created[Size];
  char createdTexts[Size][32];  // "YYYY-MM-DD HH:MM:SS.fffffffff", as the library writes it
  std::int64_t createdIndicators[Size];
};

class FloorDecoder {
 public:
  // Decodes `count` wire rows from p into rows 0.. of the row set; the position behind them.
  static const unsigned char* decode(const unsigned char* p, int count, BoundRowSet& b) {
    return decodeRows<false>(p, count, b);
  }
  // The same with the timestamps as text.
  static const unsigned char* decodeWithTimestampText(const unsigned char* p, int count, BoundRowSet& b) {
    return decodeRows<true>(p, count, b);
  }

 private:
  template <bool TimestampText>
  static const unsigned char* decodeRows(const unsigned char* p, int count, BoundRowSet& b) {
    for (int k = 0; k < count; ++k) {
      if (p[0] == 0) {
        b.idIndicators[k] = -1;
        p += 1;
      } else {
        std::memcpy(&b.ids[k], p + 1, 4);
        b.idIndicators[k] = 4;
        p += 5;
      }
      const unsigned n = p[0];  // the peer's names are below 246 bytes, never NULL
      const unsigned copied = n < BoundRowSet::NameBytes - 1 ? n : BoundRowSet::NameBytes - 1;
      std::memcpy(b.names[k], p + 1, copied);
      b.names[k][copied] = 0;
      b.nameIndicators[k] = n;
      p += 1 + n;
      b.amountIndicators[k] = decimalText(p, b.amounts[k]);
      p += 16;
      timestamp(p, b.created[k]);
      if constexpr (TimestampText) {
        b.createdIndicators[k] = timestampText(b.created[k], b.createdTexts[k]);
      } else {
        b.createdIndicators[k] = sizeof(SQL_TIMESTAMP_STRUCT);
      }
      p += 8;
    }
    return p;
  }

  // DECIMAL from its BID form (coefficient below 2^64) to text with its scale.
  static std::int64_t decimalText(const unsigned char* p, char* out) {
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, p, 8);
    std::memcpy(&high, p + 8, 8);
    const int scale = 6176 - int((high >> 49) & 0x3FFF);
    char digits[24];
    const int n = int(std::to_chars(digits, digits + sizeof digits, low).ptr - digits);
    char* o = out;
    if ((high >> 63) != 0 && low != 0) {
      *o++ = '-';
    }
    if (n <= scale) {
      *o++ = '0';
      *o++ = '.';
      for (int i = n; i < scale; ++i) {
        *o++ = '0';
      }
      std::memcpy(o, digits, std::size_t(n));
      o += n;
    } else {
      std::memcpy(o, digits, std::size_t(n - scale));
      o += n - scale;
      *o++ = '.';
      std::memcpy(o, digits + n - scale, std::size_t(scale));
      o += scale;
    }
    *o = 0;
    return o - out;
  }
  // LONGDATE ticks to the timestamp record (the civil calendar from the day number).
  static void timestamp(const unsigned char* p, SQL_TIMESTAMP_STRUCT& t) {
    std::int64_t v;
    std::memcpy(&v, p, 8);
    v -= 1;
    constexpr std::int64_t TicksPerDay = 86400LL * 10000000;
    const std::int64_t day = v / TicksPerDay;
    std::int64_t rest = v % TicksPerDay;
    t.fraction = std::uint32_t(rest % 10000000) * 100;
    rest /= 10000000;
    t.second = std::uint16_t(rest % 60);
    t.minute = std::uint16_t(rest / 60 % 60);
    t.hour = std::uint16_t(rest / 3600);
    // Days since 1970-01-01 (day number 719164), then the civil date.
    const std::int64_t z = day - 719164 + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    t.year = std::int16_t(yoe + era * 400 + (m <= 2));
    t.month = std::uint16_t(m);
    t.day = std::uint16_t(doy - (153 * mp + 2) / 5 + 1);
  }
  // The record as "YYYY-MM-DD HH:MM:SS.fffffffff" and a NUL; its length.
  static std::int64_t timestampText(const SQL_TIMESTAMP_STRUCT& t, char* out) {
    static constexpr char Pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const auto pair = [](char* at, unsigned value) { std::memcpy(at, Pairs + 2 * value, 2); };
    const unsigned year = unsigned(t.year);
    pair(out, year / 100);
    pair(out + 2, year % 100);
    out[4] = '-';
    pair(out + 5, t.month);
    out[7] = '-';
    pair(out + 8, t.day);
    out[10] = ' ';
    pair(out + 11, t.hour);
    out[13] = ':';
    pair(out + 14, t.minute);
    out[16] = ':';
    pair(out + 17, t.second);
    out[19] = '.';
    std::uint32_t f = t.fraction;
    out[28] = char('0' + f % 10);
    f /= 10;
    for (int at = 26; at >= 20; at -= 2, f /= 100) pair(out + at, f % 100);
    out[29] = 0;
    return 29;
  }
};

// Row k of the row set holds the peer's row `row` (0-based) in its first three
// columns, checked value by value against BenchRow.
inline bool leadingColumnsMatch(const BoundRowSet& b, int k, std::int64_t row) {
  if (BenchRow::intIsNull(row) ? b.idIndicators[k] != -1
                               : (b.idIndicators[k] != 4 || b.ids[k] != BenchRow::intValue(row))) {
    return false;
  }
  const int n = BenchRow::nameLength(row);
  if (b.nameIndicators[k] != n || int(std::strlen(b.names[k])) != n) {
    return false;
  }
  for (int i = 0; i < n; ++i) {
    if (b.names[k][i] != BenchRow::nameChar(row, i)) {
      return false;
    }
  }
  const std::int64_t coefficient = BenchRow::decimalCoefficient(row);
  const std::int64_t magnitude = coefficient < 0 ? -coefficient : coefficient;
  char amount[BoundRowSet::AmountBytes];
  const int length = std::snprintf(amount, sizeof amount, "%s%lld.%02lld", coefficient < 0 ? "-" : "",
                                   static_cast<long long>(magnitude / 100), static_cast<long long>(magnitude % 100));
  if (std::strcmp(amount, b.amounts[k]) != 0 || b.amountIndicators[k] != length) {
    return false;
  }
  return true;
}

// Row k of the row set holds the peer's row `row` (0-based) in every column.
inline bool rowMatches(const BoundRowSet& b, int k, std::int64_t row) {
  if (!leadingColumnsMatch(b, k, row)) {
    return false;
  }
  const std::int64_t ticks = BenchRow::timestampTicks(row);
  const std::int64_t seconds = ticks / 10000000 - BenchRow::DayNumber20200101 * 86400;
  const SQL_TIMESTAMP_STRUCT& t = b.created[k];
  return seconds < 31 * 86400 && t.year == 2020 && t.month == 1 && t.day == 1 + seconds / 86400 &&
         t.hour == seconds % 86400 / 3600 && t.minute == seconds % 3600 / 60 && t.second == seconds % 60 &&
         t.fraction == std::uint32_t(ticks % 10000000) * 100;
}

}  // namespace qesa::bench
