// LOB handles of a prepared statement's input parameters: a parameter bound
// with a LOB host type (22 to 26) goes into the EXECUTE as an empty LOB; the
// reply names its locator, and the handle put into the application's bound
// record writes the value in WRITELOB requests, one or more per piece. Closing
// a handle sends the value's last-data mark; the server runs the row once its
// last LOB is complete, and the statement's parameters are cleared then. A
// handle belongs to its transaction: after a commit or rollback it refuses
// (122). Handles go with the statement's writers (a new execute, cleared
// parameters, an ended exchange, the statement's end); the application's
// record then names a handle that is no longer alive and is refused.

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/StatementTrace.hpp"

namespace VELQOR {

VELQOR_Retcode PreparedStatement::makeLOBHandles_() {
  mion::allocator& allocator = getAllocator();
  for (Conversion::WriteLOB* writer : m_writeLOBs.writers()) {
    if (!writer->isHandleHostType() || writer->isComplete() || writer->isAtExecute() || !writer->isLocatorAssigned()) {
      continue;
    }
    const std::uint32_t index = writer->getColumn();
    if (index == 0 || index > m_bindings.size()) continue;
    auto* record = reinterpret_cast<LOBData*>(m_bindings[index - 1].dataAt(writer->getRow() - 1, m_bindingRowSize));
    if (record == nullptr) continue;
    void* memory = nullptr;
    try {
      memory = allocator.allocate(sizeof(LOB));
      m_lobHandles.push_back(nullptr);
    } catch (const mion::bad_alloc&) {
      allocator.deallocate(memory);
      m_error.addMemoryAllocationFailed(1);
      releaseLOBHandles_();
      return VELQOR_NOT_OK;
    }
    LOB* lob = new (memory)
        LOB(std::int32_t(index), writer->getRow(), writer->getHostType(), writer->getLocator(), *this, allocator, this);
    m_lobHandles.back() = lob;
    record->lob = lob;
    record->item = this;
    ++m_openLOBHandles;
  }
  if (m_openLOBHandles != 0) {
    m_dataAtExecuteState = DataAtExecuteState::LOBWrite;
    m_lobHandleTransaction = connection().m_transaction.getTransactionCounter();
  }
  return VELQOR_OK;
}

void PreparedStatement::releaseLOBHandles_() noexcept {
  for (LOB* lob : m_lobHandles) {
    if (lob == nullptr) continue;
    mion::allocator& allocator = lob->getAllocator();
    lob->~LOB();
    allocator.deallocate(lob);
  }
  m_lobHandles.clear();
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

VELQOR_Retcode PreparedStatement::putLOBData(LOB& lob, const void* data, std::int64_t* lengthIndicator) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::LOB PUTDATA [" << static_cast<const void*>(this) << "]\n";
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
  VELQOR_Retcode rc = writer->setPiece(data, lengthIndicator, *this);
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

VELQOR_Retcode PreparedStatement::getLOBData(LOB&, void*, std::int64_t*, std::int64_t, std::int64_t&, bool,
                                             std::int64_t&) {
  m_error.setRuntimeError(*this, ERR_INVALID_LOB);
  return VELQOR_NOT_OK;
}

std::int64_t PreparedStatement::getLOBLength(LOB&) { return -1; }

VELQOR_Retcode PreparedStatement::findInLOB(LOB&, const void*, std::int64_t, int, std::int64_t, std::int64_t&) {
  return VELQOR_NOT_OK;
}

}  // namespace VELQOR
