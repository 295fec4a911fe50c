/*
 * Maps the flat, 1-based sequence of parameter descriptors to logical parameters, where a run of
 * table columns counts as one parameter, and back again. Descriptors are fed in order through add,
 * which builds one entry per parameter and one parameter number per descriptor. After complete,
 * the same add only compares a repeated sequence with what was stored. The lookups work on these
 * two lists and answer 0, false or null for an index they can't resolve.
 */
#include "Interfaces/VELQOR/Statement/TableParameterMap.hpp"

#include "mio/base/impl/exception.hpp"

namespace VELQOR {

// Turns any exception from growing the list into false and clears m_isHealthy, after which add
// refuses every further descriptor.
bool TableParameterMap::append_(std::uint32_t firstMetadataIndex, std::uint32_t columnCount) {
  try {
    Entry e;
    e.firstMetadataIndex = firstMetadataIndex;
    e.columnCount = columnCount;
    m_entries.push_back(e);
    return true;
  } catch (...) {
    m_isHealthy = false;
    return false;
  }
}

// Takes one descriptor; mode tells whether it opens a table, ends it, both or neither. A plain
// parameter followed by a three-column table gives the entries {1, 0} and {2, 3}, and the
// descriptors 1 to 4 get the parameters 1, 2, 2, 2.
bool TableParameterMap::add(std::uint8_t mode) {
  if (!m_isHealthy) return false;
  if (m_completed) return consistencyCheck(mode);
  const std::uint32_t k = ++m_metadataIndex;
  const bool first = (mode & FirstColumn) != 0;
  const bool last = (mode & LastColumn) != 0;
  if (first) {
    // A nonzero m_columnCount means a table is still open, and tables can't nest.
    if (m_columnCount != 0) return m_isHealthy = false;
    ++m_parameterIndex;
    m_hasTableParameter = true;
    m_columnCount = 1;
    if (last) {
      if (!append_(k, 1)) return false;
      m_columnCount = 0;
    }
  } else if (last) {
    if (m_columnCount == 0) return m_isHealthy = false;
    ++m_columnCount;
    // k is the table's last descriptor, so its first is k - count + 1: 4 - 3 + 1 = 2 in the
    // example above.
    if (!append_(k - m_columnCount + 1, m_columnCount)) return false;
    m_columnCount = 0;
  } else if (m_columnCount == 0) {
    m_hasNonTableParameter = true;
    // A column count of 0 marks an entry as a plain parameter; the lookups rely on this.
    if (!append_(k, 0)) return false;
    ++m_parameterIndex;
  } else {
    ++m_columnCount;
  }
  try {
    // A table's descriptors name the table, whose entry follows with its last column.
    m_parameterOf.push_back(m_parameterIndex);
  } catch (...) {
    return m_isHealthy = false;
  }
  return true;
}

// Replays the counters of the building pass and checks that descriptor k has the same role,
// parameter and column as before. A mismatch returns false but leaves entries and m_isHealthy
// alone.
bool TableParameterMap::consistencyCheck(std::uint8_t mode) {
  const std::uint32_t k = ++m_metadataIndex;
  if (!m_isHealthy) return false;
  const bool first = (mode & FirstColumn) != 0;
  const bool last = (mode & LastColumn) != 0;
  unsigned parameter = 0;
  unsigned column = 0;
  bool fits = false;
  if (first) {
    ++m_parameterIndex;
    m_columnCount = last ? 0 : 1;
    fits = getTableColumnIndex(k, parameter, column) && parameter == m_parameterIndex && column == 1;
  } else if (last || m_columnCount != 0) {
    ++m_columnCount;
    fits = getTableColumnIndex(k, parameter, column) && parameter == m_parameterIndex && column == m_columnCount;
    if (last) m_columnCount = 0;
  } else {
    ++m_parameterIndex;
    fits = getNonTableParameterIndex(k) == m_parameterIndex;
  }
  return fits;
}

// Rewinds the counters so that the checking pass starts again at descriptor 1; the entries and the
// health flag stay.
void TableParameterMap::complete() noexcept {
  m_completed = true;
  m_metadataIndex = 0;
  m_columnCount = 0;
  m_parameterIndex = 0;
}

// Yields null for the columns of a table whose last column hasn't arrived: they already carry its
// number, but the entry isn't there yet.
const TableParameterMap::Entry* TableParameterMap::lookup_(unsigned metadataIndex, unsigned& parameterIndex) const {
  if (metadataIndex == 0 || metadataIndex > m_parameterOf.size()) return nullptr;
  parameterIndex = m_parameterOf[metadataIndex - 1];
  return entry(parameterIndex);
}

bool TableParameterMap::isTableColumn(unsigned metadataIndex) const {
  unsigned p = 0;
  const Entry* e = lookup_(metadataIndex, p);
  return e != nullptr && e->columnCount != 0;
}

// The outputs are written only on success. With a table starting at descriptor 2, descriptor 4 is
// column 4 - 2 + 1 = 3.
bool TableParameterMap::getTableColumnIndex(unsigned metadataIndex, unsigned& parameterIndex,
                                            unsigned& columnIndex) const {
  unsigned p = 0;
  const Entry* e = lookup_(metadataIndex, p);
  if (e == nullptr || e->columnCount == 0) return false;
  parameterIndex = p;
  columnIndex = metadataIndex - e->firstMetadataIndex + 1;
  return true;
}

unsigned TableParameterMap::getNonTableParameterIndex(unsigned metadataIndex) const {
  unsigned p = 0;
  const Entry* e = lookup_(metadataIndex, p);
  return e != nullptr && e->columnCount == 0 ? p : 0;
}

const TableParameterMap::Entry* TableParameterMap::entry(unsigned parameterIndex) const {
  return parameterIndex == 0 || parameterIndex > m_entries.size() ? nullptr : &m_entries[parameterIndex - 1];
}

TableParameterMap::Entry* TableParameterMap::entry(unsigned parameterIndex) {
  return parameterIndex == 0 || parameterIndex > m_entries.size() ? nullptr : &m_entries[parameterIndex - 1];
}

// Inverse of getTableColumnIndex: column 3 of a table starting at 2 gives 2 + 3 - 1 = 4. A plain
// parameter has no columns, so it always gives 0.
unsigned TableParameterMap::getTableColumnMetadataIndex(unsigned parameterIndex, unsigned columnIndex) const {
  const Entry* e = entry(parameterIndex);
  if (e == nullptr || columnIndex == 0 || columnIndex > e->columnCount) return 0;
  return e->firstMetadataIndex + columnIndex - 1;
}

unsigned TableParameterMap::getNonTableMetadataIndex(unsigned parameterIndex) const {
  const Entry* e = entry(parameterIndex);
  return e != nullptr && e->columnCount == 0 ? e->firstMetadataIndex : 0;
}

// 0 stands both for a plain parameter and for an unknown index.
unsigned TableParameterMap::getTableColumnCount(unsigned parameterIndex) const {
  const Entry* e = entry(parameterIndex);
  return e != nullptr ? e->columnCount : 0;
}

ostream& operator<<(ostream& os, const TableParameterMap& map) {
  auto flag = [](bool b) { return int(b); };
  return os << "{isHealthy=" << flag(map.m_isHealthy) << " isValid=" << flag(map.isValid())
            << " hasTableParameter=" << flag(map.hasTableParameter())
            << " hasNonTableParameter=" << flag(map.hasNonTableParameter()) << " completed=" << flag(map.m_completed)
            << " metadataIndex=" << map.m_metadataIndex << " columnCount=" << map.m_columnCount
            << " parameterIndex=" << map.m_parameterIndex << " putIndex=" << map.putIndex
            << " putTableRowIndex=" << map.putTableRowIndex << "}";
}

}  // namespace VELQOR
