// The rows the cursor of a result set stands on, as the application reads
// them: the bound columns of the whole row set (fetch) and single values of a
// row, piece by piece when the buffer is smaller than the value (getObject).
// Owned by its result set. LOB values are read through the LOB host, which
// joins with the LOB support.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {

class ResultSet;

class RowSet : public ConnectionItem, public RuntimeItem {
 public:
  RowSet(ResultSet& resultSet, const RuntimeItem& item);
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;

  // Fills the bound columns of the current row set; the result set's errors are copied here.
  VELQOR_Retcode fetch();
  // One column of one row (-1: the cursor's row) into the buffer. A further
  // call for the same column goes on where the last one stopped; startPosition
  // (1-based, 0 = 1) starts elsewhere.
  VELQOR_Retcode getObject(int column, void* buffer, std::int64_t bufferLength, VELQOR_HostType hostType,
                           std::int64_t* lengthIndicator, bool terminate, std::int64_t* startPosition, std::int64_t row,
                           bool throughLOB);
  // Positioning inside a row set is not offered; only resets the piecewise read.
  VELQOR_Retcode setPos(unsigned position);
  [[nodiscard]] std::int64_t getDefaultRow() const;
  // A cursor move starts the next read of the same column at its beginning.
  void resetReadPosition() noexcept { m_readPosition = 1; }

 private:
  VELQOR_Retcode readValue_(int column, void* buffer, std::int64_t bufferLength, VELQOR_HostType hostType,
                            std::int64_t* lengthIndicator, bool terminate, std::int64_t* startPosition,
                            std::int64_t row);

  ResultSet& m_resultSet;
  std::int32_t m_lastColumn = 0;
  std::int64_t m_readPosition = 1;
};

}  // namespace VELQOR
