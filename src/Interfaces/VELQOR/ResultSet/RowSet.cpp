/*
 * Delivers column values of the fetched rows to the application. getObject checks row, buffer
 * length and column, then sends ordinary columns to readValue_ and LOB columns to readLOB_. A LOB
 * is read through a reader kept in m_readLOBs under its column and row, so later pieces, length
 * queries, searches and keep-alive copies find the same one. Reading a row other than the cursor's
 * moves the shared chunk there, and it has to be put back before returning. m_lastColumn and
 * m_readPosition carry a piecewise read from one call to the next.
 */
#include "Interfaces/VELQOR/ResultSet/RowSet.hpp"

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Lob/KeepAliveLOBs.hpp"
#include "Interfaces/VELQOR/Lob/ReadLOB.hpp"
#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetHost.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"
#include "mio/base/impl/exception.hpp"

#include <new>

namespace VELQOR {

// Readers and handles both take their memory from the result set's allocator.
RowSet::RowSet(ResultSet& resultSet, const RuntimeItem& item)
    : ConnectionItem(resultSet.getConnection()),
      RuntimeItem(item),
      m_resultSet(resultSet),
      m_readLOBs(resultSet.getAllocator()),
      m_handles(resultSet.getAllocator()) {}

// Handles and readers go together, because a handle finds its reader by column and row in
// m_readLOBs.
void RowSet::clearLOBs() noexcept {
  m_handles.clearLOBs();
  m_readLOBs.clearReadLOBs();
}

std::int64_t RowSet::getDefaultRow() const { return m_resultSet.getDefaultRow(); }

VELQOR_Retcode RowSet::fetch() {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::FETCH " << m_resultSet.getResultSetID() << " [" << static_cast<const void*>(&m_resultSet) << "] "
        << currenttime << "\nROWSET SIZE: " << m_resultSet.getRowSetSizeInternal() << "\n";
  }
  clearError();
  const VELQOR_Retcode rc = m_resultSet.fetch();
  // Copied for each code other than VELQOR_OK, so the warnings of a successful fetch reach the
  // caller too.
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
  // Positions inside the row set count from 1 up to its size.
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
  // -1 asks for the default row. An explicit row is an absolute number and must lie among the
  // fetched rows: with the first at 21 and 10 fetched, 21 to 30 are accepted. When no rows are
  // counted as fetched, this range check is skipped.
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
  // The translator decides the path. A call made through a LOB handle is refused when the column
  // is not a LOB.
  if (translator->isLOB()) {
    return readLOB_(*translator, column, buffer, bufferLength, hostType, lengthIndicator, terminate, startPosition,
                    row);
  }
  if (throughLOB) {
    m_error.setRuntimeError(*this, ERR_INVALID_LOB);
    return VELQOR_NOT_OK;
  }
  return readValue_(column, buffer, bufferLength, hostType, lengthIndicator, terminate, startPosition, row);
}

VELQOR_Retcode RowSet::readValue_(int column, void* buffer, std::int64_t bufferLength, VELQOR_HostType hostType,
                                  std::int64_t* lengthIndicator, bool terminate, std::int64_t* startPosition,
                                  std::int64_t row) {
  Conversion::Translator& translator = *m_resultSet.getColumnTranslator(column);
  // Another column starts at its first position; the same column goes on where the last piece
  // ended, as the conversion advances m_readPosition.
  if (column != m_lastColumn) {
    m_lastColumn = column;
    m_readPosition = 1;
  }
  // An explicit start overrides the remembered position, and 0 is taken as 1. An offset of 0 would
  // switch off the advance in the conversion.
  if (startPosition != nullptr) m_readPosition = *startPosition == 0 ? 1 : *startPosition;
  const ResultConversionSettings& settings = m_resultSet.getConversionSettings();
  Conversion::ConversionOptions options = conversionOptions(settings, translator, column, hostType, terminate);
  // The options count rows from 0, the row parameter from 1.
  options.rowIndex = row - 1;
  // Gives the conversion a place for the length even when the caller passed no indicator.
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
  // The exceptions caught here become return codes, so control still reaches the step that puts
  // the chunk back. The general handler stands last to leave the specific ones their own error
  // codes.
  try {
    rc = m_resultSet.readAndConvertValue(column,
                                         static_cast<Communication::Protocol::DataTypeCodeEnum>(translator.typeCode),
                                         value, m_readPosition, hostType, host, options, m_error, &translator);
  } catch (const Conversion::OutputConversionException& e) {
    m_error.assign(e.getError());
    m_error.traceErrorAndEvaluateTraceStopping(getConnectionTracer());
    // The conversion chooses its own code, which need not be VELQOR_NOT_OK.
    rc = e.getReturnCode();
  } catch (const mion::null_pointer&) {
    // Raised by valueNotFound when the column has no value in the row and no protocol error was
    // seen.
    m_error.setRuntimeError(*this, ERR_NO_DATA_AT_COLUMN, column);
    rc = VELQOR_NOT_OK;
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    rc = VELQOR_NOT_OK;
  } catch (const mion::exception& e) {
    m_error.setUnexpectedException(*this, e, ERR_UNHANDLED_EXCEPTION);
    rc = VELQOR_NOT_OK;
  }
  // Later reads expect the chunk on the cursor's row. The result is dropped so that the code of
  // the read itself is returned.
  if (moved) (void)chunk->setRow(cursorRow, protocolError);
  // Some failures are recorded only in the result set; they are copied when this object has no
  // error of its own, so a more exact one is not overwritten.
  if (rc == VELQOR_NOT_OK && m_error.getErrorCount() == 0) m_error.assign(m_resultSet.m_error);
  return rc;
}

// Fills one bound LOB column from the row the part already stands on; unlike findReader_ it does
// not move the chunk. Its errors go to the result set's error object, not to m_error.
VELQOR_Retcode RowSet::fillLOBValue(HeapResultSetPart& part, Conversion::Translator& translator, std::int64_t row,
                                    VELQOR_HostType hostType, Conversion::HostValue& host, bool terminate) {
  std::int64_t nullIndicator = 0;
  if (translator.isNull(part.iterator(), &nullIndicator, m_resultSet) != VELQOR_OK) return VELQOR_NOT_OK;
  // A NULL needs no reader; the translator writes it to the bound buffer and indicator.
  if (nullIndicator == -1) {
    const Parameter binding(hostType, host.data, host.lengthIndicator, host.size, nullptr, terminate);
    return nullOutput_(translator, part, binding);
  }
  Conversion::ReadLOB* reader = translator.createReadLOB(part.iterator(), m_resultSet, row, 0, 0);
  if (reader == nullptr) return VELQOR_NOT_OK;
  reader->setConnection(part.getConnectionID(), maxLOBRequest(m_resultSet.getHost().getPacketSize()));
  // Use the pointer that comes back from here on, not the one passed in; null means the reader
  // could not be stored.
  reader = m_readLOBs.addReadLOB(reader);
  if (reader == nullptr) {
    m_resultSet.m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  // A fill delivers the value from its beginning, whatever position the reader had.
  reader->setPosition(1);
  // A LOB host type receives a handle from the translator; the application reads through it.
  std::int64_t written = 0;
  const VELQOR_Retcode rc =
      m_readLOBs.getData(*reader, translator, hostType, host.data, host.size, host.lengthIndicator, terminate,
                         m_resultSet.getHost(), m_resultSet.m_error, m_resultSet, &written);
  // A cut text value: the bytes written, whole characters.
  if (rc == VELQOR_DATA_TRUNC) host.delivered = written;
  return rc;
}

VELQOR_Retcode RowSet::getLOBData(LOB& lob, void* data, std::int64_t* lengthIndicator, std::int64_t size,
                                  std::int64_t& position, bool terminate, std::int64_t& written) {
  Conversion::Translator* translator = m_resultSet.getColumnTranslator(lob.getIndex());
  if (translator == nullptr) {
    m_error.setRuntimeError(*this, ERR_INVALID_LOB);
    return VELQOR_NOT_OK;
  }
  // readLOB_ takes the start from a local copy; the caller's position is set below from where the
  // reader really stopped.
  std::int64_t start = position;
  const VELQOR_Retcode rc = readLOB_(*translator, lob.getIndex(), data, size, lob.getDataHostType(), lengthIndicator,
                                     terminate, &start, lob.getRow());
  written = m_lastLOBPiece;
  // A NULL value leaves no reader behind, and then position keeps its old value.
  if (Conversion::ReadLOB* reader = m_readLOBs.getReadLOB(lob.getIndex(), lob.getRow())) {
    position = reader->getPosition();
  }
  return rc;
}

VELQOR_Retcode RowSet::nullOutput_(Conversion::Translator& translator, HeapResultSetPart& part,
                                   const Parameter& binding) {
  // getData needs both positions as in-out arguments, but a NULL has no next piece, so they are
  // dropped.
  std::int64_t position = 1;
  std::int64_t dataOffset = 0;
  return translator.getData(&part.iterator(), binding.getData(), binding.getLengthIndicator(),
                            binding.getBufferLength(), binding, position, dataOffset, m_resultSet, nullptr);
}

// Returns the reader of a LOB value and creates it on first use. For a NULL value there is no
// reader: nullTarget, when given, receives the NULL, else the length indicator becomes -1.
Conversion::ReadLOB* RowSet::findReader_(Conversion::Translator& translator, int column, std::int64_t row,
                                         std::int64_t* lengthIndicator, VELQOR_Retcode& rc,
                                         const Parameter* nullTarget) {
  rc = VELQOR_NOT_OK;
  // A known reader is returned with its position intact, which lets a value be read in pieces. The
  // chunk is not moved in this case.
  if (Conversion::ReadLOB* reader = m_readLOBs.getReadLOB(column, row)) {
    rc = VELQOR_OK;
    return reader;
  }
  HeapResultSetPart* part = nullptr;
  rc = m_resultSet.getCurrentData(part, m_error);
  if (rc != VELQOR_OK) {
    // Having no current data is no normal end for a LOB access, so it becomes a position error and
    // VELQOR_NOT_OK.
    if (rc == VELQOR_NO_DATA_FOUND) m_error.setRuntimeError(*this, ERR_ROWSET_POSITION_INVALID, int(row));
    rc = VELQOR_NOT_OK;
    return nullptr;
  }
  FetchChunk* chunk = m_resultSet.getCurrentFetchChunk();
  const std::int64_t cursorRow = getDefaultRow();
  bool protocolError = false;
  // The translator reads at the part's iterator, so the chunk has to stand on the wanted row while
  // the null test runs and the reader is created.
  const bool moved = row != cursorRow && chunk != nullptr;
  if (moved && !chunk->setRow(row, protocolError)) {
    m_error.setRuntimeError(*this, ERR_ROWSET_POSITION_INVALID, int(row));
    return nullptr;
  }
  Conversion::ReadLOB* reader = nullptr;
  std::int64_t nullIndicator = 0;
  rc = translator.isNull(part->iterator(), &nullIndicator, m_resultSet);
  if (rc == VELQOR_OK && nullIndicator == -1) {
    if (nullTarget != nullptr) {
      rc = nullOutput_(translator, *part, *nullTarget);
    } else if (lengthIndicator != nullptr) {
      *lengthIndicator = -1;
    }
  } else if (rc == VELQOR_OK) {
    reader = translator.createReadLOB(part->iterator(), m_resultSet, row, 0, 0);
    if (reader != nullptr) {
      reader->setConnection(part->getConnectionID(), maxLOBRequest(m_resultSet.getHost().getPacketSize()));
      reader = m_readLOBs.addReadLOB(reader);
    }
    // Covers a reader that could not be created as well as one that could not be stored.
    if (reader == nullptr) rc = VELQOR_NOT_OK;
  }
  // The cursor's row is restored for a NULL, a new reader and a failed creation alike.
  if (moved) (void)chunk->setRow(cursorRow, protocolError);
  return reader;
}

VELQOR_Retcode RowSet::readLOB_(Conversion::Translator& translator, int column, void* buffer, std::int64_t bufferLength,
                                VELQOR_HostType hostType, std::int64_t* lengthIndicator, bool terminate,
                                std::int64_t* startPosition, std::int64_t row) {
  // The old error must go first, since the end of this method may copy the result set's error into
  // m_error.
  m_resultSet.clearError();
  // Reset before the search for the reader, so getLOBData reports 0 written when the value is NULL
  // or the read fails early.
  m_lastLOBPiece = 0;
  VELQOR_Retcode rc = VELQOR_OK;
  const Parameter binding(hostType, buffer, lengthIndicator, bufferLength, nullptr, terminate);
  Conversion::ReadLOB* reader = findReader_(translator, column, row, lengthIndicator, rc, &binding);
  if (reader != nullptr) {
    // Without a start position the value goes on where its last piece ended.
    if (startPosition != nullptr) reader->setPosition(*startPosition);
    // A LOB read ends the piecewise read of another column: after part of column 2 and then LOB
    // column 3, a read of column 2 without a start position begins at 1 again.
    m_lastColumn = column;
    rc = m_readLOBs.getData(*reader, translator, hostType, buffer, bufferLength, lengthIndicator, terminate,
                            m_resultSet.getHost(), m_error, m_resultSet, &m_lastLOBPiece);
  }
  if (rc == VELQOR_NOT_OK && m_error.getErrorCount() == 0) m_error.assign(m_resultSet.m_error);
  return rc;
}

// Returns -1 for a NULL value as well as for a failure; only the failure leaves an error, so
// callers have to look at it to tell the two apart.
std::int64_t RowSet::getLOBLength(int column, std::int64_t row) {
  clearError();
  m_resultSet.clearError();
  Conversion::Translator* translator = m_resultSet.getColumnTranslator(column);
  if (translator == nullptr || !translator->isLOB()) {
    m_error.setRuntimeError(*this, ERR_INVALID_LOB);
    return -1;
  }
  if (row == -1) row = getDefaultRow();
  VELQOR_Retcode rc = VELQOR_OK;
  Conversion::ReadLOB* reader = findReader_(*translator, column, row, nullptr, rc);
  if (reader == nullptr) {
    if (rc == VELQOR_NOT_OK && m_error.getErrorCount() == 0) m_error.assign(m_resultSet.m_error);
    return -1;
  }
  // A CharacterCESU8 reader reports its length in characters, the other kinds in bytes.
  return reader->getKind() == Conversion::ReadLOB::CharacterCESU8 ? reader->getCharacterLength()
                                                                  : reader->getByteLength();
}

// Searches through the same reader that getObject uses for this column and row, creating it if
// needed. found is passed on to the reader list and is not set here for a NULL value.
VELQOR_Retcode RowSet::findInLOB(int column, std::int64_t row, const void* pattern, std::int64_t patternLength,
                                 int patternEncoding, std::int64_t start, std::int64_t& found) {
  clearError();
  m_resultSet.clearError();
  Conversion::Translator* translator = m_resultSet.getColumnTranslator(column);
  if (translator == nullptr || !translator->isLOB()) {
    m_error.setRuntimeError(*this, ERR_INVALID_LOB);
    return VELQOR_NOT_OK;
  }
  if (row == -1) row = getDefaultRow();
  ostream* os = statementSqlTrace(getConnectionTracer(), 4);
  if (os != nullptr) {
    m_resultSet.traceTitle(*os, "\n::LOB SEARCH ");
    *os << "\nCOLUMN:  " << column << "\nROW   :  " << row << "\nPATTERN: ";
    // A null pattern or a length of 0 or less is traced as empty, so the printers never read from
    // a bad pointer or length.
    const std::int64_t shown = pattern != nullptr && patternLength > 0 ? patternLength : 0;
    if ((translator->typeCode & 0x7f) == VELQOR_SQLTYPE_BLOB) {  // a nullable BLOB has the 0x80 bit
      *os << tracehex{pattern, std::size_t(shown)};
    } else {
      *os << velqor_traceencodedstring{VELQOR_StringEncodingType::Encoding(patternEncoding), pattern, shown, 0};
    }
    *os << "\nSTART POSITION: " << start << "\n";
  }
  VELQOR_Retcode rc = VELQOR_OK;
  Conversion::ReadLOB* reader = findReader_(*translator, column, row, nullptr, rc);
  if (reader != nullptr) {
    // As in readLOB_, this makes the next ordinary column read start at its first position.
    m_lastColumn = column;
    if (os != nullptr) *os << "LOCATOR: " << reader->getLocator() << "\n";
    rc = m_readLOBs.findLOB(*reader, pattern, patternLength, patternEncoding, start, found, m_resultSet.getHost(),
                            m_error, m_resultSet);
    if (rc == VELQOR_OK && os != nullptr) *os << "FOUND POSITION: " << found << "\n";
  } else if (rc == VELQOR_OK) {
    rc = VELQOR_NO_DATA_FOUND;  // a NULL value holds no pattern
  }
  if (rc == VELQOR_NOT_OK && m_error.getErrorCount() == 0) m_error.assign(m_resultSet.m_error);
  return rc;
}

// LOB handles work with the result set as their connection item, not with this row set.
ConnectionItem& RowSet::getLOBItem() noexcept { return m_resultSet; }

// Makes a copy of a LOB handle and its reader that is registered with the connection. copy is null
// on return unless the whole sequence succeeds.
VELQOR_Retcode RowSet::keepLOBAlive(LOB& lob, bool keepAlive, LOB*& copy) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::LOB KEEPALIVE " << (keepAlive ? "TRUE" : "FALSE") << "\nROW   : " << lob.getRow()
        << "\nCOLUMN: " << lob.getIndex() << "\n";
  }
  clearError();
  copy = nullptr;
  if (m_resultSet.getColumnTranslator(lob.getIndex()) == nullptr) {
    m_error.setRuntimeError(*this, ERR_INVALID_COLUMN_INDEX, lob.getIndex());
    return VELQOR_NOT_OK;
  }
  // The LOB must have been accessed before, because this method looks up an existing reader and
  // creates none.
  Conversion::ReadLOB* reader = m_readLOBs.getReadLOB(lob.getIndex(), lob.getRow());
  if (reader == nullptr) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  // Switching keep-alive off only runs the checks above; no copy is made and nothing is released.
  if (!keepAlive) return VELQOR_OK;
  Connection* c = getConnection();
  // The copies use the connection's allocator, since they are registered there and not in this row
  // set's lists.
  mion::allocator& allocator = c->getAllocator();
  KeepAliveLOBs* host = nullptr;
  void* memory = nullptr;
  // The registry and the handle's memory are obtained before the reader is cloned, so an exception
  // here leaves nothing to undo.
  try {
    host = &KeepAliveLOBs::of(*c);
    memory = allocator.allocate(sizeof(LOB));
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  // The cloned reader and the cloned handle get the same index, which ties them together in the
  // registry.
  const std::int64_t index = c->getNextLOBIndex();
  Conversion::ReadLOB* kept = reader->cloneForKeepAlive(index, allocator);
  if (kept == nullptr) {
    // No handle has been built in this block yet, so giving back the raw memory is enough.
    allocator.deallocate(memory);
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  // The handle is built in the memory allocated above and refers to the registry instead of this
  // row set.
  LOB* made = lob.cloneForKeepAlive(index, *host, memory, false);
  if (host->registerLOB(kept, made, m_resultSet.getResultSetID(), m_error) != VELQOR_OK) return VELQOR_NOT_OK;
  // Handed out only after registration, so the caller never receives a handle the registry does
  // not know.
  copy = made;
  return VELQOR_OK;
}

}  // namespace VELQOR
