// The small attribute operations of a statement: cursor name, table name of
// the current result and the last inserted key, which is not offered.

#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

VELQOR_Retcode Statement::setCursorName(const char* name, long long length,
                                        VELQOR_StringEncodingType::Encoding encoding) {
  ostream* os = statementSqlTrace(getConnectionTracer(), 4);
  if (os != nullptr) *os << "\n::SET CURSOR NAME [" << static_cast<const void*>(this) << "]\n";
  clearError();
  try {
    m_cursorName.set(name, length, encoding);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  // The name as stored, in the bytes of its encoding, as the other statement lines show texts.
  if (os != nullptr) printText(*os, m_cursorName) << "\n";
  return VELQOR_OK;
}

VELQOR_Retcode Statement::getCursorName(char* buffer, VELQOR_StringEncodingType::Encoding encoding, long long size,
                                        long long* length) {
  clearError();
  std::int64_t written = 0;
  const VELQOR_Retcode rc =
      m_cursorName.convert(buffer, encoding, size > 0 ? std::size_t(size) : 0, &written, nullptr, true);
  if (length != nullptr) *length = written;
  if (rc == VELQOR_NOT_OK) m_error.setRuntimeError(*this, ERR_CHARACTER_CONVERSION_FAILED);
  return rc;
}

VELQOR_Retcode Statement::getTableName(char*, VELQOR_StringEncodingType::Encoding, long long, long long* length) {
  if (assertNotReconnected() != VELQOR_OK) return VELQOR_NOT_OK;
  clearError();
  ResultSet* current = getResultSet();
  if (current == nullptr) {
    if (length != nullptr) *length = 0;
    return VELQOR_NOT_OK;
  }
  // No table literal name is known, so even an open result ends in NOT_OK; a
  // closed one says why on the statement the application asked.
  current->clearError();
  (void)current->assertNotClosed();
  m_error.assign(current->m_error);
  return VELQOR_NOT_OK;
}

VELQOR_Retcode Statement::getLastInsertedKey(int, VELQOR_HostType, void*, long long*, long long, bool) {
  m_error.setRuntimeError(*this, ERR_NOT_IMPLEMENTED, "GET LAST INSERTED KEY", __FILE__, __LINE__);
  return VELQOR_NOT_OK;
}

}  // namespace VELQOR
