// Walks the values of one row of RESULTSET or OUTPUTPARAMETERS data by the
// wire type code of each column. The value sizes come from the data itself
// (length prefixes, LOB descriptors, NULL markers), so every step is checked
// against the end of the data: a value that would pass it is a protocol
// error, never a read beyond it.
#pragma once

#include <cstdint>

#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class ResultDataIterator {
 public:
  explicit ResultDataIterator(mion::allocator& allocator) noexcept : m_typeCodes(allocator) {}

  // The data of a part: base pointer and length of the valid bytes.
  void setData(const unsigned char* base, std::int64_t end) noexcept {
    m_dataBase = base;
    m_dataEnd = end;
    m_rowOffset = 0;
    resetColumn();
  }
  // Stands on the first column of the row at the given offset.
  void setRowOffset(std::int64_t rowOffset) noexcept {
    m_rowOffset = rowOffset;
    resetColumn();
  }
  void resetColumn() noexcept {
    m_columnOffset = 0;
    m_currentColumn = 0;
  }
  void setDataFormatVersion(std::int32_t version) noexcept { m_dataFormatVersion = version; }
  // One wire type code per column of the row.
  mion::vector<std::int32_t>& typeCodes() noexcept { return m_typeCodes; }

  [[nodiscard]] std::int64_t getRowOffset() const noexcept { return m_rowOffset; }
  [[nodiscard]] std::int64_t getColumnOffset() const noexcept { return m_columnOffset; }
  [[nodiscard]] std::int32_t getCurrentColumn() const noexcept { return m_currentColumn; }

  // First byte of the 1-based column's value, or null: without protocolError
  // for a column out of range or a type code without a size rule; with it set
  // when the row data ends before or inside the value. Leaves the iterator on
  // the returned column; a later column continues from there.
  [[nodiscard]] const unsigned char* getColumnData(int column, bool& protocolError) noexcept;

  // Moves past the value of the current column. rowEndedEarly is set when the
  // data ends before or inside it (the iterator then stays).
  void incrementColumn(bool& rowEndedEarly) noexcept;

  // Size of the value at p of a column of that type code at any data format
  // version; 0 for a code without a size rule. Reads at most available bytes.
  [[nodiscard]] static std::int64_t getColumnSizeLevel1(std::int32_t typeCode, const unsigned char* p,
                                                        std::int64_t available) noexcept;

 private:
  // Size by the data format version; 0: no rule, -1: the value's own header
  // passes the end.
  [[nodiscard]] std::int64_t columnSize(std::int32_t typeCode, const unsigned char* p,
                                        std::int64_t available) const noexcept;

  const unsigned char* m_dataBase = nullptr;
  std::int64_t m_dataEnd = 0;
  std::int64_t m_rowOffset = 0;
  std::int64_t m_columnOffset = 0;
  std::int32_t m_currentColumn = 0;
  mion::vector<std::int32_t> m_typeCodes;
  std::int32_t m_dataFormatVersion = 1;
};

}  // namespace VELQOR
