// LOB handles of a prepared statement's parameters. Input: a parameter bound
// with a LOB host type (22 to 26) goes into the EXECUTE as an empty LOB; the
// reply names its locator, and the handle put into the application's bound
// record writes the value in WRITELOB requests, one or more per piece. Closing
// a handle sends the value's last-data mark; the server runs the row once its
// last LOB is complete, and the statement's parameters are cleared then. A
// handle belongs to its transaction: after a commit or rollback it refuses
// (122). Handles go with the statement's writers (a new execute, cleared
// parameters, an ended exchange, the statement's end); the application's
// record then names a handle that is no longer alive and is refused.
//
// Output: a LOB output parameter arrives as a descriptor in the
// OUTPUTPARAMETERS row; its reader fetches the rest by READLOB, through a
// handle put into a record bound with a LOB host type or through getObject
// in pieces.

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Lob/LOBTranslator.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"

namespace VELQOR {

bool PreparedStatement::putLOBHandle_(LOBData& record, std::int32_t index, std::int64_t row, VELQOR_HostType hostType,
                                      const LocatorID& locator, LOBWriteHost* writeHost) {
  LOB* lob = m_lobHandles.makeLOB(index, row, hostType, locator, *this, getAllocator(), writeHost);
  if (lob == nullptr) {
    m_error.addMemoryAllocationFailed(1);
    return false;
  }
  record.lob = lob;
  record.item = this;
  return true;
}

VELQOR_Retcode PreparedStatement::makeLOBHandles_() {
  for (Conversion::WriteLOB* writer : m_writeLOBs.writers()) {
    if (!writer->isHandleHostType() || writer->isComplete() || writer->isAtExecute() || !writer->isLocatorAssigned()) {
      continue;
    }
    const std::uint32_t index = writer->getColumn();
    if (index == 0 || index > m_bindings.size()) continue;
    auto* record = reinterpret_cast<LOBData*>(m_bindings[index - 1].dataAt(writer->getRow() - 1, m_bindingRowSize));
    if (record == nullptr) continue;
    if (!putLOBHandle_(*record, std::int32_t(index), writer->getRow(), writer->getHostType(), writer->getLocator(),
                       this)) {
      releaseLOBHandles_();
      return VELQOR_NOT_OK;
    }
    ++m_openLOBHandles;
  }
  if (m_openLOBHandles != 0) {
    m_dataAtExecuteState = DataAtExecuteState::LOBWrite;
    m_lobHandleTransaction = connection().m_transaction.getTransactionCounter();
  }
  return VELQOR_OK;
}

void PreparedStatement::invalidateLOBHandles_() noexcept {
  m_lobHandles.invalidateLOBs();
  m_openLOBHandles = 0;
  if (m_dataAtExecuteState == DataAtExecuteState::LOBWrite) m_dataAtExecuteState = DataAtExecuteState::None;
}

Conversion::WriteLOB* PreparedStatement::handleWriter_(const LOB& lob) {
  if (m_dataAtExecuteState != DataAtExecuteState::LOBWrite) {
    m_error.setRuntimeError(*this, ERR_SEQUENCE_DATA_EXPECTED);
    return nullptr;
  }
  Conversion::WriteLOB* writer =
      lob.getIndex() > 0 ? m_writeLOBs.getWriteLOB(std::uint32_t(lob.getIndex()), lob.getRow()) : nullptr;
  if (writer == nullptr || writer->isComplete()) {
    m_error.setRuntimeError(*this, ERR_INVALID_LOB);
    return nullptr;
  }
  if (connection().m_transaction.getTransactionCounter() != m_lobHandleTransaction) {
    m_error.setRuntimeError(*this, ERR_LOB_CLOSED_TRANSACTION_END);
    return nullptr;
  }
  return writer;
}

VELQOR_Retcode PreparedStatement::putLOBData(LOB& lob, const void* data, std::int64_t* lengthIndicator, int encoding) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << (encoding != 0 ? "\n::LOB PUTDATA (ENCODED STRING) [" : "\n::LOB PUTDATA [")
        << static_cast<const void*>(this) << "]\n";
  }
  clearError();
  Conversion::WriteLOB* writer = handleWriter_(lob);
  if (writer == nullptr) return VELQOR_NOT_OK;
  if (lengthIndicator == nullptr) {
    m_error.setRuntimeError(*this, ERR_PARAMETER_NULL_POINTER, lob.getIndex());
    return VELQOR_NOT_OK;
  }
  if (*lengthIndicator == Parameter::NullData || *lengthIndicator == Parameter::DefaultParameter) {
    m_error.setRuntimeError(*this, ERR_LOB_INSERT_NULL_VALUE, lob.getIndex());
    return VELQOR_NOT_OK;
  }
  VELQOR_Retcode rc = writer->setPiece(data, lengthIndicator, *this, encoding);
  if (rc == VELQOR_OK) rc = writePiece_(*writer);
  // Every piece goes out before the call returns: the next may be another handle's.
  if (rc == VELQOR_OK && !m_paramdata.lobpart.isEmpty()) rc = sendWriteLOB_();
  if (rc != VELQOR_OK) m_paramdata.reset();
  return rc;
}

VELQOR_Retcode PreparedStatement::closeLOB(LOB& lob) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::LOB CLOSE [" << static_cast<const void*>(this) << "]\n";
  }
  clearError();
  Conversion::WriteLOB* writer = handleWriter_(lob);
  if (writer == nullptr) return VELQOR_NOT_OK;
  if (writer->hasCarry()) {
    // The value ends inside a character.
    m_error.setRuntimeError(*this, ERR_CHARACTER_CONVERSION_FAILED);
    return VELQOR_NOT_OK;
  }
  VELQOR_Retcode rc = beginWriteLOB_(*writer);
  if (rc == VELQOR_OK) rc = writer->setDataEnd(m_paramdata.lobpart, *this);
  if (rc == VELQOR_OK) rc = sendWriteLOB_();
  if (rc != VELQOR_OK) {
    m_paramdata.reset();
    return VELQOR_NOT_OK;
  }
  lob.close();
  if (--m_openLOBHandles == 0) (void)clearParameters(false, false);
  return VELQOR_OK;
}

Conversion::ReadLOB* PreparedStatement::outputReader_(Conversion::Translator& translator) {
  const auto index = std::int32_t(translator.getIndex());
  if (Conversion::ReadLOB* reader = m_readLOBs.getReadLOB(index, 1)) return reader;
  auto* lob = dynamic_cast<Conversion::LOBTranslator*>(&translator);
  bool protocolError = false;
  if (lob == nullptr || !m_outputRow.iterator().setRow(0, protocolError)) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_PROTOCOL_ERROR);
    return nullptr;
  }
  Conversion::ReadLOB* reader =
      lob->createReadLOBAt(m_outputRow.iterator(), int(translator.getOutputIndex()), *this, 1);
  if (reader == nullptr) return nullptr;
  reader->setConnection(m_outputRow.getConnectionID(), maxLOBRequest(getPacketSize()));
  Conversion::ReadLOB* kept = m_readLOBs.addReadLOB(reader);
  if (kept == nullptr) m_error.addMemoryAllocationFailed(1);
  return kept;
}

VELQOR_Retcode PreparedStatement::fillLOBOutput_(Conversion::Translator& translator, const Parameter& binding) {
  const auto errors = m_error.getErrorCount();
  Conversion::ReadLOB* reader = outputReader_(translator);
  std::int64_t* indicator = binding.indicatorAt(0, m_bindingRowSize);
  void* data = binding.dataAt(0, m_bindingRowSize);
  if (reader == nullptr) {
    if (m_error.getErrorCount() > errors) return VELQOR_NOT_OK;
    return nullLOBOutput_(translator, Parameter(binding.getHostType(), data, indicator, binding.getBytesLength(),
                                                nullptr, binding.isTerminate()));
  }
  // A plain buffer takes the first piece, getObject reads on; a LOB host type
  // receives a handle from the translator.
  std::int64_t start = 1;
  return getLOBOutput_(translator, data, binding.getBytesLength(), binding.getHostType(), indicator, &start,
                       binding.isTerminate());
}

VELQOR_Retcode PreparedStatement::nullLOBOutput_(Conversion::Translator& translator, const Parameter& binding) {
  std::int64_t position = 1;
  std::int64_t dataOffset = 0;
  return translator.getData(&m_outputRow.iterator(), binding.getData(), binding.getLengthIndicator(),
                            binding.getBufferLength(), binding, position, dataOffset, *this, nullptr);
}

VELQOR_Retcode PreparedStatement::getLOBOutput_(Conversion::Translator& translator, void* data,
                                                std::int64_t bufferLength, VELQOR_HostType hostType,
                                                std::int64_t* lengthIndicator, std::int64_t* position, bool terminate) {
  const auto errors = m_error.getErrorCount();
  Conversion::ReadLOB* reader = outputReader_(translator);
  if (reader == nullptr) {
    if (m_error.getErrorCount() > errors) return VELQOR_NOT_OK;
    return nullLOBOutput_(translator, Parameter(hostType, data, lengthIndicator, bufferLength, nullptr, terminate));
  }
  if (position != nullptr && *position > 0) reader->setPosition(*position);
  const VELQOR_Retcode rc = m_readLOBs.getData(*reader, translator, hostType, data, bufferLength, lengthIndicator,
                                               terminate, *this, m_error, *this);
  if (position != nullptr) *position = reader->getPosition();
  return rc;
}

VELQOR_Retcode PreparedStatement::getLOBData(LOB& lob, void* data, std::int64_t* lengthIndicator, std::int64_t size,
                                             std::int64_t& position, bool terminate, std::int64_t& written) {
  clearError();
  Conversion::Translator* translator =
      m_parseInfo && lob.getIndex() >= 1 && lob.getIndex() <= m_parseInfo->getParameterCount()
          ? m_parseInfo->getParameterTranslator(unsigned(lob.getIndex()))
          : nullptr;
  Conversion::ReadLOB* reader = m_readLOBs.getReadLOB(lob.getIndex(), 1);
  if (translator == nullptr || reader == nullptr || lob.isForWriting()) {
    m_error.setRuntimeError(*this, ERR_INVALID_LOB);
    return VELQOR_NOT_OK;
  }
  if (position > 0) reader->setPosition(position);
  const VELQOR_Retcode rc = m_readLOBs.getData(*reader, *translator, lob.getDataHostType(), data, size, lengthIndicator,
                                               terminate, *this, m_error, *this, &written);
  position = reader->getPosition();
  return rc;
}

std::int64_t PreparedStatement::getLOBLength(LOB& lob) {
  clearError();
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::LOB GETLENGTH\nROW   : " << lob.getRow() << "\nCOLUMN: " << lob.getIndex() << "\n";
  }
  const Conversion::ReadLOB* reader = lob.isForWriting() ? nullptr : m_readLOBs.getReadLOB(lob.getIndex(), 1);
  if (reader == nullptr) return -1;
  const std::int64_t length =
      reader->getKind() == Conversion::ReadLOB::CharacterCESU8 ? reader->getCharacterLength() : reader->getByteLength();
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) *os << "LENGTH: " << length << "\n";
  return length;
}

VELQOR_Retcode PreparedStatement::findInLOB(LOB&, const void*, std::int64_t, int, std::int64_t, std::int64_t&) {
  return VELQOR_NOT_OK;
}

}  // namespace VELQOR
