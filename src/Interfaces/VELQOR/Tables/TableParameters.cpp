// Table-typed parameters: the application binds one array per column and
// declares, per table, the chunk of rows that goes with the next execute. The
// execute (Statement/PreparedStatement.cpp) writes the rows in TABLE PARAMETER
// parts; rows that do not fit go on in the next request of the same execute
// (INSERT NEXT PARAMETER), and a chunk that is not its table's last makes the
// execute return NEED_DATA for the next one.

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorCollection.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {

using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::PartAttributesEnum;

namespace {

// The debug trace at a level below its full one (the growth of a request).
ostream* debugTrace(Tracer* tracer, int level) {
  // The null test must come first, because the level is read from the tracer itself.
  if (tracer == nullptr || !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::Debug, level)) {
    return nullptr;
  }
  return tracer->getStream();
}

// The range test relies on the order of the host type values between BLOB and UCS2_CLOB_LE;
// CESU8_CLOB is compared on its own.
bool isLOBHostType(VELQOR_HostType type) {
  return (type >= VELQOR_HOSTTYPE_BLOB && type <= VELQOR_HOSTTYPE_UCS2_CLOB_LE) || type == VELQOR_HOSTTYPE_CESU8_CLOB;
}

}  // namespace

// Only records the chunk and checks its columns; the rows are read later, when fillTableParameter
// runs. The bound arrays must therefore still hold the rows at that time.
VELQOR_Retcode PreparedStatement::setTableParameter(unsigned paramIndex, unsigned rowCount, bool isLast,
                                                    unsigned rowSize) {
  clearError();
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::SET TABLE PARAMETER [" << static_cast<const void*>(this) << "]\nparamIndex=" << paramIndex
        << " rowCount=" << rowCount << " isLast=" << int(isLast) << " rowSize=" << rowSize << "\n";
  }
  if (!m_parseInfo) {
    m_error.setRuntimeError(*this, ERR_NO_PREPARED_COMMAND);
    return VELQOR_NOT_OK;
  }
  TableParameterMap::Entry* entry = m_parseInfo->tableParameterMap().entry(paramIndex);
  // An entry without columns is not a table, and putTableParameters passes over such entries too.
  if (entry == nullptr || entry->columnCount == 0) {
    m_error.setRuntimeError(*this, ERR_NOT_TABLE_PARAMETER, int(paramIndex));
    return VELQOR_NOT_OK;
  }
  entry->rowCount = rowCount;
  entry->rowSize = rowSize;
  entry->isLast = isLast ? 1 : 0;
  // Makes the next part written for this table carry the FirstPacket attribute.
  entry->firstChunk = 1;
  return checkTableParameterColumns(paramIndex);
}

// Checks the columns of one table before rows are taken from them. Column numbers are 1-based and
// the bindings 0-based: with a first index of 3 and two columns, columns 3 and 4 are checked in
// m_bindings[2] and m_bindings[3].
VELQOR_Retcode PreparedStatement::checkTableParameterColumns(unsigned paramIndex) {
  const TableParameterMap& map = *m_parseInfo->getTableParameterMap();
  const TableParameterMap::Entry* entry = map.entry(paramIndex);
  if (entry == nullptr) return VELQOR_NOT_OK;
  for (unsigned i = entry->firstMetadataIndex; i < entry->firstMetadataIndex + entry->columnCount; ++i) {
    const Conversion::Translator* translator = m_parseInfo->getParameterTranslator(i);
    // A column without a translator counts as mode 0 and so passes the output test.
    const std::uint8_t mode = translator != nullptr ? translator->getMode() : 0;
    if (mode == 2 || mode == 4) {
      setTableParameterColumnNotSupported("OUTPUT PARAMETER", i);
      return VELQOR_NOT_OK;
    }
    // The size is compared first, so that the binding is only read when it exists.
    if (i > m_bindings.size() || m_bindings[i - 1].getHostType() == VELQOR_HOSTTYPE_NOT_SET) {
      setTableParameterColumnNotSupported("calling setTableParameter before binding", i);
      return VELQOR_NOT_OK;
    }
    if (isLOBHostType(m_bindings[i - 1].getHostType())) {
      // A negative count means that nothing was counted yet: -1 becomes 1, while 1 becomes 2.
      m_rowsAffected = m_rowsAffected < 0 ? 1 : m_rowsAffected + 1;
      if (!m_rowStatus.empty()) m_rowStatus[0] = -3;
      setTableParameterColumnNotSupported("LOB", i);
      return VELQOR_NOT_OK;
    }
  }
  return VELQOR_OK;
}

// Translates the parameter number into table and column for the message; without parse information
// both are reported as 0.
void PreparedStatement::setTableParameterColumnNotSupported(const char* what, unsigned paramIndex) {
  unsigned table = 0;
  unsigned column = 0;
  if (m_parseInfo) (void)m_parseInfo->getTableParameterMap()->getTableColumnIndex(paramIndex, table, column);
  m_error.setRuntimeError(*this, ERR_TABLE_PARAMETER_FEATURE, what, int(paramIndex), int(table), int(column));
}

// Like the column variant, with the row added. The caller passes a 1-based row number.
void PreparedStatement::setTableParameterFieldNotSupported(const char* what, unsigned paramIndex, unsigned rowIndex) {
  unsigned table = 0;
  unsigned column = 0;
  if (m_parseInfo) (void)m_parseInfo->getTableParameterMap()->getTableColumnIndex(paramIndex, table, column);
  m_error.setRuntimeError(*this, ERR_TABLE_PARAMETER_FEATURE_ROW, what, int(paramIndex), int(table), int(column),
                          int(rowIndex));
}

// Finds the single TARQ ITAB parameter. Having none is a success with index at NoItab; having two
// is an error, although index is then set as well. The index is 0-based, as writeItabParameter
// expects it.
VELQOR_Retcode PreparedStatement::findTarqItabParameter(unsigned& index) {
  index = ParameterBindings::NoItab;
  if (!m_parseInfo) return VELQOR_OK;
  const ParameterBindings::Scan& scan = m_bindings.scan(*m_parseInfo);
  index = scan.itab;
  if (!scan.secondItab) return VELQOR_OK;
  m_error.setRuntimeError(*this, ERR_ONLY_ONE_ITAB_PARAMETER);
  return VELQOR_NOT_OK;
}

// Writes rows of the current table, starting at putTableRowIndex, until the chunk is done or the
// part is nearly full. Both cases return OK: the caller compares putTableRowIndex with rowCount to
// tell them apart. A row that fails is discarded, so the part holds whole rows only.
VELQOR_Retcode PreparedStatement::fillTableParameter(Communication::Protocol::TableParameterPart& part,
                                                     Communication::Protocol::RequestSegment& segment,
                                                     RequestPacket& packet) {
  TableParameterMap& map = m_parseInfo->tableParameterMap();
  // putIndex counts from 0, the entries from 1.
  TableParameterMap::Entry& entry = *map.entry(map.putIndex + 1);
  const unsigned startColumn = entry.firstMetadataIndex;
  const unsigned endColumn = startColumn + entry.columnCount;
  if (ostream* os = statementDebugTrace(getConnectionTracer())) {
    *os << "startColumn=" << startColumn << "\nendColumn=" << endColumn << "\n";
  }
  // Worked out once, so each growth in this call adds the same amount: the size of the variable
  // part at the start plus 32.
  const unsigned growth = unsigned(packet.getVarpartSize() + 32);
  std::uint64_t biggestRow = 0;
  while (entry.rowCount > map.putTableRowIndex) {
    // Stops while there is still room to spare, which avoids growing the packet for the sake of
    // more rows. With a biggest row of 100 bytes, 400 free bytes end the loop and 401 let another
    // row in. Before the first row the limit is 0.
    if (std::uint64_t(part.getFreeBytes()) <= 4 * biggestRow) break;
    const std::uint32_t row = map.putTableRowIndex;
    if (ostream* os = statementDebugTrace(getConnectionTracer())) {
      *os << "row=" << row << "\nremainingRows=" << (entry.rowCount - row) << "\n";
    }
    const int before = part.getBufferLength();
    for (unsigned c = startColumn; c < endColumn; ++c) {
      const Parameter& binding = m_bindings[c - 1];
      const std::int64_t* indicator = binding.indicatorAt(std::int64_t(row), entry.rowSize);
      // A value supplied piecemeal during the execute cannot be part of a table row, so the
      // started row is dropped and the error names it 1-based.
      if (indicator != nullptr && Parameter::isDataAtExecute(*indicator)) {
        part.discardRow();
        setTableParameterFieldNotSupported("DATA AT EXECUTE", c, row + 1);
        return VELQOR_NOT_OK;
      }
      Conversion::Translator* translator = m_parseInfo->getParameterTranslator(c);
      // Repeats the same column after a growth; the columns already written for this row stay.
      for (;;) {
        const VELQOR_Retcode rc = translator->translateInput(part, binding, *this, std::int64_t(row),
                                                             std::int64_t(entry.rowSize), binding.getScale(), false);
        if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
          *os << TraceParameterData{static_cast<const RuntimeItem&>(*this),
                                    c,
                                    &binding,
                                    rc,
                                    true,
                                    nullptr,
                                    nullptr,
                                    std::int64_t(row),
                                    std::int64_t(entry.rowSize),
                                    translator->dataIsEncrypted()};
        }
        if (rc == VELQOR_BUFFER_FULL) {
          // The value does not fit the rest of the packet: the packet grows and the value goes again.
          if (ostream* os = debugTrace(getConnectionTracer(), Trace::Info))
            *os << "Grow packet by " << growth << " bytes\n";
          // The translator writes the value again from its start, so what it left behind must go
          // first.
          part.clearPendingValue();
          if (packet.resizePacket(segment, part, growth, connection(), m_error) != VELQOR_OK) {
            part.discardRow();
            return VELQOR_NOT_OK;
          }
          continue;
        }
        // Warnings and truncated data count as written; other codes end the whole call.
        if (rc != VELQOR_OK && rc != VELQOR_SUCCESS_WITH_INFO && rc != VELQOR_DATA_TRUNC) {
          part.discardRow();
          return VELQOR_NOT_OK;
        }
        break;
      }
    }
    // Closing the row can need room as well: the packet grows once, and a second refusal ends the
    // call.
    if (!part.commitRow()) {
      if (packet.resizePacket(segment, part, growth, connection(), m_error) != VELQOR_OK || !part.commitRow()) {
        part.discardRow();
        return VELQOR_NOT_OK;
      }
    }
    // Advanced only after the commit, so a following request resumes at the first row that has not
    // been written.
    ++map.putTableRowIndex;
    const std::uint64_t length = std::uint64_t(part.getBufferLength() - before);
    if (length > biggestRow) {
      biggestRow = length;
      if (ostream* os = statementDebugTrace(getConnectionTracer())) *os << "biggestRowLength=" << length << "\n";
    }
  }
  return VELQOR_OK;
}

// Fills one request with as many tables as it can hold. hasRemainingData reports declared rows
// that are still to be sent, expectMoreBonding a table whose current chunk is not its last. The
// position lives in the map: for tables of 1000 and 5 rows where 600 fit, the first call stops at
// table 0, row 600, and the next sends the other 400 and then the 5.
VELQOR_Retcode PreparedStatement::putTableParameters(RequestPacket& packet,
                                                     Communication::Protocol::RequestSegment& segment,
                                                     bool& hasRemainingData, bool& expectMoreBonding) {
  hasRemainingData = false;
  expectMoreBonding = false;
  TableParameterMap& map = m_parseInfo->tableParameterMap();
  const std::uint32_t entries = map.getEntryCount();
  bool completedOne = false;
  while (map.putIndex < entries) {
    TableParameterMap::Entry& entry = *map.entry(map.putIndex + 1);
    if (entry.columnCount != 0 && entry.isLast == 0) expectMoreBonding = true;
    if (entry.columnCount != 0 && entry.rowCount > map.putTableRowIndex) {
      const bool first = entry.firstChunk != 0;
      entry.firstChunk = 0;
      // Assumed until the table turns out to be finished; the early exits below rely on it.
      hasRemainingData = true;
      Communication::Protocol::TableParameterPart part(segment.addTableParameterPart(int(map.putIndex + 1)));
      if (part.isEmpty()) {
        // With a finished table in the request there is something to send, and the rest waits for
        // the next request. With none the call fails.
        if (completedOne) break;
        return VELQOR_NOT_OK;
      }
      if (first) part.setAttributes(PartAttributesEnum::FirstPacket);
      const VELQOR_Retcode rc = fillTableParameter(part, segment, packet);
      if (rc != VELQOR_OK) return rc;
      // Reaching the end of the chunk is not the end of the table: LastPacket also needs the
      // application's isLast.
      if (map.putTableRowIndex >= entry.rowCount) {
        if (entry.isLast != 0) part.setAttributes(PartAttributesEnum::LastPacket);
        segment.ClosePart(part);
        hasRemainingData = false;
        completedOne = true;
      } else {
        // putIndex and the row position stay as they are, so the next call goes on within this
        // table.
        segment.ClosePart(part);
        break;
      }
    }
    // The position stays at the end of the last table, where a further call finds no rows until it
    // is rewound.
    if (map.putIndex + 1 >= entries) break;
    ++map.putIndex;
    map.putTableRowIndex = 0;
  }
  // Tells the server that more parameter data follows for this execute.
  if (hasRemainingData || expectMoreBonding) segment.setMessageType(MessageTypeEnum::InsertNextParameter);
  if (ostream* os = statementDebugTrace(getConnectionTracer())) {
    *os << "hasRemainingData=" << int(hasRemainingData) << "\nexpectMoreBonding=" << int(expectMoreBonding) << "\n";
  }
  return VELQOR_OK;
}

// Puts the position back to the first row of the first table. With restart the tables also begin
// anew, so their next parts carry FirstPacket again; without it the flags stay as
// setTableParameter and putTableParameters left them.
void PreparedStatement::rewindTableParameters_(bool restart) {
  TableParameterMap& map = m_parseInfo->tableParameterMap();
  map.putIndex = 0;
  map.putTableRowIndex = 0;
  if (!restart) return;
  for (std::uint32_t k = 1; k <= map.getEntryCount(); ++k) map.entry(k)->firstChunk = 1;
}

}  // namespace VELQOR
