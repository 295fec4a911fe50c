#include "Interfaces/VELQOR/ResultSet/RowSet.hpp"

#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetHost.hpp"
#include "Interfaces/VELQOR/Statement/StatementTrace.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

RowSet::RowSet(ResultSet& resultSet, const RuntimeItem& item)
    : ConnectionItem(resultSet.getConnection()), RuntimeItem(item), m_resultSet(resultSet) {}

std::int64_t RowSet::getDefaultRow() const { return m_resultSet.getDefaultRow(); }

VELQOR_Retcode RowSet::fetch() {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::FETCH " << m_resultSet.getResultSetID() << " [" << static_cast<const void*>(&m_resultSet) << "] "
        << currenttime << "\nROWSET SIZE: " << m_resultSet.getRowSetSizeInternal() << "\n";
  }
  clearError();
  const VELQOR_Retcode rc = m_resultSet.fetch();
  if (rc != VELQOR_OK) m_error.assign(m_resultSet.m_error);
  return rc;
}

VELQOR_Retcode RowSet::setPos(unsigned position) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::SETPOS " << currenttime << " [" << static_cast<const void*>(this) << "]\nPOSITION: " << position
        << "\n";
  }
  clearError();
  if (const VELQOR_Retcode rc = m_resultSet.assertNotClosed(); rc != VELQOR_OK) return rc;
  switch (m_resultSet.getPositionState()) {
    case ResultSet::BeforeFirst:
      m_resultSet.m_error.setRuntimeError(m_resultSet, ERR_RESULTSET_BEFORE_FIRST);
      return VELQOR_NOT_OK;
    case ResultSet::AfterLast:
      m_resultSet.m_error.setRuntimeError(m_resultSet, ERR_RESULTSET_AFTER_LAST);
      return VELQOR_NOT_OK;
    default:
      break;
  }
  m_lastColumn = 0;
  m_readPosition = 1;
  if (position == 0 || position > m_resultSet.getRowSetSizeInternal()) {
    m_resultSet.m_error.setRuntimeError(m_resultSet, ERR_ROWSET_POSITION_INVALID, int(position));
    return VELQOR_NOT_OK;
  }
  m_error.setRuntimeError(*this, ERR_NOT_IMPLEMENTED, "RowSet::setPos", __FILE__, __LINE__);
  return VELQOR_NOT_OK;
}

VELQOR_Retcode RowSet::getObject(int column, void* buffer, std::int64_t bufferLength, VELQOR_HostType hostType,
                                 std::int64_t* lengthIndicator, bool terminate, std::int64_t* startPosition,
                                 std::int64_t row, bool throughLOB) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 15)) {
    *os << "\n::GETOBJECT " << m_resultSet.getResultSetID() << "\nCOLUMN " << column << "\n";
  }
  if (row == -1) {
    row = getDefaultRow();
  } else if (m_resultSet.getFetchedRowCount() != 0) {
    const std::int64_t first = m_resultSet.getCurrentRowPosition();
    if (row < first || row > first + std::int64_t(m_resultSet.getFetchedRowCount()) - 1) {
      m_error.setRuntimeError(*this, ERR_ROWSET_POSITION_INVALID, int(row));
      return VELQOR_NOT_OK;
    }
  }
  clearError();
  if (const VELQOR_Retcode rc = m_resultSet.assertNotClosed(); rc != VELQOR_OK) return rc;
  if (bufferLength < 0) {
    m_error.setRuntimeError(*this, ERR_NEGATIVE_BUFFER_LENGTH, column, int(bufferLength));
    return VELQOR_NOT_OK;
  }
  Conversion::Translator* translator = m_resultSet.getColumnTranslator(column);
  if (translator == nullptr) {
    m_error.setRuntimeError(*this, ERR_INVALID_COLUMN_INDEX, column);
    return VELQOR_NOT_OK;
  }
  if (translator->isLOB() || throughLOB) {
    // LOB values are read through their locators, which join with the LOB support.
    m_error.setRuntimeError(*this, ERR_NOT_IMPLEMENTED, "LOB column read", __FILE__, __LINE__);
    return VELQOR_NOT_OK;
  }
  return readValue_(column, buffer, bufferLength, hostType, lengthIndicator, terminate, startPosition, row);
}

VELQOR_Retcode RowSet::readValue_(int column, void* buffer, std::int64_t bufferLength, VELQOR_HostType hostType,
                                  std::int64_t* lengthIndicator, bool terminate, std::int64_t* startPosition,
                                  std::int64_t row) {
  Conversion::Translator& translator = *m_resultSet.getColumnTranslator(column);
  if (column != m_lastColumn) {
    m_lastColumn = column;
    m_readPosition = 1;
  }
  if (startPosition != nullptr) m_readPosition = *startPosition == 0 ? 1 : *startPosition;
  const ResultConversionSettings& settings = m_resultSet.getConversionSettings();
  Conversion::ConversionOptions options = conversionOptions(settings, translator, column, hostType, terminate);
  options.rowIndex = row - 1;
  std::int64_t scratchIndicator = 0;
  Conversion::HostValue host{buffer, bufferLength, lengthIndicator != nullptr ? lengthIndicator : &scratchIndicator};
  Conversion::DatabaseValue value;

  // A row of the row set other than the cursor's: the walk stands there for the read.
  const std::int64_t cursorRow = getDefaultRow();
  FetchChunk* chunk = m_resultSet.getCurrentFetchChunk();
  bool protocolError = false;
  const bool moved = row != cursorRow && chunk != nullptr;
  if (moved && !chunk->setRow(row, protocolError)) {
    m_error.setRuntimeError(*this, ERR_ROWSET_POSITION_INVALID, int(row));
    return VELQOR_NOT_OK;
  }
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  try {
    rc = m_resultSet.readAndConvertValue(column,
                                         static_cast<Communication::Protocol::DataTypeCodeEnum>(translator.typeCode),
                                         value, m_readPosition, hostType, host, options, m_error, &translator);
  } catch (const Conversion::OutputConversionException& e) {
    m_error.assign(e.getError());
    m_error.traceErrorAndEvaluateTraceStopping(getConnectionTracer());
    rc = e.getReturnCode();
  } catch (const mion::null_pointer&) {
    m_error.setRuntimeError(*this, ERR_NO_DATA_AT_COLUMN, column);
    rc = VELQOR_NOT_OK;
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    rc = VELQOR_NOT_OK;
  } catch (const mion::exception& e) {
    m_error.setUnexpectedException(*this, e, ERR_UNHANDLED_EXCEPTION);
    rc = VELQOR_NOT_OK;
  }
  if (moved) (void)chunk->setRow(cursorRow, protocolError);
  if (rc == VELQOR_NOT_OK && m_error.getErrorCount() == 0) m_error.assign(m_resultSet.m_error);
  return rc;
}

}  // namespace VELQOR
