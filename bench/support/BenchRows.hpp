// The result every SELECT gets from the bench peer: rows of INT, NVARCHAR(20),
// DECIMAL(15,2) and TIMESTAMP, each value made from the row number alone so
// that a benchmark can check what it read. The rows are encoded for the wire
// once (data format version 8: TIMESTAMP travels as LONGDATE) and served
// from that one buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace qesa::bench {

struct BenchRow {
  static constexpr int Columns = 4;
  static constexpr int NameLength = 20;  // NVARCHAR(20)
  static constexpr int DecimalPrecision = 15;
  static constexpr int DecimalScale = 2;
  // Wire type codes of the columns.
  static constexpr unsigned char IntCode = 3;
  static constexpr unsigned char NVarCharCode = 11;
  static constexpr unsigned char DecimalCode = 5;
  static constexpr unsigned char LongdateCode = 61;

  // Every 10th INT is NULL.
  static bool intIsNull(std::int64_t row) noexcept { return row % 10 == 0; }
  static std::int32_t intValue(std::int64_t row) noexcept { return std::int32_t(row * 7 - 3500000); }
  // 5 to 20 lower-case letters.
  static int nameLength(std::int64_t row) noexcept { return 5 + int(row % 16); }
  static char nameChar(std::int64_t row, int i) noexcept { return char('a' + (row + i) % 26); }
  // The DECIMAL(15,2) value is coefficient / 100; every 3rd one is negative.
  static std::int64_t decimalCoefficient(std::int64_t row) noexcept {
    const std::int64_t magnitude = (row * 7919 + 12345) % 1000000000000000LL;
    return row % 3 == 1 ? -magnitude : magnitude;
  }
  // The TIMESTAMP value: 2020-01-01 00:00:00 plus row seconds plus row % 10^7
  // hundreds of nanoseconds, as 100 ns ticks since 0001-01-01 (day numbers
  // of the wire count two Julian days before the Gregorian reform).
  static constexpr std::int64_t DayNumber20200101 = 737426;
  static std::int64_t timestampTicks(std::int64_t row) noexcept {
    return (DayNumber20200101 * 86400 + row) * 10000000 + row % 10000000;
  }
};

class EncodedRows {
 public:
  explicit EncodedRows(std::int64_t count);

  [[nodiscard]] std::int64_t count() const noexcept { return std::int64_t(m_offsets.size()) - 1; }
  // First byte of row `row` (0-based); row count() is the end of the data.
  [[nodiscard]] const unsigned char* row(std::int64_t row) const noexcept { return m_data.data() + m_offsets[row]; }
  // Bytes of rows [first, first + n).
  [[nodiscard]] std::uint64_t bytes(std::int64_t first, std::int64_t n) const noexcept {
    return m_offsets[first + n] - m_offsets[first];
  }

 private:
  std::vector<unsigned char> m_data;
  std::vector<std::uint64_t> m_offsets;
};

}  // namespace qesa::bench
