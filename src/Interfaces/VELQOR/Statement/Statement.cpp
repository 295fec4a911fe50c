/*
 * Holds what one statement keeps between calls: its result sets, cursor name, command info and
 * last error. The result sets are owned here, in memory from the statement's allocator, and are
 * destroyed by hand. Most settings are not stored but read from the connection at each call, so a
 * change there shows at the next one. Getters with a narrower result type clamp the connection's
 * value.
 */
#include "Interfaces/VELQOR/Statement/Statement.hpp"

#include <cstdio>

#include <cstring>

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetPrefetch.hpp"
#include "Interfaces/VELQOR/Statement/StatementResultsReset.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

Statement::Statement(Connection& connection)
    : ConnectionItem(&connection),
      RuntimeItem(connection.runtime, connection.tracer, &connection.getAllocator()),
      m_rowStatus(connection.getAllocator()),
      m_batch(connection.getAllocator()),
      m_cursorName(VELQOR_StringEncodingType::UTF8, connection.getAllocator(), false),
      m_holdability(connection.m_cursorHoldability),
      m_transactionSequence(connection.m_transaction.getTransactionCounter()),
      m_commandInfoText(connection.getAllocator(), false),
      m_resultSets(connection.getAllocator()),
      m_print(connection.getAllocator()),
      m_traceManager(connection.runtime != nullptr ? connection.runtime->getTraceManager() : nullptr) {
  // One status is there from the start, -2, which in the server's convention is executed without a
  // count.
  m_rowStatus.push_back(-2);
  connection.getNextCursorName(m_cursorName);
}

Statement::~Statement() {
  (void)clearBatch();
  destroyResultSets();
}

// Takes ownership even when it fails: if the list cannot grow, the result set is dropped and freed
// before the exception goes on, so the caller must not touch the pointer afterwards.
void Statement::appendResultSet_(ResultSet* resultSet) {
  try {
    m_resultSets.push_back(resultSet);
  } catch (...) {
    resultSet->drop();
    mion::allocator& allocator = getAllocator();
    resultSet->~ResultSet();
    allocator.deallocate(resultSet);
    throw;
  }
}

namespace {

void deleteResultSet(ResultSet* resultSet, mion::allocator& allocator) noexcept {
  resultSet->~ResultSet();
  allocator.deallocate(resultSet);
}

}  // namespace

// Calls drop on every result set, open or closed, where dropResults_ calls close on the open ones
// only. The destructor is run explicitly because the memory belongs to the allocator, not to
// operator delete.
void Statement::destroyResultSets() {
  for (ResultSet* resultSet : m_resultSets) {
    resultSet->drop();
    deleteResultSet(resultSet, getAllocator());
  }
  m_resultSets.clear();
  m_currentResultSet = 0;
}

VELQOR_Retcode Statement::resetResults(bool closeResultSets) {
  resetStatementResults_(closeResultSets);
  return VELQOR_OK;
}

// The reconnect state and the print output are cleared in either case; with closeResultSets false
// the result sets stay in the list and remain usable by index.
void Statement::dropResults_(bool closeResultSets) {
  if (ostream* os = statementDebugTrace(getConnectionTracer())) {
    *os << "clearResultSet=" << (closeResultSets ? 1 : 0) << "\n";
  }
  clearReconnectState();
  m_print.clear();
  if (closeResultSets) {
    for (ResultSet* resultSet : m_resultSets) {
      if (!resultSet->isClosed()) resultSet->close();
      deleteResultSet(resultSet, getAllocator());
    }
    m_resultSets.clear();
  }
}

ResultSet* Statement::getResultSet() const {
  // The index can lie past the end, as when dropResults_ has emptied the list, and then the answer
  // is null.
  ResultSet* current = m_currentResultSet < m_resultSets.size() ? m_resultSets[m_currentResultSet] : nullptr;
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::GET RESULT SET [" << static_cast<const void*>(this) << "]\n"
        << "CURSOR NAME : ";
    printText(*os, m_cursorName) << " [" << static_cast<const void*>(current) << "]\n";
    if (current != nullptr) *os << "RESULTSET ID: " << current->getResultSetID() << "\n";
  }
  // An earlier error is cleared only when there is a result set to return; a null answer leaves it
  // readable.
  if (current != nullptr) clearError();
  return current;
}

std::int64_t Statement::checkedRowsAffected_() const {
  ostream* os = statementSqlTrace(getConnectionTracer(), 4);
  if (os != nullptr) *os << "\n::GET ROWS AFFECTED [" << static_cast<const void*>(this) << "]\n";
  // A statement executed under auto-commit skips the reconnect check. For the others a failed
  // check turns the count into 0, so 0 alone does not prove that no row was affected.
  if (!m_autoCommitAtExecution && assertNotReconnected() != VELQOR_OK) return 0;
  if (os != nullptr) *os << "ROWS: " << m_rowsAffected << "\n";
  return m_rowsAffected;
}

WorkloadReplayContext& Statement::getWorkloadReplayContext() const { return connection().m_workloadReplayContext; }

// Both conditions must hold: at isolation level 1 the answer is true until a write transaction is
// open, at level 2 or above it is false in any state.
bool Statement::isRepeatableTransaction() const {
  return connection().m_transaction.getState() != Transaction::WRITE_TRANSACTION &&
         connection().getTransactionIsolation() < 2;
}

void Statement::traceQueryAnswer_(bool query) const {
  if (ostream* os = statementDebugTrace(getConnectionTracer())) *os << "<=" << (query ? "true" : "false") << "\n";
}

// A null text is turned down without recording an error, a bad length records one. Length -1
// removes the info; any other accepted length copies the text, so the caller's buffer need not
// outlive the call.
VELQOR_Retcode Statement::setCommandInfo(const char* text, long long length, std::int32_t line) {
  if (text == nullptr) return VELQOR_NOT_OK;
  // Besides -1 (unset) only the terminated form is a length below 0.
  if (length < 0 && length != -1 && length != EncodedString::NullTerminated) {
    m_error.setRuntimeError(*this, ERR_INVALID_LENGTH_INDICATOR, 2);
    return VELQOR_NOT_OK;
  }
  if (length == -1) {
    m_commandInfoText.set(nullptr, 0, VELQOR_StringEncodingType::Ascii);
    m_commandInfoLine = 0;
    m_commandInfoUnset = 1;
    return VELQOR_OK;
  }
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    printText(*os << "\n::SET COMMAND INFO ", m_cursorName)
        << " " << currenttime << " [" << static_cast<const void*>(this) << "]\nJOB:LINE: ";
    // write needs a real byte count, so the terminated form is measured first.
    const long long shown = length >= 0 ? length : length == EncodedString::NullTerminated ? std::strlen(text) : 0;
    os->write(text, shown);
    *os << ":" << line << "\n";
  }
  try {
    m_commandInfoText.set(text, length, VELQOR_StringEncodingType::Ascii);
  } catch (const mion::bad_alloc&) {
    // After a failed copy the info counts as unset, so the stored text is not taken for the one
    // asked for.
    m_commandInfoUnset = 1;
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  m_commandInfoLine = line;
  m_commandInfoUnset = 0;
  // Reached only when text and line are both stored; a failed call leaves the version as it was.
  ++m_commandInfoVersion;
  return VELQOR_OK;
}

// --- settings the result sets read ------------------------------------------

std::uint32_t Statement::getDefaultFetchSize() const {
  const std::int64_t size = connection().m_fetchSize;
  if (size <= 0) return 0;
  // Without 32-bit support the size is capped at the 16-bit maximum. With it, 5000000000 still
  // comes down to 4294967295 below, as a plain cast would wrap to an unrelated small number.
  if (!connection().m_fetchSize32Bit && size > ResultSet::MaxFetchSize16Bit) {
    return static_cast<std::uint32_t>(ResultSet::MaxFetchSize16Bit);
  }
  return size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

bool Statement::isPrefetchEnabled() const { return connection().m_prefetch; }
bool Statement::allowsFetchWarnings() const { return connection().m_allowFetchWarnings; }
bool Statement::supportsFetchSize32Bit() const { return connection().m_fetchSize32Bit; }

std::uint32_t Statement::getPacketSize() const {
  const std::uint64_t size = connection().getStandardPacketSize();
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

// Refills one member and returns a reference to it, so a reference kept from an earlier call
// changes with the next one. Copy the settings to hold them fixed.
const ResultConversionSettings& Statement::getConversionSettings() const {
  const Connection& c = connection();
  m_conversionSettings.chopBlanks = c.m_chopBlanks;
  m_conversionSettings.tarqTimeFormat = c.m_tarqTimeFormat;
  m_conversionSettings.emptyTimestampIsNull = c.m_emptyTimestampIsNull;
  m_conversionSettings.isoTimestampOutput = c.m_isoTimestampOutput;
  m_conversionSettings.sqlMode = c.m_sqlMode;
  m_conversionSettings.dataFormatVersion = c.m_dataFormatVersion;
  return m_conversionSettings;
}

bool Statement::isAutoCommit() const { return connection().m_autoCommit; }

// Reads 0 while the connection does not support query timeouts; the value set on the statement is
// kept.
unsigned Statement::getQueryTimeout() const { return connection().m_queryTimeoutSupported ? m_queryTimeout : 0; }

RequestConnection& Statement::getRequestConnection() { return connection(); }

VELQOR_Retcode Statement::getRequestPacket(RequestPacket& packet, Error& error) {
  return connection().getRequestPacket(packet, error, 0);
}

// A held cursor's result stays valid across transactions. Otherwise the counter must still match:
// a result made at sequence 7 is no longer valid once the counter reads 8.
bool Statement::checkResultValidity(std::int32_t holdability, std::int64_t transactionSequence) {
  return holdability != HOLD_CURSORS_NONE ||
         static_cast<std::uint64_t>(transactionSequence) == connection().m_transaction.getTransactionCounter();
}

// The pointer lives on the connection, so all its statements share one slot and a later call
// replaces the earlier value.
void Statement::setOutstandingPrefetch(ResultSetPrefetch* prefetch) { connection().m_pendingPrefetch = prefetch; }

// Returned by value, unlike getConversionSettings: a later change on the connection does not reach
// settings already handed out.
Conversion::TranslatorSettings Statement::getTranslatorSettings() const noexcept {
  const Connection& c = connection();
  Conversion::TranslatorSettings settings;
  settings.spatialTypes = c.m_spatialTypes;
  settings.cesu8Sql = c.m_cesu8Sql;
  settings.chopBlanks = c.m_chopBlanks;
  settings.chopBlanksInput = c.m_chopBlanksInput;
  settings.spaceOption = c.m_spaceOption;
  settings.dataFormatVersion = c.m_dataFormatVersion;
  settings.sqlMode = c.m_sqlMode;
  return settings;
}

// The ErrorCode argument is not used; the native code, state and message make up the entry.
// message must be a terminated string, as its length is measured here.
void Statement::addClientError(ErrorCode, std::int32_t nativeCode, const char* sqlState, const char* message) noexcept {
  m_error.addSQLError(nativeCode, Communication::Protocol::ErrorLevelEnum::Error, 0, sqlState, message,
                      std::strlen(message), VELQOR_StringEncodingType::UTF8);
}

bool Statement::expectsChoppedInput() const noexcept {
  const Connection& c = connection();
  return c.m_zyrclMode || c.m_chopBlanksInput;
}

namespace {

// The year counts from 1900 and the month from 0: year 124, month 0, day 5 prints as 2024-01-05.
// An invalid time leaves out untouched. Taking the array by reference keeps sizeof at the full
// buffer size.
void printTimeStamp(char (&out)[Conversion::TrailingBlankHistory::TextSize], const internal::trace_ts& ts) {
  if (!ts.valid) return;
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%06ld", ts.year + 1900, ts.month + 1, ts.day, ts.hour,
                ts.minute, ts.second, ts.microseconds);
}

void copyProperty(char (&out)[Conversion::TrailingBlankHistory::TextSize], const char* value) {
  if (value != nullptr) std::snprintf(out, sizeof out, "%s", value);
}

}  // namespace

// Times that are not valid and properties that are not set leave their fields as the caller passed
// them, so h must come in initialised. Longer texts are cut to the buffer and still terminated.
void Statement::getTrailingBlankHistory(Conversion::TrailingBlankHistory& h) const noexcept {
  const Connection& c = connection();
  h.everZyrcl = c.m_zyrclMode;
  std::snprintf(h.sqlMode, sizeof h.sqlMode, "%s", c.getSQLModeName());
  h.sqlModeChanges = c.m_sqlModeChanges;
  printTimeStamp(h.initialConnect, c.m_firstConnectTime);
  printTimeStamp(h.lastConnect, c.m_lastConnectTime);
  printTimeStamp(h.disconnect, c.m_disconnectTime);
  printTimeStamp(h.lastCommError, c.m_lastCommErrorTime);
  h.dataFormatVersion = c.m_dataFormatVersion;
  copyProperty(h.propertyDataFormat, c.m_connectProperties.getProperty("DATAFORMATSUPPORT", nullptr));
  copyProperty(h.propertySqlMode, c.m_connectProperties.getProperty("SQLMODE", nullptr));
  copyProperty(h.propertyChopBlanksInput, c.m_connectProperties.getProperty("CHOPBLANKSINPUT", nullptr));
}

}  // namespace VELQOR
