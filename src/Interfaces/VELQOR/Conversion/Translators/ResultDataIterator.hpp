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

namespace ResultDataSize {
struct RuleEntry;
}  // namespace ResultDataSize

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
      resetColumn();
    } else if (row == m_rowIndex) {
      resetColumn();
    }
    // A later row: the step continues from the current value, over the sizes
    // already known, rather than walking this row again from its start.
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
    if (m_knownSize != 0 && m_columnIndex + 1 == getColumnCount()) {
      // On the row's last value, its size known (a fill's row walk ends so): one step.
      m_rowOffset += m_valueOffset + m_knownSize;
      ++m_rowIndex;
      resetColumn();
      return true;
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
    // The usual steps of a row walk, small enough to be inlined into it: the
    // column right after the one found last (its size known), or the column
    // the iterator stands on (the row's first).
    if (column <= getColumnCount()) [[likely]] {
      if (m_knownSize != 0 && column == m_columnIndex + 2) {
        ++m_columnIndex;
        m_valueOffset += m_knownSize;
        m_knownSize = 0;
        return valueHere(protocolError);
      }
      if (m_knownSize == 0 && column == m_columnIndex + 1) {
        return valueHere(protocolError);
      }
    }
    return findColumnData(column, protocolError);
  }

  // The first `count` values of the current row, walked from its first value
  // (where setRow leaves the iterator): value i (0-based) at values[i].
  // rules[i] is ResultDataSize::Rules' entry of column i's type code (the
  // caller looks them up once for many rows). The iterator then stands on
  // value count - 1, its size known, as after getColumnData(count). False,
  // the iterator unmoved, when the row has fewer values, a value has no size
  // rule or the data ends before or inside one.
  [[nodiscard]] bool locateValues(const unsigned char** values, int count,
                                  const ResultDataSize::RuleEntry* rules) noexcept;

  // The same walk a value at a time, for a caller that uses each value before
  // it looks for the next: start on the first value of the current row, then
  // value i, i + 1, ... with its rule (null, the iterator unmoved, as
  // locateValues fails), and standOn the last one used.
  struct ValueWalk {
    const unsigned char* data;
    std::int64_t length;
    std::int64_t at;
    std::int64_t size;
  };
  [[nodiscard]] bool standsOnRowStart() const noexcept {
    return m_columnIndex == 0 && m_valueOffset == 0 && m_knownSize == 0;
  }
  [[nodiscard]] ValueWalk startWalk() const noexcept { return {m_data, m_dataLength, m_rowOffset, 0}; }
  [[nodiscard]] const unsigned char* walkValue(ValueWalk& walk, int i,
                                               const ResultDataSize::RuleEntry& rule) const noexcept;
  void standOn(const ValueWalk& walk, int i) noexcept {
    m_columnIndex = i;
    m_valueOffset = walk.at - m_rowOffset;
    m_knownSize = walk.size;
  }
  // The first value of the row count rows on, which starts at offset (the
  // caller walked the rows between); false, unmoved, past the row count.
  [[nodiscard]] bool enterRowAhead(std::int32_t count, std::int64_t offset) noexcept {
    if (m_rowIndex + count >= m_rowCount) {
      return false;
    }
    m_rowOffset = offset;
    m_rowIndex += count;
    resetColumn();
    return true;
  }
  // The first value of the next row after a walk that ended on the last value
  // of this one: as standOn and nextRow from there, without the steps between.
  // False, the iterator left on that last value, when there is no next row.
  [[nodiscard]] bool enterRowAfter(const ValueWalk& walk) noexcept {
    if (m_rowIndex + 1 >= m_rowCount) {
      standOn(walk, getColumnCount() - 1);
      return false;
    }
    m_rowOffset = walk.at + walk.size;
    ++m_rowIndex;
    resetColumn();
    return true;
  }

  // Size of the value at p by its type code alone (any data format version);
  // 0 for a code without a size rule, -1 when the value's own header (length
  // prefix, LOB descriptor) passes the available bytes.
  [[nodiscard]] static std::int64_t getColumnSizeLevel1(TypeCode typeCode, const unsigned char* p,
                                                        std::int64_t available) noexcept;
  // Size by the type code and the data format version, as the walk uses it.
  [[nodiscard]] std::int64_t valueSize(TypeCode typeCode, const unsigned char* p,
                                       std::int64_t available) const noexcept;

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
  // getColumnData's general case: any column, from wherever the iterator stands.
  [[nodiscard]] const unsigned char* findColumnData(int column, bool& protocolError) noexcept;
  // The value at the current position, its size checked and kept.
  [[nodiscard]] const unsigned char* valueHere(bool& protocolError) noexcept {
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
  // valueSize beyond the fixed sizes and short length prefixes.
  [[nodiscard]] std::int64_t sizeByVersionAndRule(TypeCode typeCode, const unsigned char* p,
                                                  std::int64_t available) const noexcept;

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

namespace ResultDataSize {

// How a value's size follows from its type code; a table by code replaces a
// chain of comparisons on every value of the walk.
enum class Rule : unsigned char {
  None,           // no size rule (size 0)
  Fixed,          // always `size` bytes
  FixedOrNull,    // a NULL marker byte 0 alone, else `size` bytes
  Prefixed,       // a length prefix (1, 3 or 5 bytes) and the bytes it counts
  LobDescriptor,  // a LOB descriptor, with the data included or not
};

struct RuleEntry {
  Rule rule = Rule::None;
  unsigned char size = 0;
  bool versioned = false;  // the data format version changes the size
};

constexpr RuleEntry ruleOf(int code) noexcept {
  switch (code) {
    case 1:
      return {Rule::FixedOrNull, 2};
    case 2:
      return {Rule::FixedOrNull, 3};
    case 3:
      return {Rule::FixedOrNull, 5};
    case 4:
      return {Rule::FixedOrNull, 9};
    case 5:
      return {Rule::Fixed, 16};
    case 14:
    case 15:
      return {Rule::Fixed, 4, true};
    case 6:
    case 63:
    case 64:
      return {Rule::Fixed, 4};
    case 7:
    case 16:
    case 45:
    case 61:
    case 62:
      return {Rule::Fixed, 8};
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
    case 75:
      return {Rule::Prefixed, 0};
    case 25:
    case 26:
    case 27:
    case 31:
    case 32:
    case 51:
    case 53:
      return {Rule::LobDescriptor, 0};
    case 28:
    case 76:
    case 81:
    case 82:
      return {Rule::None, 0, true};
    default:
      return {Rule::None, 0};
  }
}

struct RuleTable {
  RuleEntry entries[256];
  constexpr RuleTable() noexcept {
    for (int code = 0; code < 256; ++code) {
      entries[code] = ruleOf(code);
    }
  }
};

inline constexpr RuleTable Rules;

}  // namespace ResultDataSize

inline std::int64_t ResultDataIterator::valueSize(TypeCode typeCode, const unsigned char* p,
                                                  std::int64_t available) const noexcept {
  // Most values: a fixed size, a NULL marker or a short length prefix.
  const ResultDataSize::RuleEntry& entry = ResultDataSize::Rules.entries[static_cast<unsigned char>(typeCode)];
  if (available >= 1 && !entry.versioned) {
    if (entry.rule == ResultDataSize::Rule::Fixed) {
      return entry.size;
    }
    if (entry.rule == ResultDataSize::Rule::FixedOrNull) {
      return p[0] == 0 ? 1 : entry.size;
    }
    if (entry.rule == ResultDataSize::Rule::Prefixed && p[0] < 246) {
      return p[0] + 1;
    }
  }
  return sizeByVersionAndRule(typeCode, p, available);
}

inline const unsigned char* ResultDataIterator::walkValue(ValueWalk& walk, int i,
                                                          const ResultDataSize::RuleEntry& rule) const noexcept {
  walk.at += walk.size;
  const std::int64_t available = walk.length - walk.at;
  if (available <= 0) {
    return nullptr;
  }
  const unsigned char* const p = walk.data + walk.at;
  // valueSize's steps, the table entry given.
  std::int64_t size;
  if (!rule.versioned && rule.rule == ResultDataSize::Rule::Fixed) {
    size = rule.size;
  } else if (!rule.versioned && rule.rule == ResultDataSize::Rule::FixedOrNull) {
    size = p[0] == 0 ? 1 : rule.size;
  } else if (!rule.versioned && rule.rule == ResultDataSize::Rule::Prefixed && p[0] < 246) {
    size = p[0] + 1;
  } else {
    size = sizeByVersionAndRule(m_typesBegin[i], p, available);
  }
  if (size <= 0 || size > available) {
    return nullptr;
  }
  walk.size = size;
  return p;
}

inline bool ResultDataIterator::locateValues(const unsigned char** values, int count,
                                             const ResultDataSize::RuleEntry* rules) noexcept {
  if (count < 1 || count > getColumnCount() || !standsOnRowStart()) {
    return false;
  }
  ValueWalk walk = startWalk();
  for (int i = 0; i < count; ++i) {
    const unsigned char* const p = walkValue(walk, i, rules[i]);
    if (p == nullptr) {
      return false;
    }
    values[i] = p;
  }
  standOn(walk, count - 1);
  return true;
}

}  // namespace VELQOR
