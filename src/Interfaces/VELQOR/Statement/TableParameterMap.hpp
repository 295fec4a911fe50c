#pragma once
// How the parameter descriptors of a statement group into parameters: a
// table-typed parameter is a run of descriptors, one per column, marked by
// bit 0x08 of its first and 0x10 of its last column's mode byte. Two
// numberings: a metadata index counts descriptors, a parameter index counts
// parameters (a table once); both from 1. Also the per-parameter chunk that
// the application declared for the next execute and where the execute stands
// in writing the rows. Queries never record an error: an index outside the
// map answers false or 0.

#include <cstdint>

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class TableParameterMap {
 public:
  static constexpr std::uint8_t FirstColumn = 0x08;
  static constexpr std::uint8_t LastColumn = 0x10;

  struct Entry {
    std::uint32_t firstMetadataIndex = 0;
    std::uint32_t columnCount = 0;  // 0: a plain parameter
    std::uint32_t rowCount = 0;
    std::uint32_t rowSize = 0;
    std::uint8_t firstChunk = 1;  // the declared chunk's first part is still to be written
    std::uint8_t isLast = 1;
  };

  explicit TableParameterMap(mion::allocator& allocator) : m_parameterOf(allocator), m_entries(allocator) {}

  // Registers the next descriptor by its mode byte; false (and unhealthy for
  // good) when it does not fit the sequence or memory ran out.
  bool add(std::uint8_t mode);
  // After completion: the next descriptor of a new description is compared instead.
  bool consistencyCheck(std::uint8_t mode);
  // Counters to 0, later descriptors are checked.
  void complete() noexcept;

  [[nodiscard]] bool isTableColumn(unsigned metadataIndex) const;
  [[nodiscard]] bool getTableColumnIndex(unsigned metadataIndex, unsigned& parameterIndex, unsigned& columnIndex) const;
  [[nodiscard]] unsigned getNonTableParameterIndex(unsigned metadataIndex) const;
  // By parameter index (1-based); null for 0 or beyond the map.
  [[nodiscard]] const Entry* entry(unsigned parameterIndex) const;
  [[nodiscard]] Entry* entry(unsigned parameterIndex);
  [[nodiscard]] std::uint32_t getEntryCount() const noexcept { return std::uint32_t(m_entries.size()); }
  [[nodiscard]] unsigned getTableColumnMetadataIndex(unsigned parameterIndex, unsigned columnIndex) const;
  [[nodiscard]] unsigned getNonTableMetadataIndex(unsigned parameterIndex) const;
  [[nodiscard]] unsigned getTableColumnCount(unsigned parameterIndex) const;

  [[nodiscard]] bool isHealthy() const noexcept { return m_isHealthy; }
  [[nodiscard]] bool isValid() const noexcept { return m_isHealthy && m_columnCount == 0; }
  [[nodiscard]] bool hasTableParameter() const noexcept { return isValid() && m_hasTableParameter; }
  [[nodiscard]] bool hasNonTableParameter() const noexcept { return isValid() && m_hasNonTableParameter; }
  [[nodiscard]] bool isCompleted() const noexcept { return m_completed; }

  // Where the execute stands in writing the declared chunks.
  std::uint32_t putIndex = 0;
  std::uint32_t putTableRowIndex = 0;

  friend ostream& operator<<(ostream& os, const TableParameterMap& map);

 private:
  // The entry of descriptor metadataIndex; null outside the map.
  [[nodiscard]] const Entry* lookup_(unsigned metadataIndex, unsigned& parameterIndex) const;
  bool append_(std::uint32_t firstMetadataIndex, std::uint32_t columnCount);

  bool m_isHealthy = true;
  bool m_hasTableParameter = false;
  bool m_hasNonTableParameter = false;
  bool m_completed = false;
  std::uint32_t m_metadataIndex = 0;
  std::uint32_t m_columnCount = 0;
  std::uint32_t m_parameterIndex = 0;
  mion::vector<std::uint32_t> m_parameterOf;  // per descriptor: its parameter index
  mion::vector<Entry> m_entries;
};

}  // namespace VELQOR
