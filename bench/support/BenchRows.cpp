#include "BenchRows.hpp"

#include <cstring>

namespace qesa::bench {

namespace {

void put(std::vector<unsigned char>& out, const void* bytes, std::size_t n) {
  const std::size_t at = out.size();
  out.resize(at + n);
  std::memcpy(out.data() + at, bytes, n);
}

// DECIMAL: the 128-bit BID form, coefficient in the low 113 bits, the
// exponent biased by 6176 from bit 49 of the high word, the sign in bit 63.
void putDecimal(std::vector<unsigned char>& out, std::int64_t coefficient, int scale) {
  const bool negative = coefficient < 0;
  const std::uint64_t low = negative ? std::uint64_t(-coefficient) : std::uint64_t(coefficient);
  std::uint64_t high = std::uint64_t(6176 - scale) << 49;
  if (negative) {
    high |= std::uint64_t(1) << 63;
  }
  put(out, &low, 8);
  put(out, &high, 8);
}

}  // namespace

EncodedRows::EncodedRows(std::int64_t count) {
  m_data.reserve(std::size_t(count) * 52);
  m_offsets.reserve(std::size_t(count) + 1);
  for (std::int64_t r = 0; r < count; ++r) {
    m_offsets.push_back(m_data.size());
    // INT: a NULL is the single marker byte 0, a value the marker 1 and 4 bytes.
    if (BenchRow::intIsNull(r)) {
      m_data.push_back(0);
    } else {
      m_data.push_back(1);
      const std::int32_t v = BenchRow::intValue(r);
      put(m_data, &v, 4);
    }
    // NVARCHAR: a length byte (the values are below 246 bytes) and the text.
    const int n = BenchRow::nameLength(r);
    m_data.push_back(static_cast<unsigned char>(n));
    for (int i = 0; i < n; ++i) {
      m_data.push_back(static_cast<unsigned char>(BenchRow::nameChar(r, i)));
    }
    putDecimal(m_data, BenchRow::decimalCoefficient(r), BenchRow::DecimalScale);
    // LONGDATE: the ticks plus 1 (0 and 3155380704000000001 are NULL).
    const std::int64_t ticks = BenchRow::timestampTicks(r) + 1;
    put(m_data, &ticks, 8);
  }
  m_offsets.push_back(m_data.size());
}

}  // namespace qesa::bench
