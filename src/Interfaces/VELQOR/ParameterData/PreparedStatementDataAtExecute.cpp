// Data at execute of the prepared statement: an execute whose bound input
// asks for data at execute returns NEED_DATA; the application then alternates
// nextParameter and putData. The EXECUTE request is built as the values come:
// bound values are written up to the next parameter that needs data, pieces
// are appended to the open value, and the request goes out when the last
// value of its rows is in. A batch sends the rows before a row that needs
// data as soon as they fill a request. A value that outgrows the request
// grows its buffer (up to the packet size limit) rather than being split.
// Every end of an exchange releases the request buffer.
//
// LOB values given at execute come last in their row: the row goes out with
// its EXECUTE once its other values are in (the LOB descriptors empty, so
// the reply names the LOBs' locators), and the pieces follow in WRITELOB
// requests, each sent when its part is full and when the value ends. The
// next rows of a batch start a new EXECUTE after that.

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Lob/LOBRequest.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"

namespace VELQOR {

namespace {

// Pieces that keep the value going: the translator took them.
bool pieceTaken(VELQOR_Retcode rc) noexcept {
  return rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC || rc == VELQOR_SUCCESS_WITH_INFO || rc == VELQOR_NO_DATA_FOUND;
}

// One value never reaches 4 GiB: its length travels in 32 bits.
constexpr std::uint64_t ValueLengthLimit = 0x100000000ull;

std::uint64_t partEnd(const Communication::Protocol::ParametersPart& part) noexcept {
  return std::uint64_t(part.getBufferLength()) + part.getRowOffset() + part.getPendingHeaderLength() +
         part.getPendingValueLength();
}

}  // namespace

// ------------------------------------------------------------------ set-up

bool PreparedStatement::needsDataAtExecute_(std::uint64_t rows) const {
  const auto asks = [&](std::size_t i) {
    const Parameter& binding = m_bindings[i - 1];
    if (binding.getLengthIndicator() == nullptr) return false;
    for (std::uint64_t r = 0; r < rows; ++r) {
      if (Parameter::isDataAtExecute(*binding.indicatorAt(std::int64_t(r), m_bindingRowSize))) return true;
    }
    return false;
  };
  const ParameterBindings::Scan& scan = m_bindings.scan(*m_parseInfo);
  if (scan.listed) {
    for (std::size_t k = 0; k < scan.withIndicatorCount; ++k) {
      if (asks(scan.withIndicator[k])) return true;
    }
    return false;
  }
  // No room for the list: every input parameter.
  const int count = m_parseInfo->getParameterCount();
  for (int i = 1; i <= count && std::size_t(i) <= m_bindings.size(); ++i) {
    const std::uint8_t mode = m_parseInfo->getParameterTranslator(unsigned(i))->getMode();
    if ((mode == 1 || mode == 2) && asks(std::size_t(i))) return true;
  }
  return false;
}

void PreparedStatement::listDataAtExecute_(std::uint64_t row) {
  m_paramdata.indexes.clear();
  m_paramdata.nonlobcount = 0;
  m_paramdata.current = -1;
  const int count = m_parseInfo->getParameterCount();
  for (int i = 1; i <= count; ++i) {
    Conversion::Translator* translator = m_parseInfo->getParameterTranslator(unsigned(i));
    if (translator->getMode() != 1 && translator->getMode() != 2) continue;
    const std::int64_t* indicator = m_bindings[std::size_t(i) - 1].indicatorAt(std::int64_t(row), m_bindingRowSize);
    if (indicator == nullptr || !Parameter::isDataAtExecute(*indicator)) continue;
    if (translator->isLOB()) {
      m_paramdata.addLOBParameter(std::uint32_t(i));
    } else {
      m_paramdata.addParameter(std::uint32_t(i));
    }
  }
}

void* PreparedStatement::parameterAddress_(std::uint32_t index, std::int64_t row) const {
  const Parameter& binding = m_bindings[index - 1];
  // By address: the application's pointer as it is now.
  return binding.dataAt(row, m_bindingRowSize);
}

Conversion::WriteLOB* PreparedStatement::findWriteLOB_(std::uint32_t index, std::int64_t row) const {
  return m_writeLOBs.getWriteLOB(index, row + 1);
}

VELQOR_Retcode PreparedStatement::clearParamForReturn(VELQOR_Retcode code) {
  // The end of an exchange of a batch is the end of the batch.
  if (m_paramdata.rows > 1 && code != VELQOR_NEED_DATA) {
    code = finishBatch_(code, std::uint64_t(m_paramdata.firstrow));
  }
  m_bindings.setNoneProcessed();
  m_paramdata.reset();
  m_writeLOBs.clearWriteLOBs();
  invalidateLOBHandles_();
  m_dataAtExecuteState = DataAtExecuteState::None;
  return code;
}

void PreparedStatement::onRollback() {
  if (!m_sendingParamData) (void)clearParamForReturn(VELQOR_OK);
}

// ------------------------------------------------------------------ the request

VELQOR_Retcode PreparedStatement::startDataAtExecute_() {
  DataAtExecuteDescriptor& d = m_paramdata;
  const std::uint64_t rows = d.rows;
  d.reset();
  d.rows = rows;
  // Read before the first request: the callback marks the table complete once it handed out its last chunk.
  d.itabinchunks = rows > 1 && boundTableHandedOutOnce_();
  int id = connection().getPrimaryConnection();
  bool recoverable = false;
  clearReconnectState();
  if (beginRequest_(id, d.packet, d.segment, recoverable) != VELQOR_OK) {
    d.packet.destroy(true);
    // A single row may be asked for again; a batch has no way back.
    if (rows == 1) return VELQOR_NOT_OK;
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  d.connectionid = id;
  d.datapart = Communication::Protocol::ParametersPart(d.segment.addParametersPart());
  if (d.datapart.isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  return continueDataAtExecute_(1);
}

VELQOR_Retcode PreparedStatement::continueDataAtExecute_(unsigned startParameter) {
  DataAtExecuteDescriptor& d = m_paramdata;
  // Each request's filling is traced from where it starts.
  bool fillTraced = false;
  while (std::uint64_t(d.row) < d.rows) {
    const auto r = std::uint64_t(d.row);
    if (startParameter == 1 && d.row > d.firstrow && connection().isBatchRequestFull(r - std::uint64_t(d.firstrow))) {
      const VELQOR_Retcode sent = sendPendingRows_(r);
      if (sent != VELQOR_OK) return sent;
      fillTraced = false;
    }
    if (!fillTraced) traceBatchFill_(d.rows, r, std::uint64_t(d.firstrow), startParameter - 1);
    if (startParameter == 1) traceBatchRow_(d.rows, r, !fillTraced);
    fillTraced = true;
    // The row's listed parameters are known once the fill has met the first of them.
    const bool listed = startParameter > 1 && !d.indexes.empty();
    unsigned stoppedAt = 0;
    const VELQOR_Retcode rc = fillRow_(d.datapart, r, r + 1 == d.rows, startParameter, stoppedAt);
    if (rc == VELQOR_BUFFER_FULL) {
      if (listed || std::int64_t(r) == d.firstrow) {
        // Values given at execute are in this row: it stays, the request grows.
        const VELQOR_Retcode grown =
            d.packet.growPacket(d.segment, d.datapart, d.datapart.takeRowShortfall(), connection(), m_error,
                                RequestPacket::MinimumRoomBehindSegment);
        d.datapart.forgetMeasured();
        if (grown != VELQOR_OK) return clearParamForReturn(VELQOR_NOT_OK);
        startParameter = stoppedAt;
        continue;
      }
      // A fresh row that does not fit starts the next request.
      d.datapart.discardRow();
      m_writeLOBs.clearWriteLOBs(std::int64_t(r) + 1);
      const VELQOR_Retcode sent = sendPendingRows_(r);
      if (sent != VELQOR_OK) return sent;
      fillTraced = false;
      startParameter = 1;
      continue;
    }
    if (rc == VELQOR_NEED_DATA) {
      if (!listed) listDataAtExecute_(r);
      traceArgumentCount(getConnectionTracer(), d.rows, r - std::uint64_t(d.firstrow));
      return VELQOR_NEED_DATA;
    }
    if (rc != VELQOR_OK) {
      d.datapart.discardRow();
      m_writeLOBs.clearWriteLOBs(std::int64_t(r) + 1);
      return clearParamForReturn(VELQOR_NOT_OK);
    }
    if (!listed) listDataAtExecute_(r);
    if (!d.datapart.commitRow()) {
      d.datapart.discardRow();
      m_error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
      return clearParamForReturn(VELQOR_NOT_OK);
    }
    // Only LOB values of the row are left: the EXECUTE goes now, they follow it.
    if (std::size_t(d.current + 1) < d.indexes.size()) return startLOBValues_(r);
    d.indexes.clear();
    d.nonlobcount = 0;
    d.current = -1;
    ++d.row;
    startParameter = 1;
  }
  const VELQOR_Retcode sent = sendPendingRows_(d.rows);
  if (sent != VELQOR_OK) return sent;
  return clearParamForReturn(d.overall);
}

VELQOR_Retcode PreparedStatement::sendPendingRows_(std::uint64_t endRow) {
  const VELQOR_Retcode sent = sendRows_(endRow);
  if (sent != VELQOR_OK) return sent;
  return beginRows_(endRow);
}

VELQOR_Retcode PreparedStatement::sendRows_(std::uint64_t endRow) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (endRow > std::uint64_t(d.firstrow)) {
    traceArgumentCount(getConnectionTracer(), d.rows, endRow - std::uint64_t(d.firstrow));
    if (sendLOBsAfterRows_(d.segment, d.datapart, endRow - std::uint64_t(d.firstrow) > 1) != VELQOR_OK) {
      return clearParamForReturn(VELQOR_NOT_OK);
    }
    if (d.rows > 1) d.datapart.markBatchRequest(d.firstrow == 0, endRow == d.rows);
    d.segment.ClosePart(d.datapart);
    if (writeBoundItab_(d.packet, d.segment) != VELQOR_OK) return clearParamForReturn(VELQOR_NOT_OK);
    // Built while the application gave its pieces: its session may have
    // gone meanwhile (closed with the others after a transaction that lost
    // the anchor, or removed by the fallback), and the statement with it.
    if (connection().m_physicalConnections.findConnection(d.connectionid) == nullptr) {
      m_error.setRuntimeError(*this, ERR_RESULTSET_INVALID_AFTER_RECONNECT);
      return clearParamForReturn(VELQOR_NOT_OK);
    }
    std::uint64_t sent = 0;
    bool recoverable = false;
    clearReconnectState();
    m_sendingParamData = true;
    const VELQOR_Retcode rc = sendRequest_(d.connectionid, d.packet, std::uint64_t(d.firstrow),
                                           endRow - std::uint64_t(d.firstrow), sent, recoverable);
    m_sendingParamData = false;
    d.segment = Communication::Protocol::RequestSegment();
    d.datapart = Communication::Protocol::ParametersPart();
    // A request that did not run at all ends the exchange; failed rows of a batch do not.
    if (rc == VELQOR_NOT_OK && sent == 0) return clearParamForReturn(VELQOR_NOT_OK);
    // Its rows carry what the reply said: a later failure is another.
    m_batchRequestFailed = false;
    if (rc == VELQOR_NOT_OK) {
      d.overall = VELQOR_NOT_OK;
    } else if (rc != VELQOR_OK && d.overall == VELQOR_OK) {
      d.overall = rc;
    }
  }
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::beginRows_(std::uint64_t endRow) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (endRow >= d.rows) return VELQOR_OK;
  if (d.itabinchunks) {
    // A further request could carry only a part of the table; the rows left keep their failed status.
    m_error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  d.firstrow = std::int64_t(endRow);
  int id = connection().getPrimaryConnection();
  bool recoverable = false;
  if (beginRequest_(id, d.packet, d.segment, recoverable) != VELQOR_OK) return clearParamForReturn(VELQOR_NOT_OK);
  d.connectionid = id;
  d.datapart = Communication::Protocol::ParametersPart(d.segment.addParametersPart());
  if (d.datapart.isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  return VELQOR_OK;
}

// ------------------------------------------------------------------ LOB values after the EXECUTE

VELQOR_Retcode PreparedStatement::startLOBValues_(std::uint64_t row) {
  DataAtExecuteDescriptor& d = m_paramdata;
  const VELQOR_Retcode sent = sendRows_(row + 1);
  if (sent != VELQOR_OK) return sent;
  // A row the server refused has no LOBs to write into.
  for (std::size_t k = std::size_t(d.current + 1); k < d.indexes.size(); ++k) {
    const Conversion::WriteLOB* writer = findWriteLOB_(d.indexes[k], std::int64_t(row));
    if (writer == nullptr || !writer->isLocatorAssigned()) {
      if (m_error.getErrorCount() == 0) m_error.setRuntimeError(*this, ERR_MISSING_LOB_LOCATOR);
      return clearParamForReturn(VELQOR_NOT_OK);
    }
  }
  d.executesent = 1;
  return VELQOR_NEED_DATA;
}

VELQOR_Retcode PreparedStatement::beginWriteLOB_(const Conversion::WriteLOB& writer) {
  DataAtExecuteDescriptor& d = m_paramdata;
  int id = 0;
  const VELQOR_Retcode rc = beginLOBRequest(*this, Communication::Protocol::MessageTypeEnum::WriteLob,
                                            writer.getLocator().connectionID, d.packet, d.segment, id, m_error);
  if (rc != VELQOR_OK) return rc;
  d.lobconnection = id;
  d.lobpart = d.segment.AddPart(Communication::Protocol::PartKindEnum::WriteLobRequest, 0);
  if (d.lobpart.isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    d.packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::sendWriteLOB_() {
  DataAtExecuteDescriptor& d = m_paramdata;
  d.segment.ClosePart(d.lobpart);
  ReplyPacket reply;
  // Begun before the application's last piece: its session joins the
  // transaction as it is now (a commit may have ended the one it joined), and
  // one that went meanwhile says so.
  const bool joined = joinToCurrentTransaction(d.lobconnection, m_error) != 0;
  if (!joined) d.packet.destroy(true);
  const VELQOR_Retcode rc = joined ? sendLOBRequest(*this, d.lobconnection, d.packet, reply, m_error) : VELQOR_NOT_OK;
  d.lobpart = Communication::Protocol::Part();
  d.segment = Communication::Protocol::RequestSegment();
  if (!reply.isEmpty()) updateServerStat(reply);
  reply.release();
  if (rc != VELQOR_OK) {
    // The row runs when its last LOB value is in; it did not.
    if (std::uint64_t(d.row) < m_rowStatus.size()) m_rowStatus[std::size_t(d.row)] = ExecuteFailedStatus;
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::putLOBPiece_(std::uint32_t index, void* data, std::int64_t* lengthIndicator) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (d.currentwritelob == nullptr) d.currentwritelob = findWriteLOB_(index, d.row);
  Conversion::WriteLOB* writer = d.currentwritelob;
  if (writer == nullptr || d.executesent != 1) {
    m_error.setRuntimeError(*this, ERR_INVALID_LOB);
    return VELQOR_NOT_OK;
  }
  // The translator hands the piece to the writer; an empty piece adds nothing.
  Communication::Protocol::WriteLOBRequestPart part(d.lobpart);
  const VELQOR_Retcode rc = m_parseInfo->getParameterTranslator(index)->putData(
      part, data, lengthIndicator, m_bindings[index - 1], d.offset, *this, writer);
  if ((rc != VELQOR_OK && rc != VELQOR_NO_DATA_FOUND) || (rc == VELQOR_OK && writePiece_(*writer) != VELQOR_OK)) {
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  d.putdatacalled = true;
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::writePiece_(Conversion::WriteLOB& writer) {
  DataAtExecuteDescriptor& d = m_paramdata;
  for (;;) {
    const bool fresh = d.lobpart.isEmpty();
    if (fresh) {
      if (beginWriteLOB_(writer) != VELQOR_OK) return VELQOR_NOT_OK;
      writer.resetPartPositions();
    }
    const VELQOR_Retcode rc = writer.transferPiece(d.lobpart, *this);
    if (rc == VELQOR_OK) return VELQOR_OK;
    // A new request that takes not even one character would never end.
    if (fresh && d.lobpart.getBufferLength() <= std::int32_t(Conversion::WriteLOB::EntryHeaderSize)) {
      m_error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
      return VELQOR_NOT_OK;
    }
    if (rc != VELQOR_DATA_TRUNC || sendWriteLOB_() != VELQOR_OK) return VELQOR_NOT_OK;
  }
}

VELQOR_Retcode PreparedStatement::closeLOBValue_(std::uint32_t index) {
  DataAtExecuteDescriptor& d = m_paramdata;
  Conversion::WriteLOB* writer = d.currentwritelob != nullptr ? d.currentwritelob : findWriteLOB_(index, d.row);
  if (writer == nullptr) {
    m_error.setRuntimeError(*this, ERR_INVALID_LOB);
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  if (writer->hasCarry()) {
    // The value ends inside a character.
    m_error.setRuntimeError(*this, ERR_CHARACTER_CONVERSION_FAILED);
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  if (!d.lobpart.isEmpty()) {
    writer->setLastDataForLOBWrite(d.lobpart);
  } else {
    if (beginWriteLOB_(*writer) != VELQOR_OK || writer->setDataEnd(d.lobpart, *this) != VELQOR_OK) {
      return clearParamForReturn(VELQOR_NOT_OK);
    }
  }
  if (sendWriteLOB_() != VELQOR_OK) return clearParamForReturn(VELQOR_NOT_OK);
  m_bindings.setProcessed(index - 1, true);
  if (!d.isLast()) return VELQOR_NEED_DATA;
  // The row is complete on the server; the rows after it start a new EXECUTE.
  d.executesent = 0;
  d.indexes.clear();
  d.nonlobcount = 0;
  d.current = -1;
  ++d.row;
  if (std::uint64_t(d.row) >= d.rows) return clearParamForReturn(d.overall);
  if (beginRows_(std::uint64_t(d.row)) != VELQOR_OK) return clearParamForReturn(VELQOR_NOT_OK);
  return continueDataAtExecute_(1);
}

// ------------------------------------------------------------------ the exchange

VELQOR_Retcode PreparedStatement::nextParameter(short& index, void*& address) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::NEXT PARAMETER ";
    if (m_parseInfo) printText(*os, m_parseInfo->getSQL());
    *os << " [" << static_cast<const void*>(this) << "]\n";
  }
  int asked = 0;
  void* at = nullptr;
  const VELQOR_Retcode rc = nextParameterInternal_(asked, at);
  return shortIndex_(rc, asked, at, index, address);
}

VELQOR_Retcode PreparedStatement::nextParameterByIndex(short& index, void*& address) {
  int asked = index;
  void* at = nullptr;
  const VELQOR_Retcode rc = nextParameterByIndex(asked, at);
  return shortIndex_(rc, asked, at, index, address);
}

VELQOR_Retcode PreparedStatement::shortIndex_(VELQOR_Retcode rc, int asked, void* at, short& index, void*& address) {
  if (rc != VELQOR_NEED_DATA) return rc;
  if (asked > INT16_MAX) {
    m_error.setRuntimeError(*this, ERR_INVALID_PARAMETER_INDEX);
    return VELQOR_NOT_OK;
  }
  index = static_cast<short>(asked);
  address = at;
  return rc;
}

VELQOR_Retcode PreparedStatement::nextParameterByIndex(int& index, void*& address) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::NEXT PARAMETER BY INDEX ";
    if (m_parseInfo) printText(*os, m_parseInfo->getSQL());
    *os << " " << index << " [" << static_cast<const void*>(this) << "]\n";
  }
  const VELQOR_Retcode rc = nextParameterInternal_(index, address);
  if (rc == VELQOR_NEED_DATA) {
    if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
      *os << "NEED DATA \n  INDEX : " << index << "\n  DATA  : [" << address << "]\n";
    }
  }
  return rc;
}

VELQOR_Retcode PreparedStatement::askNext_(int& index, void*& address) {
  const bool batch = m_paramdata.rows > 1;
  m_dataAtExecuteState = batch ? DataAtExecuteState::PutDataBatch : DataAtExecuteState::PutData;
  const VELQOR_Retcode rc = m_paramdata.next(index, m_error, *this);
  if (rc == VELQOR_NO_DATA_FOUND) {
    // Nothing listed to ask for: the bindings changed since the execute.
    m_error.setRuntimeError(*this, ERR_SEQUENCE_DATA_EXPECTED);
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  if (rc != VELQOR_OK) return clearParamForReturn(rc);
  index = int(m_paramdata.currentIndex());
  address = parameterAddress_(m_paramdata.currentIndex(), m_paramdata.row);
  return VELQOR_NEED_DATA;
}

VELQOR_Retcode PreparedStatement::nextParameterInternal_(int& index, void*& address) {
  clearError();
  DataAtExecuteDescriptor& d = m_paramdata;
  VELQOR_Retcode rc;
  switch (m_dataAtExecuteState) {
    case DataAtExecuteState::ParamData:
      rc = startDataAtExecute_();
      return rc == VELQOR_NEED_DATA ? askNext_(index, address) : rc;
    case DataAtExecuteState::ParamDataBatch:
      return askNext_(index, address);
    case DataAtExecuteState::PutData:
    case DataAtExecuteState::PutDataBatch:
      break;
    default:
      m_error.setRuntimeError(*this, ERR_SEQUENCE_DATA_EXPECTED);
      return VELQOR_NOT_OK;
  }
  const std::uint32_t p = d.currentIndex();
  if (!d.putdatacalled) {
    m_error.setRuntimeError(*this, ERR_PARAMETER_NOT_BOUND, int(p));
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  if (m_dataAtExecuteState == DataAtExecuteState::PutDataBatch) {
    // Whether the row is complete with this value.
    if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) *os << (d.isLast() ? "last=true\n" : "last=false\n");
  }
  if (d.executesent == 1) {
    rc = closeLOBValue_(p);
    if (rc != VELQOR_NEED_DATA) return rc;
    return askNext_(index, address);
  }
  // The current value is complete.
  d.datapart.completeValue();
  m_bindings.setProcessed(p - 1, true);
  // Bound values up to the next listed parameter, or the rest of the row and
  // the rows after it; the row's LOB values come after all its other values.
  rc = continueDataAtExecute_(p + 1);
  if (rc != VELQOR_NEED_DATA) return rc;
  return askNext_(index, address);
}

VELQOR_Retcode PreparedStatement::putData(void* data, std::int64_t* lengthIndicator) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::PUTDATA ";
    if (m_parseInfo) printText(*os, m_parseInfo->getSQL());
    *os << " [" << static_cast<const void*>(this) << "]\nINPUT PARAMETER:\nAPPLICATION\n"
        << "INDEX TYPE       AT LENGTH        INDICATOR     DATA\n";
    if (d.row != 0 || d.rows > 1) *os << "ROWNO: " << (d.row + 1) << "\n";
  }
  clearError();
  if (m_dataAtExecuteState != DataAtExecuteState::PutData && m_dataAtExecuteState != DataAtExecuteState::PutDataBatch) {
    m_error.setRuntimeError(*this, ERR_SEQUENCE_NO_DATA_EXPECTED);
    return VELQOR_NOT_OK;
  }
  const std::uint32_t p = d.currentIndex();
  if (d.integral) {
    m_error.setRuntimeError(*this, ERR_PIECEWISE_INSERT_NOT_ALLOWED, int(p));
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  if (d.nullordefault) {
    m_error.setRuntimeError(*this, ERR_CONCATENATE_TO_NULL, int(p));
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  Conversion::Translator* translator = m_parseInfo->getParameterTranslator(p);
  const Parameter& binding = m_bindings[p - 1];
  // A LOB value has no 4 GiB limit: it goes in WRITELOB requests, not as one value.
  if (translator->isLOB()) return putLOBPiece_(p, data, lengthIndicator);
  const std::int64_t length = lengthIndicator != nullptr ? *lengthIndicator : 0;
  if (length >= 0 &&
      (std::uint64_t(length) >= ValueLengthLimit || d.valuebytes + std::uint64_t(length) >= ValueLengthLimit)) {
    m_error.setRuntimeError(*this, ERR_INVALID_LENGTH_INDICATOR, int(p));
    return clearParamForReturn(VELQOR_NOT_OK);
  }
  std::int64_t mark = d.offset;
  if (d.lastputindex == p && d.lastputend == partEnd(d.datapart)) {
    mark = -1;
  } else {
    d.lastputindex = p;
  }
  // A piece continues its value in place, so its room is made before it is
  // written: a character piece may grow by half in CESU-8, or triple from UCS-2.
  const std::uint64_t used = std::uint64_t(d.datapart.getRowOffset()) + d.datapart.getPendingHeaderLength() +
                             d.datapart.getPendingValueLength();
  const std::uint64_t room = used + 3 * std::uint64_t(length > 0 ? length : 0) + 16;
  if (room > d.datapart.getFreeBytes()) {
    // Doubling keeps a value that comes in many pieces from being copied once per piece.
    if (room > 0x7FFFFFFFull || d.packet.growPacket(d.segment, d.datapart, room - d.datapart.getFreeBytes(),
                                                    connection(), m_error) != VELQOR_OK) {
      if (m_error.getErrorCount() == 0) m_error.setRuntimeError(*this, ERR_REQUEST_PACKET_TOO_LARGE);
      return clearParamForReturn(VELQOR_NOT_OK);
    }
  }
  VELQOR_Retcode rc;
  for (;;) {
    std::int64_t offset = mark;
    rc = translator->putData(d.datapart, data, lengthIndicator, binding, offset, d.nullordefault, d.integral, *this,
                             std::uint32_t(binding.getScale()), nullptr, true);
    if (rc != VELQOR_BUFFER_FULL) break;
    const std::uint64_t needed = std::uint64_t(length > 0 ? length : 0) + 64;
    if (needed > 0x7FFFFFFFull ||
        d.packet.growPacket(d.segment, d.datapart, needed, connection(), m_error) != VELQOR_OK) {
      if (m_error.getErrorCount() == 0) m_error.setRuntimeError(*this, ERR_REQUEST_PACKET_TOO_LARGE);
      return clearParamForReturn(VELQOR_NOT_OK);
    }
  }
  if (!pieceTaken(rc)) return clearParamForReturn(rc);
  d.lastputend = partEnd(d.datapart);
  if (length > 0) d.valuebytes += std::uint64_t(length);
  d.putdatacalled = true;
  return VELQOR_OK;
}

}  // namespace VELQOR
