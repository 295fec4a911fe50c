/*
 * Turns each call on the statement handle into a call on the Statement behind it, run through
 * forward, whose first argument is the answer given when the call cannot be carried out. The
 * storage object holds what the handle itself must remember: the current result-set handle, the
 * chain of earlier ones and the replay view. getResultSet fills the current place on demand,
 * getMoreResults moves that handle into the chain, and execute and executeBatch empty both before
 * they run. The questions about the kind of statement are answered from the function code alone.
 */
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"

#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemForward.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_StatementStorage.hpp"

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"

namespace VELQOR {

namespace {

// Valid only for the item of a statement handle, whose constructor takes nothing but a Statement.
Statement& asStatement(ConnectionItem& item) noexcept { return static_cast<Statement&>(item); }

bool isFunctionCodeOf(std::int16_t code, std::initializer_list<std::int16_t> codes) noexcept {
  for (std::int16_t c : codes) {
    if (code == c) return true;
  }
  return false;
}

}  // namespace

// The storage comes from the statement's own allocator. It stays null without a statement, so each
// method here that uses the storage tests it first.
VELQOR_Statement::VELQOR_Statement(Statement* statement) noexcept : VELQOR_ConnectionItem(statement, false, nullptr) {
  if (statement != nullptr) {
    m_statementStorage =
        newOnAllocator<VELQOR_StatementStorage>(statement->getAllocator(), this, statement->getAllocator());
  }
}

VELQOR_Statement::~VELQOR_Statement() {
  // Must come before the storage is freed: the current handle and the head of the chain are found
  // only there.
  clearResultSet_();
  if (m_statementStorage != nullptr) deleteOnAllocator(m_statementStorage->m_allocator, m_statementStorage);
}

Statement* VELQOR_Statement::getImplementation() const noexcept { return static_cast<Statement*>(item()); }

// Frees the current handle and then the chain, and leaves both empty, so a second call in a row
// finds nothing more to free. Pointers the application still holds to these handles are dangling
// afterwards.
void VELQOR_Statement::clearResultSet_() noexcept {
  if (m_statementStorage == nullptr) return;
  mion::allocator& allocator = m_statementStorage->m_allocator;
  deleteOnAllocator(allocator, m_statementStorage->m_resultSet);
  // Without this, getResultSet would take the freed handle for the current one and return it.
  m_statementStorage->m_resultSet = nullptr;
  while (VELQOR_ResultSet* earlier = m_statementStorage->m_earlierResultSets) {
    // The link is kept by the handle about to be freed, so the head must move on first. With a
    // chain of B then A, the head becomes A before B is freed, then null before A is freed, which
    // ends the loop.
    m_statementStorage->m_earlierResultSets = earlier->getNextInChain();
    deleteOnAllocator(allocator, earlier);
  }
}

VELQOR_Retcode VELQOR_Statement::execute(const char* sql, std::int64_t length,
                                         VELQOR_StringEncodingType::Encoding encoding) {
  return forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    // Runs before the text is executed, so the old handles are gone even when the execution fails.
    clearResultSet_();
    return asStatement(item).execute(sql, length, encoding, true, false);
  });
}

VELQOR_Retcode VELQOR_Statement::execute(const char* sql) {
  return execute(sql, Statement::NullTerminated, VELQOR_StringEncodingType::Ascii);
}

VELQOR_Retcode VELQOR_Statement::execute(const char* sql, VELQOR_StringEncodingType::Encoding encoding) {
  return execute(sql, Statement::NullTerminated, encoding);
}

VELQOR_Retcode VELQOR_Statement::addBatch(const char* sql, std::int64_t length,
                                          VELQOR_StringEncodingType::Encoding encoding) {
  // Leaves the result-set handles alone: those of the last execution stay usable while a batch is
  // being collected, until executeBatch drops them.
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asStatement(item).addBatch(sql, length, encoding); });
}

VELQOR_Retcode VELQOR_Statement::addBatch(const char* sql) {
  return addBatch(sql, Statement::NullTerminated, VELQOR_StringEncodingType::Ascii);
}

VELQOR_Retcode VELQOR_Statement::addBatch(const char* sql, VELQOR_StringEncodingType::Encoding encoding) {
  return addBatch(sql, Statement::NullTerminated, encoding);
}

VELQOR_Retcode VELQOR_Statement::executeBatch() {
  return forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    // Also happens when there is no batch to run: a call answered with NO_DATA_FOUND has still
    // dropped the handles.
    clearResultSet_();
    return asStatement(item).executeBatch();
  });
}

VELQOR_Retcode VELQOR_Statement::clearBatch() {
  return forward(VELQOR_NOT_OK, false, [](ConnectionItem& item) { return asStatement(item).clearBatch(); });
}

VELQOR_Retcode VELQOR_Statement::getMoreResults(MultipleResultSetIterationMode iterationMode, bool useColumnBindings) {
  return forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    // The index, not the return code, decides below whether the current handle is set aside. It
    // has to be read before the move, since afterwards the old value is gone.
    const std::uint64_t before = asStatement(item).getCurrentResultSetIndex();
    const VELQOR_Retcode rc = asStatement(item).getMoreResults(int(iterationMode), useColumnBindings);
    // The handle of the result set left joins the earlier ones; getResultSet makes a new one.
    if (m_statementStorage != nullptr && m_statementStorage->m_resultSet != nullptr &&
        asStatement(item).getCurrentResultSetIndex() != before) {
      // Puts the handle at the front of the chain; its link must be set before the head is
      // replaced, or the rest of the chain would be lost. If handles were made for the first and
      // second result sets, moving to the third leaves the chain as second, first, and no current
      // handle. A result set whose handle was never asked for does not appear in it.
      m_statementStorage->m_resultSet->setNextInChain(m_statementStorage->m_earlierResultSets);
      m_statementStorage->m_earlierResultSets = m_statementStorage->m_resultSet;
      m_statementStorage->m_resultSet = nullptr;
    }
    return rc;
  });
}

bool VELQOR_Statement::hasNextResult() {
  return forward(false, false, [](ConnectionItem& item) { return asStatement(item).hasNextResult(); });
}

VELQOR_Retcode VELQOR_Statement::getPrintLine(VELQOR_HostType hostType, void* buffer, long long* lengthIndicator,
                                              long long bufferLength, bool terminate) {
  return forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    return asStatement(item).getPrintLine(hostType, buffer, reinterpret_cast<std::int64_t*>(lengthIndicator),
                                          bufferLength, terminate);
  });
}

void VELQOR_Statement::setResultSetFetchSize(std::int32_t) {}

void VELQOR_Statement::setMaxRows(std::uint32_t rows) {
  // forward hands back a value, so the lambda returns a 0 that nobody reads; setQueryTimeout does
  // the same.
  forward(0, false, [rows](ConnectionItem& item) {
    asStatement(item).setMaxRows(rows);
    return 0;
  });
}

std::uint32_t VELQOR_Statement::getMaxRows() {
  return forward(std::uint32_t{0}, false, [](ConnectionItem& item) { return asStatement(item).getMaxRows(); });
}

VELQOR_ResultSet* VELQOR_Statement::getResultSet() {
  return forward(static_cast<VELQOR_ResultSet*>(nullptr), false, [this](ConnectionItem& item) -> VELQOR_ResultSet* {
    if (m_statementStorage == nullptr) return nullptr;
    // Repeated calls give the same handle until an execution or a move to another result set takes
    // it out of this place. The application therefore must not free it.
    if (m_statementStorage->m_resultSet != nullptr) return m_statementStorage->m_resultSet;
    ResultSet* resultSet = asStatement(item).getResultSet();
    if (resultSet == nullptr) return nullptr;
    mion::allocator& allocator = m_statementStorage->m_allocator;
    VELQOR_ResultSet* made = newOnAllocator<VELQOR_ResultSet>(allocator, this, resultSet);
    // Two failures are caught here: no memory for the handle itself, and a handle that exists but
    // reports itself as not fully built.
    if (made == nullptr || !made->isBuilt()) {
      // Not kept: the next call makes it anew. The statement's error, which a
      // result set found has just cleared, marks the result as one that exists.
      deleteOnAllocator(allocator, made);
      item.m_error.addMemoryAllocationFailed(1);
      return nullptr;
    }
    // Stored only after the checks, so the current place holds either null or a completely built
    // handle.
    m_statementStorage->m_resultSet = made;
    return made;
  });
}

// The failure value 0 is in none of the code lists below, so every question built on this call
// answers false when the code cannot be had.
std::int16_t VELQOR_Statement::getFunctionCode() {
  return forward(std::int16_t{0}, false, [](ConnectionItem& item) { return asStatement(item).getFunctionCode(); });
}

bool VELQOR_Statement::isQuery() {
  return forward(false, false, [](ConnectionItem& item) { return asStatement(item).isQuery(); });
}

bool VELQOR_Statement::isTARQStreamRequest() { return getFunctionCode() == 21; }

bool VELQOR_Statement::isDML() { return isFunctionCodeOf(getFunctionCode(), {2, 3, 4}); }

bool VELQOR_Statement::isProcedureCall() { return isProcedureCallCode(getFunctionCode()); }

// The groups overlap. Code 9 counts as a procedure call, a query call and an update call at once,
// while code 5 is a query call only.
bool VELQOR_Statement::isQueryCall() { return isFunctionCodeOf(getFunctionCode(), {5, 6, 9}); }

// Covers the codes of isDML and isProcedureCall, and code 6 besides. A change to either of those
// sets has to be repeated here, because the list is written out and not derived from them.
bool VELQOR_Statement::isUpdateCall() { return isFunctionCodeOf(getFunctionCode(), {2, 3, 4, 6, 8, 9}); }

std::int32_t VELQOR_Statement::getKernelVersion() {
  return forward(std::int32_t{0}, false, [](ConnectionItem& item) { return item.getConnection()->m_kernelVersion; });
}

std::int64_t VELQOR_Statement::getRowsAffected() {
  return forward(std::int64_t{0}, false, [](ConnectionItem& item) { return asStatement(item).getRowsAffected(); });
}

VELQOR_Statement::ExecuteOutcome VELQOR_Statement::getExecuteOutcome(bool withRowsAffected) {
  // The answers are gathered under one hold of the lock, so they belong to the same execution.
  // Separate getter calls would let another thread's execution come in between.
  return forward(ExecuteOutcome{0, 0, false}, false,
                 [withRowsAffected](ConnectionItem& item) { return outcomeOf(asStatement(item), withRowsAffected); });
}

bool VELQOR_Statement::isDeferredRowsAffected() {
  return forward(false, false, [](ConnectionItem& item) { return asStatement(item).isDeferredRowsAffected(); });
}

std::int64_t VELQOR_Statement::getServerProcessingTime() {
  return forward(std::int64_t{0}, false,
                 [](ConnectionItem& item) { return item.getServerProcessingTime("STATEMENT"); });
}

std::int64_t VELQOR_Statement::getServerCPUTime() {
  return forward(std::int64_t{0}, false, [](ConnectionItem& item) { return item.getServerCPUTime("STATEMENT"); });
}

std::int64_t VELQOR_Statement::getServerMemoryUsage() {
  return forward(std::int64_t{0}, false, [](ConnectionItem& item) { return item.getServerMemoryUsage("STATEMENT"); });
}

std::int32_t VELQOR_Statement::getResultSetType() {
  return forward(std::int32_t{Statement::FORWARD_ONLY}, false,
                 [](ConnectionItem& item) { return asStatement(item).getResultSetType(); });
}

VELQOR_Retcode VELQOR_Statement::setResultSetType(std::int32_t type) {
  return forward(VELQOR_NOT_OK, false, [type](ConnectionItem& item) {
    asStatement(item).setResultSetType(type);
    // OK says that the value was handed to the statement; the return code carries no verdict on
    // the value itself. The holdability and concurrency setters work the same way.
    return VELQOR_OK;
  });
}

std::int32_t VELQOR_Statement::getResultSetHoldability() {
  return forward(std::int32_t{Statement::HOLD_CURSORS_OVER_COMMIT}, false,
                 [](ConnectionItem& item) { return asStatement(item).getHoldability(); });
}

VELQOR_Retcode VELQOR_Statement::setResultSetHoldability(std::int32_t holdability) {
  return forward(VELQOR_NOT_OK, false, [holdability](ConnectionItem& item) {
    asStatement(item).setHoldability(holdability);
    return VELQOR_OK;
  });
}

std::int32_t VELQOR_Statement::getResultSetConcurrencyType() {
  return forward(std::int32_t{Statement::CONCUR_READ_ONLY}, false,
                 [](ConnectionItem& item) { return asStatement(item).getConcurrency(); });
}

VELQOR_Retcode VELQOR_Statement::setResultSetConcurrencyType(std::int32_t concurrency) {
  return forward(VELQOR_NOT_OK, false, [concurrency](ConnectionItem& item) {
    asStatement(item).setConcurrency(concurrency);
    return VELQOR_OK;
  });
}

VELQOR_WorkloadReplayContext* VELQOR_Statement::getWorkloadReplayContext() {
  return forward(static_cast<VELQOR_WorkloadReplayContext*>(nullptr), false,
                 [this](ConnectionItem& item) -> VELQOR_WorkloadReplayContext* {
                   if (m_statementStorage == nullptr) return nullptr;
                   VELQOR_WorkloadReplayContext& view = m_statementStorage->m_workloadReplay;
                   // The view is pointed at the statement's context once, on the first call, and
                   // later calls return the same address. It belongs to the storage, so it is
                   // valid only as long as this handle.
                   if (!view.isSet()) view.setContext(&asStatement(item).getWorkloadReplayContext());
                   return &view;
                 });
}

VELQOR_Retcode VELQOR_Statement::getTableName(char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                              long long size, long long* length) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asStatement(item).getTableName(buffer, encoding, size, length); });
}

VELQOR_Retcode VELQOR_Statement::setCommandInfo(const char* text, long long length, int line) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asStatement(item).setCommandInfo(text, length, line); });
}

VELQOR_Retcode VELQOR_Statement::setCursorName(const char* name, long long length,
                                               VELQOR_StringEncodingType::Encoding encoding) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asStatement(item).setCursorName(name, length, encoding); });
}

VELQOR_Retcode VELQOR_Statement::getCursorName(char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                               long long size, long long* length) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asStatement(item).getCursorName(buffer, encoding, size, length); });
}

VELQOR_Retcode VELQOR_Statement::getLastInsertedKey(int column, VELQOR_HostType type, void* buffer, long long* length,
                                                    long long bufferLength, bool terminate) {
  return forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    return asStatement(item).getLastInsertedKey(column, type, buffer, length, bufferLength, terminate);
  });
}

std::uint64_t VELQOR_Statement::getBatchSize() {
  // Answers the statement's row array size; the texts collected by addBatch are not counted here.
  return forward(std::uint64_t{0}, false, [](ConnectionItem& item) { return asStatement(item).getRowArraySize(); });
}

const std::int32_t* VELQOR_Statement::getRowStatus() {
  // Only the pointer is fetched under the lock. The caller reads the array after the lock is
  // released, so it must not let another execution run on the statement meanwhile.
  return forward(static_cast<const std::int32_t*>(nullptr), false,
                 [](ConnectionItem& item) { return asStatement(item).getRowStatus(); });
}

VELQOR_Connection* VELQOR_Statement::getConnection() {
  return forward(static_cast<VELQOR_Connection*>(nullptr), false, [](ConnectionItem& item) {
    // The cast relies on the connection storing nothing but its VELQOR_Connection handle in this
    // field.
    return static_cast<VELQOR_Connection*>(item.getConnection()->m_publicConnection);
  });
}

void VELQOR_Statement::setQueryTimeout(std::uint32_t seconds) {
  forward(0, false, [seconds](ConnectionItem& item) {
    asStatement(item).setQueryTimeout(seconds);
    return 0;
  });
}

std::uint32_t VELQOR_Statement::getQueryTimeout() {
  // The failure value is 0 too, so a caller cannot tell a call that was not carried out from a
  // server without time-out support by the number alone.
  return forward(std::uint32_t{0}, false, [](ConnectionItem& item) { return asStatement(item).getQueryTimeout(); });
}

}  // namespace VELQOR
