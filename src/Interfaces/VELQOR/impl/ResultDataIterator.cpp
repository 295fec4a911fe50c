/*
 * Moves between rows whose lengths are known only by stepping over their values, so going back
 * restarts at row 0.
 */
#include "Interfaces/VELQOR/impl/ResultDataIterator.hpp"

namespace VELQOR {

bool ResultDataIterator::nextRow(bool& protocolError) noexcept {
  if (m_rowIndex + 1 >= m_rowCount) {
    return false;
  }
  while (m_columnIndex < getColumnCount()) {
    if (!incrementColumn(protocolError)) {
      return false;
    }
  }
  // After the loop the value offset equals the row's length, so the sum is the next row's start.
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
