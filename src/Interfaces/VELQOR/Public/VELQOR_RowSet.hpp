#pragma once
// Public handle of the rows a result set's cursor stands on: fills the bound
// columns of the current row set and reports what that fill delivered. It
// holds a storage item over the result set, not over a row set, so it follows
// the result set through every move. The updatable form accepts no changes.

#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/VELQOR/Public/PublicExport.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItem.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {

class ResultSet;
class RowSet;

class VELQOR_EXPORT VELQOR_RowSet : public VELQOR_ConnectionItem {
 public:
  explicit VELQOR_RowSet(ResultSet* resultSet) noexcept;

  // Fills the bound columns of the rows the cursor stands on.
  VELQOR_Retcode fetch();
  // One column of the cursor's row; a further call for the same column goes
  // on where the last one stopped, unless startPosition (1-based) says where.
  VELQOR_Retcode getObject(int column, VELQOR_HostType type, void* buffer, long long* lengthIndicator,
                           long long bufferSize, bool terminate);
  VELQOR_Retcode getObject(int column, VELQOR_HostType type, void* buffer, long long* lengthIndicator,
                           long long bufferSize, long long startPosition, bool terminate);
  VELQOR_Retcode setPos(unsigned int position);
  // LOB columns of the cursor's row: the whole value's length (bytes of a
  // BLOB or CLOB, characters of an NCLOB; -1 for NULL or on error), the
  // bytes the last getObject of a LOB column delivered, and the 1-based
  // position of a pattern from the 1-based start (NO_DATA_FOUND if absent).
  [[nodiscard]] long long getLOBLength(int column);
  [[nodiscard]] long long getLastLOBPieceLength() const;
  VELQOR_Retcode findInLOB(int column, const void* pattern, long long patternLength,
                           VELQOR_StringEncodingType::Encoding patternEncoding, long long start, long long* found);
  // Rows the last fetch delivered.
  [[nodiscard]] std::uint32_t getRowsAffected() const;
  // Status per row of the last fetch; null without result set.
  [[nodiscard]] const std::int32_t* getRowStatus() const;

 protected:
  [[nodiscard]] ResultSet* resultSet() const noexcept;

 private:
  VELQOR_Retcode read(int column, VELQOR_HostType type, void* buffer, long long* lengthIndicator, long long bufferSize,
                      long long* startPosition, bool terminate);
};

class VELQOR_EXPORT VELQOR_UpdatableRowSet : public VELQOR_RowSet {
 public:
  using VELQOR_RowSet::VELQOR_RowSet;

  // Changes through a row set are not offered: all answer INVALID_OBJECT.
  VELQOR_Retcode insertRow(unsigned int row);
  VELQOR_Retcode updateRow(unsigned int row);
  VELQOR_Retcode deleteRow(unsigned int row);
  VELQOR_Retcode putData(void* data, long long* lengthIndicator);
};

}  // namespace VELQOR
