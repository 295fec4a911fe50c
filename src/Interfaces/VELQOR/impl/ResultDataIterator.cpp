#include "Interfaces/VELQOR/impl/ResultDataIterator.hpp"

namespace VELQOR {

namespace {

constexpr std::int64_t HeaderPastEnd = -1;

std::int64_t fixedOrNull(std::int64_t size, const unsigned char* p) noexcept { return p[0] == 0 ? 1 : size; }

}  // namespace

std::int64_t ResultDataIterator::getColumnSizeLevel1(TypeCode typeCode, const unsigned char* p,
                                                     std::int64_t available) noexcept {
  if (available < 1) {
    return HeaderPastEnd;
  }
  switch (int(typeCode)) {
    case 1:
      return fixedOrNull(2, p);
    case 2:
      return fixedOrNull(3, p);
    case 3:
      return fixedOrNull(5, p);
    case 4:
      return fixedOrNull(9, p);
    case 5:
      return 16;
    case 6:
    case 14:
    case 15:
    case 63:
    case 64:
      return 4;
    case 7:
    case 16:
    case 45:
    case 61:
    case 62:
      return 8;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 29:
    case 30:
    case 33:
    case 35:
    case 49:
    case 52:
    case 55:
    case 74:
    case 75: {
      const unsigned char b = p[0];
      if (b < 246) {
        return b + 1;
      }
      if (b == 246) {
        if (available < 3) {
          return HeaderPastEnd;
        }
        return 3 + (std::int64_t(p[1]) | std::int64_t(p[2]) << 8);
      }
      if (b == 247) {
        if (available < 5) {
          return HeaderPastEnd;
        }
        return 5 + std::int64_t(std::uint32_t(p[1]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]) << 16 |
                                std::uint32_t(p[4]) << 24);
      }
      return 1;  // 255 NULL; 248-254 are refused by the converters
    }
    case 25:
    case 26:
    case 27:
    case 31:
    case 32:
    case 51:
    case 53: {
      if (available < 2) {
        return HeaderPastEnd;
      }
      const unsigned word = unsigned(p[0]) | unsigned(p[1]) << 8;
      if (word & 0x100) {
        return 2;
      }
      if (word & 0x200) {
        if (available < 32) {
          return HeaderPastEnd;
        }
        return 32 + std::int64_t(std::uint32_t(p[28]) | std::uint32_t(p[29]) << 8 | std::uint32_t(p[30]) << 16 |
                                 std::uint32_t(p[31]) << 24);
      }
      return 32;
    }
    default:
      return 0;
  }
}

bool ResultDataIterator::nextRow(bool& protocolError) noexcept {
  if (m_rowIndex + 1 >= m_rowCount) {
    return false;
  }
  while (m_columnIndex < getColumnCount()) {
    if (!incrementColumn(protocolError)) {
      return false;
    }
  }
  m_rowOffset += m_valueOffset;
  ++m_rowIndex;
  resetColumn();
  return true;
}

bool ResultDataIterator::setRow(std::int32_t row, bool& protocolError) noexcept {
  if (row < 0 || row >= m_rowCount) {
    return false;
  }
  if (row < m_rowIndex) {
    m_rowOffset = 0;
    m_rowIndex = 0;
  }
  resetColumn();
  while (m_rowIndex < row) {
    if (!nextRow(protocolError)) {
      return false;
    }
  }
  return true;
}

}  // namespace VELQOR
