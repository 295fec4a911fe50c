// The rows the cursor of a result set stands on, as the application reads
// them: the bound columns of the whole row set (fetch) and single values of a
// row, piece by piece when the buffer is smaller than the value (getObject).
// Owned by its result set. LOB values are read through their locators: the
// row set keeps the readers of its rows until the cursor moves.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "Interfaces/VELQOR/Lob/LOB.hpp"
#include "Interfaces/VELQOR/Lob/LOBHost.hpp"
#include "Interfaces/VELQOR/Lob/ReadLOBHost.hpp"
#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class ResultSet;
class Parameter;

class RowSet : public ConnectionItem, public RuntimeItem, public LOBColumnSource, public LOBReadHost {
 public:
  RowSet(ResultSet& resultSet, const RuntimeItem& item);
  RowSet(const RowSet&) = delete;
  RowSet& operator=(const RowSet&) = delete;
  ~RowSet() override { clearLOBs(); }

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
  // A cursor move starts the next read of the same column at its beginning
  // and drops the LOB readers of the rows left.
  void resetReadPosition() noexcept {
    m_readPosition = 1;
    m_lastColumn = 0;
    clearLOBs();
  }
  // Drops the LOB handles and readers of the rows.
  void clearLOBs() noexcept;
  // LOBColumnSource: a bound LOB column of the fill; its reader stays for getObject.
  VELQOR_Retcode fillLOBValue(HeapResultSetPart& part, Conversion::Translator& translator, std::int64_t row,
                              VELQOR_HostType hostType, Conversion::HostValue& host, bool terminate) override;
  // Total length of a LOB column's value: bytes, or characters for a
  // character LOB; -1 for NULL or with an error recorded.
  [[nodiscard]] std::int64_t getLOBLength(int column, std::int64_t row);
  // Pattern search in a LOB column's value from the 1-based start; the
  // 1-based position found, NO_DATA_FOUND when absent.
  VELQOR_Retcode findInLOB(int column, std::int64_t row, const void* pattern, std::int64_t patternLength,
                           int patternEncoding, std::int64_t start, std::int64_t& found);
  [[nodiscard]] ReadLOBHost& getReadLOBHost() noexcept { return m_readLOBs; }
  // LOBReadHost: the handles made for columns bound with a LOB host type.
  VELQOR_Retcode getLOBData(LOB& lob, void* data, std::int64_t* lengthIndicator, std::int64_t size,
                            std::int64_t& position, bool terminate, std::int64_t& written) override;
  std::int64_t getLOBLength(LOB& lob) override { return getLOBLength(lob.getIndex(), lob.getRow()); }
  Connection* getLOBConnection() const noexcept override { return getConnection(); }
  // The result set: the application reads a row set's errors there.
  ConnectionItem& getLOBItem() noexcept override;
  LOBHost* getHandleSet() noexcept override { return &m_handles; }
  VELQOR_Retcode findInLOB(LOB& lob, const void* pattern, std::int64_t patternLength, int encoding, std::int64_t start,
                           std::int64_t& found) override {
    return findInLOB(lob.getIndex(), lob.getRow(), pattern, patternLength, encoding, start, found);
  }
  // keepAlive: a copy of the handle and its reader, hosted by the connection,
  // outlives this result (copy set); false changes nothing.
  VELQOR_Retcode keepLOBAlive(LOB& lob, bool keepAlive, LOB*& copy) override;
  // Bytes the last getObject of a LOB column delivered.
  [[nodiscard]] std::int64_t getLastLOBPieceLength() const noexcept { return m_lastLOBPiece; }

 private:
  VELQOR_Retcode readValue_(int column, void* buffer, std::int64_t bufferLength, VELQOR_HostType hostType,
                            std::int64_t* lengthIndicator, bool terminate, std::int64_t* startPosition,
                            std::int64_t row);

  // The reader of a LOB column's value in the row, made from the row data
  // when the fill did not make it; null for NULL (indicator -1) or an error.
  // nullTarget: the buffer a NULL value is written into (-1 and a character buffer's terminator).
  Conversion::ReadLOB* findReader_(Conversion::Translator& translator, int column, std::int64_t row,
                                   std::int64_t* lengthIndicator, VELQOR_Retcode& rc,
                                   const Parameter* nullTarget = nullptr);
  // A NULL value through the translator's output path, which writes it.
  VELQOR_Retcode nullOutput_(Conversion::Translator& translator, HeapResultSetPart& part, const Parameter& binding);
  VELQOR_Retcode readLOB_(Conversion::Translator& translator, int column, void* buffer, std::int64_t bufferLength,
                          VELQOR_HostType hostType, std::int64_t* lengthIndicator, bool terminate,
                          std::int64_t* startPosition, std::int64_t row);

  ResultSet& m_resultSet;
  ReadLOBHost m_readLOBs;
  LOBHost m_handles;
  std::int64_t m_lastLOBPiece = 0;
  std::int32_t m_lastColumn = 0;
  std::int64_t m_readPosition = 1;
};

}  // namespace VELQOR
