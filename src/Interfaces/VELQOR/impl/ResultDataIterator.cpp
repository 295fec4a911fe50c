#include "Interfaces/VELQOR/impl/ResultDataIterator.hpp"

namespace VELQOR {

namespace {

constexpr std::int64_t HeaderPastEnd = -1;

std::int64_t fixedOrNull(std::int64_t size, const unsigned char* p) noexcept { return p[0] == 0 ? 1 : size; }

}  // namespace

std::int64_t ResultDataIterator::getColumnSizeLevel1(std::int32_t typeCode, const unsigned char* p,
                                                     std::int64_t available) noexcept {
  if (available < 1) {
    return HeaderPastEnd;
  }
  switch (typeCode) {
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

std::int64_t ResultDataIterator::columnSize(std::int32_t typeCode, const unsigned char* p,
                                            std::int64_t available) const noexcept {
  const std::int32_t v = m_dataFormatVersion;
  if (v >= 3 && v <= 8) {
    switch (typeCode) {
      case 14:
      case 15:
        return 4;
      case 28:
        return 1;
      default:
        break;
    }
  }
  if (v == 8) {
    switch (typeCode) {
      case 76:
        return fixedOrNull(17, p);
      case 81:
        return fixedOrNull(9, p);
      case 82:
        return fixedOrNull(13, p);
      default:
        break;
    }
  }
  return getColumnSizeLevel1(typeCode, p, available);
}

const unsigned char* ResultDataIterator::getColumnData(int column, bool& protocolError) noexcept {
  if (column < 1 || std::size_t(column) > m_typeCodes.size()) {
    return nullptr;
  }
  const std::int32_t target = column - 1;
  if (m_currentColumn >= column) {
    resetColumn();
  }
  for (;;) {
    const std::int64_t at = m_rowOffset + m_columnOffset;
    if (at >= m_dataEnd) {
      protocolError = true;
      return nullptr;
    }
    const unsigned char* value = m_dataBase + at;
    const std::int64_t size = columnSize(m_typeCodes[std::size_t(m_currentColumn)], value, m_dataEnd - at);
    if (size == 0) {
      return nullptr;
    }
    if (size < 0 || size > m_dataEnd - at) {
      protocolError = true;
      return nullptr;
    }
    if (m_currentColumn == target) {
      return value;
    }
    m_columnOffset += size;
    ++m_currentColumn;
  }
}

void ResultDataIterator::incrementColumn(bool& rowEndedEarly) noexcept {
  if (std::size_t(m_currentColumn) >= m_typeCodes.size()) {
    return;
  }
  const std::int64_t at = m_rowOffset + m_columnOffset;
  if (at >= m_dataEnd) {
    rowEndedEarly = true;
    return;
  }
  const std::int64_t size = columnSize(m_typeCodes[std::size_t(m_currentColumn)], m_dataBase + at, m_dataEnd - at);
  if (size < 0 || size > m_dataEnd - at) {
    rowEndedEarly = true;
    return;
  }
  m_columnOffset += size;
  ++m_currentColumn;
}

}  // namespace VELQOR
