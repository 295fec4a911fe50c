// Walks the values of RESULTSET or OUTPUTPARAMETERS data row by row and value
// by value, by the wire type code of each column. Values are found where they
// lie; nothing is copied or allocated. The value sizes come from the data
// itself (length prefixes, LOB descriptors, NULL markers), so every step is
// checked against the end of the data: a value that would pass it is a
// protocol error, never a read beyond it. The type codes belong to the owner
// (the result's metadata) and must outlive the iterator's use.
#pragma once

#include <cstdint>

#include "api/Communication/Protocol/ProtocolEnums.hpp"

namespace VELQOR {

class ResultDataIterator {
 public:
  using TypeCode = Communication::Protocol::DataTypeCodeEnum;

  ResultDataIterator() noexcept = default;

  // The data of a part: first data byte, bufferLength and row count. Stands
  // on the first value of row 0.
  void setData(const unsigned char* data, std::uint64_t length, std::int32_t rowCount = 1) noexcept {
    m_data = data;
    m_dataLength = std::int64_t(length);
    m_rowCount = rowCount;
    m_rowOffset = 0;
    m_rowIndex = 0;
    resetColumn();
  }
  void setTypeCodes(const TypeCode* begin, const TypeCode* end) noexcept {
    m_typesBegin = begin;
    m_typesEnd = end;
    m_knownSize = 0;
  }
  void setDataFormatVersion(std::int32_t version) noexcept {
    m_dataFormatVersion = version;
    m_knownSize = 0;
  }
  // Back to the empty state (format version 1).
  void clear() noexcept { *this = ResultDataIterator(); }

  // Stands on the first value of the row at the given offset.
  void setRowOffset(std::int64_t rowOffset) noexcept {
    m_rowOffset = rowOffset;
    resetColumn();
  }
  void resetColumn() noexcept {
    m_valueOffset = 0;
    m_columnIndex = 0;
    m_knownSize = 0;
  }

  // Moves to the first value of the 0-based row: from the current row when it
  // lies at or after it, else from row 0. False when the row is not below the
  // row count or a row on the way cannot be stepped over (protocolError set
  // when the data ends before or inside a value).
  [[nodiscard]] bool setRow(std::int32_t row, bool& protocolError) noexcept {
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
  // Moves to the first value of the next row (steps over what is left of this one).
  [[nodiscard]] bool nextRow(bool& protocolError) noexcept {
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

  // Steps to the next value of the current row. False when the row has no
  // further value (no error), for a type code without a size rule (no error),
  // or with protocolError set when the data ends before or inside the value.
  [[nodiscard]] bool incrementColumn(bool& protocolError) noexcept {
    if (m_columnIndex >= getColumnCount()) {
      return false;
    }
    std::int64_t size = m_knownSize;
    if (size == 0) {
      const std::int64_t at = m_rowOffset + m_valueOffset;
      const std::int64_t available = m_dataLength - at;
      if (available <= 0) {
        protocolError = true;
        return false;
      }
      size = valueSize(m_typesBegin[m_columnIndex], m_data + at, available);
      if (size == 0) {
        return false;
      }
      if (size < 0 || size > available) {
        protocolError = true;
        return false;
      }
    }
    ++m_columnIndex;
    m_valueOffset += size;
    m_knownSize = 0;
    return true;
  }

  // First byte of the 1-based column's value in the current row, or null:
  // without protocolError for a column out of range or a type code without a
  // size rule; with it when the data ends before or inside the value. Leaves
  // the iterator on that column; a later column continues from there, an
  // earlier one rewinds to the row's first value.
  [[nodiscard]] const unsigned char* getColumnData(int column, bool& protocolError) noexcept {
    if (column < 1 || column > getColumnCount()) {
      return nullptr;
    }
    if (m_columnIndex >= column) {
      resetColumn();
    }
    while (m_columnIndex < column - 1) {
      if (!incrementColumn(protocolError)) {
        return nullptr;
      }
    }
    const std::int64_t at = m_rowOffset + m_valueOffset;
    const std::int64_t available = m_dataLength - at;
    if (available <= 0) {
      protocolError = true;
      return nullptr;
    }
    const std::int64_t size = valueSize(m_typesBegin[m_columnIndex], m_data + at, available);
    if (size == 0) {
      return nullptr;
    }
    if (size < 0 || size > available) {
      protocolError = true;
      return nullptr;
    }
    m_knownSize = size;  // the next step over this value needs no second look
    return m_data + at;
  }

  // Size of the value at p by its type code alone (any data format version);
  // 0 for a code without a size rule, -1 when the value's own header (length
  // prefix, LOB descriptor) passes the available bytes.
  [[nodiscard]] static std::int64_t getColumnSizeLevel1(TypeCode typeCode, const unsigned char* p,
                                                        std::int64_t available) noexcept;
  // Size by the type code and the data format version, as the walk uses it.
  [[nodiscard]] std::int64_t valueSize(TypeCode typeCode, const unsigned char* p,
                                       std::int64_t available) const noexcept {
    const int code = int(typeCode);
    const std::int32_t v = m_dataFormatVersion;
    if (v >= 3 && v <= 8) {
      if (code == 14 || code == 15) {
        return 4;
      }
      if (code == 28) {
        return 1;
      }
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
    return getColumnSizeLevel1(typeCode, p, available);
  }

  [[nodiscard]] const unsigned char* getDataAddress() const noexcept { return m_data; }
  [[nodiscard]] std::uint64_t getDataLength() const noexcept { return std::uint64_t(m_dataLength); }
  [[nodiscard]] std::int64_t getRowOffset() const noexcept { return m_rowOffset; }
  [[nodiscard]] std::int64_t getValueOffset() const noexcept { return m_valueOffset; }
  [[nodiscard]] std::int32_t getRowIndex() const noexcept { return m_rowIndex; }
  [[nodiscard]] std::int32_t getColumnIndex() const noexcept { return m_columnIndex; }
  [[nodiscard]] std::int32_t getRowCount() const noexcept { return m_rowCount; }
  [[nodiscard]] std::int32_t getColumnCount() const noexcept { return std::int32_t(m_typesEnd - m_typesBegin); }
  [[nodiscard]] const TypeCode* getTypeCodes() const noexcept { return m_typesBegin; }
  [[nodiscard]] std::int32_t getDataFormatVersion() const noexcept { return m_dataFormatVersion; }

 private:
  const unsigned char* m_data = nullptr;
  std::int64_t m_dataLength = 0;
  std::int64_t m_rowOffset = 0;
  std::int64_t m_valueOffset = 0;
  std::int32_t m_rowIndex = 0;
  std::int32_t m_columnIndex = 0;
  std::int32_t m_rowCount = 0;
  const TypeCode* m_typesBegin = nullptr;
  const TypeCode* m_typesEnd = nullptr;
  std::int32_t m_dataFormatVersion = 1;
  // Size of the value at the current position once getColumnData checked it; 0 unknown.
  std::int64_t m_knownSize = 0;
};

inline std::int64_t ResultDataIterator::getColumnSizeLevel1(TypeCode typeCode, const unsigned char* p,
                                                            std::int64_t available) noexcept {
  constexpr std::int64_t HeaderPastEnd = -1;
  auto fixedOrNull = [](std::int64_t size, const unsigned char* v) -> std::int64_t { return v[0] == 0 ? 1 : size; };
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

}  // namespace VELQOR
