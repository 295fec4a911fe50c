/*
 * Finds a column by stepping over the values before it, and supplies the sizes those steps need.
 * The inline fast paths in the header fall through to here for out-of-order columns,
 * version-dependent codes, long prefixes and LOB descriptors. In column stepping, size 0 stops
 * without an error, while a negative size sets protocolError.
 */
#include "Interfaces/VELQOR/Conversion/Translators/ResultDataIterator.hpp"

namespace VELQOR {

const unsigned char* ResultDataIterator::findColumnData(int column, bool& protocolError) noexcept {
  if (column < 1 || column > getColumnCount()) {
    return nullptr;
  }
  // The index is 0-based and the column 1-based, so standing on index 3 rewinds for column 2 but
  // not for column 4.
  if (m_columnIndex >= column) {
    resetColumn();
  }
  while (m_columnIndex < column - 1) {
    if (!incrementColumn(protocolError)) {
      return nullptr;
    }
  }
  return valueHere(protocolError);
}

// Reads p[0] without testing available; the iterator's own walks reject an empty remainder before
// calling.
std::int64_t ResultDataIterator::sizeByVersionAndRule(TypeCode typeCode, const unsigned char* p,
                                                      std::int64_t available) const noexcept {
  const ResultDataSize::RuleEntry& entry = ResultDataSize::Rules.entries[static_cast<unsigned char>(typeCode)];
  if (entry.versioned) {
    const int code = int(typeCode);
    const std::int32_t v = m_dataFormatVersion;
    if (v >= 3 && v <= 8) {
      if (code == 14 || code == 15) {
        return 4;
      }
      if (code == 28) {
        return 1;
      }
      // Below version 8 these codes fall through to a None rule and size 0, which ends the walk.
      if (v == 8 && code >= 76) {
        switch (code) {
          case 76:
            return p[0] == 0 ? 1 : 17;
          case 81:
            return p[0] == 0 ? 1 : 9;
          case 82:
            return p[0] == 0 ? 1 : 13;
          default:
            break;
        }
      }
    }
  }
  return getColumnSizeLevel1(typeCode, p, available);
}

std::int64_t ResultDataIterator::getColumnSizeLevel1(TypeCode typeCode, const unsigned char* p,
                                                     std::int64_t available) noexcept {
  constexpr std::int64_t HeaderPastEnd = -1;
  if (available < 1) {
    return HeaderPastEnd;
  }
  const ResultDataSize::RuleEntry& entry = ResultDataSize::Rules.entries[static_cast<unsigned char>(typeCode)];
  switch (entry.rule) {
    case ResultDataSize::Rule::Fixed:
      return entry.size;
    case ResultDataSize::Rule::FixedOrNull:
      return p[0] == 0 ? 1 : entry.size;
    case ResultDataSize::Rule::Prefixed: {
      const unsigned char b = p[0];
      if (b < 246) {
        return b + 1;
      }
      if (b == 246) {
        if (available < 3) {
          return HeaderPastEnd;
        }
        // The length is little-endian: bytes 246, 44, 1 give 3 + 300 = 303.
        return 3 + (std::int64_t(p[1]) | std::int64_t(p[2]) << 8);
      }
      if (b == 247) {
        if (available < 5) {
          return HeaderPastEnd;
        }
        // Unsigned assembly keeps a length of 2^31 or more positive, so it cannot look like
        // HeaderPastEnd.
        return 5 + std::int64_t(std::uint32_t(p[1]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]) << 16 |
                                std::uint32_t(p[4]) << 24);
      }
      return 1;  // 255 NULL; 248-254 are refused by the converters
    }
    case ResultDataSize::Rule::LobDescriptor: {
      if (available < 2) {
        return HeaderPastEnd;
      }
      const unsigned word = unsigned(p[0]) | unsigned(p[1]) << 8;
      if (word & 0x100) {
        return 2;
      }
      // The payload follows the 32-byte descriptor, its length in bytes 28 to 31: a length of 10
      // gives 42.
      if (word & 0x200) {
        if (available < 32) {
          return HeaderPastEnd;
        }
        return 32 + std::int64_t(std::uint32_t(p[28]) | std::uint32_t(p[29]) << 8 | std::uint32_t(p[30]) << 16 |
                                 std::uint32_t(p[31]) << 24);
      }
      // Returned even when fewer than 32 bytes remain; the walks compare the size with what is
      // available.
      return 32;
    }
    case ResultDataSize::Rule::None:
      break;
  }
  return 0;
}

}  // namespace VELQOR
