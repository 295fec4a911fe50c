/*
 * Implements the prepared statement handle on top of the internal PreparedStatement. Nearly every
 * method gives forward a fallback result, a flag for dropping an earlier error first, and a lambda
 * that does the work on the implementation. A statement is prepared, its parameters are bound, and
 * then execute or executeBound runs it; both drop the result-set handles of the run before. The
 * handle also owns helper objects, such as the parameter metadata handle, which live on the
 * allocator of the statement storage.
 */
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"

#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemForward.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_StatementStorage.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"

#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"

namespace VELQOR {

namespace {

// The cast is unchecked. It holds because the constructor accepts nothing but a PreparedStatement
// and passes that on to the base class, so the item that comes back has this type.
PreparedStatement& asPrepared(ConnectionItem& item) noexcept { return static_cast<PreparedStatement&>(item); }

}  // namespace

VELQOR_PreparedStatement::VELQOR_PreparedStatement(PreparedStatement* statement) noexcept
    : VELQOR_Statement(statement) {
  // The base constructor has to run first, as the storage is reached through it; a handle without
  // storage simply stays unmarked.
  if (getStatementStorage() != nullptr) getStatementStorage()->m_prepared = true;
}

VELQOR_PreparedStatement::~VELQOR_PreparedStatement() {
  // These objects must go back to the allocator they came from, which is kept in the storage. This
  // body runs before the base class destructor, so the storage can still be reached here.
  if (getStatementStorage() != nullptr) {
    deleteOnAllocator(getStatementStorage()->m_allocator, m_itabReader);
    deleteOnAllocator(getStatementStorage()->m_allocator, m_itabWriter);
  }
  if (m_parameterMetaData != nullptr && getStatementStorage() != nullptr) {
    deleteOnAllocator(getStatementStorage()->m_allocator, m_parameterMetaData);
  }
}

PreparedStatement* VELQOR_PreparedStatement::getPreparedImplementation() const noexcept {
  return static_cast<PreparedStatement*>(getImplementation());
}

VELQOR_Retcode VELQOR_PreparedStatement::prepare(const char* sql, std::int64_t length,
                                                 VELQOR_StringEncodingType::Encoding encoding) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asPrepared(item).prepare(sql, length, encoding); });
}

VELQOR_Retcode VELQOR_PreparedStatement::prepare(const char* sql, VELQOR_StringEncodingType::Encoding encoding) {
  // NullTerminated takes the place of a byte length, so the text must end in a zero.
  return prepare(sql, Statement::NullTerminated, encoding);
}

VELQOR_Retcode VELQOR_PreparedStatement::prepare(const char* sql) {
  return prepare(sql, Statement::NullTerminated, VELQOR_StringEncodingType::Ascii);
}

VELQOR_Retcode VELQOR_PreparedStatement::bindParameter(unsigned index, VELQOR_HostType type, const void* address,
                                                       std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                       bool terminate) {
  // The handle shows this bind's outcome only: an earlier call's error goes first.
  return forward(VELQOR_NOT_OK, true, [&](ConnectionItem& item) {
    // This is the longer overload with its precision fixed at 38 and its scale at NoScale; use
    // that one when the value needs its own.
    return asPrepared(item).bindParameter(index, type, address, lengthIndicator, bufferLength, 38, Parameter::NoScale,
                                          terminate);
  });
}

VELQOR_Retcode VELQOR_PreparedStatement::bindParameter(unsigned index, VELQOR_HostType type, const void* address,
                                                       std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                       std::int64_t precision, std::int64_t scale, bool terminate) {
  return forward(VELQOR_NOT_OK, true, [&](ConnectionItem& item) {
    return asPrepared(item).bindParameter(index, type, address, lengthIndicator, bufferLength, precision, scale,
                                          terminate);
  });
}

VELQOR_Retcode VELQOR_PreparedStatement::rebindParameterBuffers(const ParameterBufferMove* moves, std::size_t count) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asPrepared(item).rebindParameterBuffers(moves, count); });
}

VELQOR_Retcode VELQOR_PreparedStatement::bindParameterAddr(unsigned index, VELQOR_HostType type, void* address,
                                                           std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                           bool terminate) {
  return forward(VELQOR_NOT_OK, true, [&](ConnectionItem& item) {
    return asPrepared(item).bindParameterAddr(index, type, address, lengthIndicator, bufferLength, terminate, false);
  });
}

VELQOR_Retcode VELQOR_PreparedStatement::bindParameterAddrWorkloadReplay(unsigned index, VELQOR_HostType type,
                                                                         void* address, std::int64_t* lengthIndicator,
                                                                         std::int64_t bufferLength, bool terminate) {
  // Replay binds take the ordinary path, so a change to bindParameterAddr changes them too.
  return bindParameterAddr(index, type, address, lengthIndicator, bufferLength, terminate);
}

VELQOR_Retcode VELQOR_PreparedStatement::startBatch() {
  return forward(VELQOR_NOT_OK, false, [](ConnectionItem&) { return VELQOR_INVALID_OBJECT; });
}

VELQOR_Retcode VELQOR_PreparedStatement::endBatch() {
  return forward(VELQOR_NOT_OK, false, [](ConnectionItem&) { return VELQOR_INVALID_OBJECT; });
}

VELQOR_Retcode VELQOR_PreparedStatement::addBatchParameters() {
  return forward(VELQOR_NOT_OK, false, [](ConnectionItem&) { return VELQOR_INVALID_OBJECT; });
}

VELQOR_ResultSetShm* VELQOR_PreparedStatement::getResultSetShm() noexcept { return nullptr; }

VELQOR_Retcode VELQOR_PreparedStatement::clearParameters() {
  return forward(VELQOR_NOT_OK, false,
                 [](ConnectionItem& item) { return asPrepared(item).clearParameters(true, true); });
}

VELQOR_Retcode VELQOR_PreparedStatement::setBatchSize(std::uint64_t rows) {
  // The handle stores no batch size: the count becomes the implementation's row array size.
  return forward(VELQOR_NOT_OK, false, [rows](ConnectionItem& item) { return asPrepared(item).setRowArraySize(rows); });
}

VELQOR_Retcode VELQOR_PreparedStatement::setBindingType(std::uint64_t rowSize) {
  return forward(VELQOR_NOT_OK, false,
                 [rowSize](ConnectionItem& item) { return asPrepared(item).setBindingType(rowSize); });
}

VELQOR_Retcode VELQOR_PreparedStatement::execute() {
  return forward(VELQOR_NOT_OK, false, [this](ConnectionItem& item) {
    // The old handles go before the run, so they are gone even when the execute fails; a caller
    // must not use a result set obtained earlier.
    clearResultSets();
    return asPrepared(item).executeBatchSelector();
  });
}

// Does in one call what would otherwise take several: move parameter buffers, execute, and collect
// the outcome. The order matters, because a refused move must leave the earlier results usable,
// and column bindings have to be set aside before the new execute replaces the result they belong
// to.
VELQOR_Retcode VELQOR_PreparedStatement::executeBound(const BoundExecute& request, BoundExecuteOutcome& outcome) {
  return forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    PreparedStatement& statement = asPrepared(item);
    const ParameterBufferMove* moves = request.moves;
    std::size_t moveCount = request.moveCount;
    // Only open result sets force the moves to be made separately. With three moves and an open
    // result, rebindParameterBuffers takes all three and executeMoved then gets a count of 0; with
    // no open result, executeMoved gets the three itself.
    if (hasResultSets()) {
      // Earlier result-set handles go only once the moves are taken.
      if (moveCount != 0) {
        const VELQOR_Retcode moved = statement.rebindParameterBuffers(moves, moveCount);
        // Nothing has run at this point: the result sets stay, and no request to keep column
        // bindings is left pending.
        if (moved != VELQOR_OK) return moved;
        // Zeroed so that executeMoved does not apply the same moves a second time.
        moveCount = 0;
      }
      clearResultSets();
    }
    // This has to come before executeMoved; takeKeptColumnBindings below is its counterpart and
    // runs whether the execute succeeded or not.
    if (request.keepColumnBindings) statement.keepColumnBindings();
    const VELQOR_Retcode rc = statement.executeMoved(moves, moveCount, request.dataAtExecute, outcome.movesTaken);
    // Also when nothing ran: the result they came from is current still, and takes them back.
    if (request.keepColumnBindings) outcome.columnBindingsKept = statement.takeKeptColumnBindings();
    // A server error left behind an OK has code 2 or more (client codes are negative).
    if (rc == VELQOR_OK) {
      // An OK alone is not enough. With an error recorded, code 301 makes plainSuccess false,
      // while code 1 or a negative client code leaves it true. For any other rc the field is not
      // written, so the outcome has to come in with it false.
      const Error& error = item.applicationCheckError();
      outcome.plainSuccess = error.getErrorCount() == 0 || error.getErrorCode() < 2;
    }
    // The follow-up values are gathered for a plain success only; otherwise outcome.after says
    // nothing about this execute.
    if (outcome.plainSuccess) outcome.after = outcomeOf(statement, request.withRowsAffected);
    return rc;
  });
}

// Builds a new metadata handle on each successful call and deletes the one before, so a pointer
// from an earlier call is dead after the next. If there is no parse info, the answer is null and
// the existing handle survives, because that check comes before the delete.
VELQOR_ParameterMetaData* VELQOR_PreparedStatement::getParameterMetaData() {
  return forward(static_cast<VELQOR_ParameterMetaData*>(nullptr), false,
                 [this](ConnectionItem& item) -> VELQOR_ParameterMetaData* {
                   ParseInfo* parseInfo = asPrepared(item).getParseInfo();
                   if (parseInfo == nullptr || getStatementStorage() == nullptr) return nullptr;
                   mion::allocator& allocator = getStatementStorage()->m_allocator;
                   if (m_parameterMetaData != nullptr) deleteOnAllocator(allocator, m_parameterMetaData);
                   // The assignment also replaces the pointer just deleted: if the allocation
                   // fails it becomes null, and the destructor has nothing to free twice.
                   m_parameterMetaData = newOnAllocator<VELQOR_ParameterMetaData>(allocator, parseInfo);
                   if (m_parameterMetaData == nullptr) item.m_error.addMemoryAllocationFailed(1);
                   return m_parameterMetaData;
                 });
}

VELQOR_ResultSetMetaData* VELQOR_PreparedStatement::getResultSetMetaData() {
  return forward(static_cast<VELQOR_ResultSetMetaData*>(nullptr), false,
                 [this](ConnectionItem& item) -> VELQOR_ResultSetMetaData* {
                   ResultSetMetaData* columns = asPrepared(item).getResultSetMetaData();
                   // Unlike the parameter metadata, this handle is a member that is pointed at the
                   // current columns. Its address stays the same over calls, so a pointer the
                   // caller kept shows the new columns too. With no columns it is detached and
                   // null is returned.
                   m_resultSetMetaData.setImplementation(columns);
                   return columns != nullptr ? &m_resultSetMetaData : nullptr;
                 });
}

VELQOR_Retcode VELQOR_PreparedStatement::nextParameter(short& index, void*& address) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asPrepared(item).nextParameter(index, address); });
}

VELQOR_Retcode VELQOR_PreparedStatement::nextParameterByIndex(int& index, void*& address) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asPrepared(item).nextParameterByIndex(index, address); });
}

VELQOR_Retcode VELQOR_PreparedStatement::nextParameterByIndex(short& index, void*& address) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asPrepared(item).nextParameterByIndex(index, address); });
}

VELQOR_Retcode VELQOR_PreparedStatement::putTableParameters() {
  return forward(VELQOR_NOT_OK, false, [this](ConnectionItem& item) {
    // As in execute, result-set handles of the earlier run go before the implementation starts.
    clearResultSets();
    return asPrepared(item).putTableParameters();
  });
}

VELQOR_Retcode VELQOR_PreparedStatement::putData(void* data, std::int64_t* lengthIndicator) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return asPrepared(item).putData(data, lengthIndicator); });
}

VELQOR_Retcode VELQOR_PreparedStatement::clearParamData() {
  return forward(VELQOR_NOT_OK, false,
                 [](ConnectionItem& item) { return asPrepared(item).clearParamForReturn(VELQOR_OK); });
}

// Indexes from 0 up are read by the implementation. Negative ones are handled here: two of them
// name server measurements, which can be fetched only as INT8, and the rest end in an error.
VELQOR_Retcode VELQOR_PreparedStatement::getObject(int index, void* data, std::int64_t bufferLength,
                                                   VELQOR_HostType hostType, std::int64_t* lengthIndicator,
                                                   bool terminate) {
  return forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    PreparedStatement& statement = asPrepared(item);
    if (index >= 0)
      return statement.getObject(index, data, bufferLength, hostType, lengthIndicator, nullptr, terminate);
    // forward was told to leave earlier errors alone, and this branch bypasses the
    // implementation's getObject, so the old error is cleared by hand.
    statement.clearError();
    // The pseudo-indexes of the last execution's server measurements.
    if ((index == VELQOR_ResultSet::ServerCPUTimeColumn || index == VELQOR_ResultSet::ServerMemoryUsageColumn) &&
        hostType == VELQOR_HOSTTYPE_INT8) {
      const std::int64_t value = index == VELQOR_ResultSet::ServerCPUTimeColumn
                                     ? statement.getServerCPUTime("STATEMENT")
                                     : statement.getServerMemoryUsage("STATEMENT");
      if (data == nullptr) {
        // The error carries the pseudo-index, so the caller can tell which request had no target.
        statement.m_error.setRuntimeError(statement, ERR_PARAMETER_NULL_POINTER, index);
        return VELQOR_NOT_OK;
      }
      // Copied bytewise because the caller's address need not be aligned for a 64-bit integer.
      std::memcpy(data, &value, sizeof value);
      // The indicator is optional and receives 8, the size of the value.
      if (lengthIndicator != nullptr) *lengthIndicator = sizeof value;
      return VELQOR_OK;
    }
    // Reached for an unknown negative index, and also for a valid pseudo-index asked for with a
    // host type other than INT8.
    statement.m_error.setRuntimeError(statement, ERR_INVALID_COLUMN_INDEX, index);
    return VELQOR_NOT_OK;
  });
}

bool VELQOR_PreparedStatement::hasWorkloadReplayOutputParameterHash() {
  return forward(false, false,
                 [](ConnectionItem& item) { return asPrepared(item).hasWorkloadReplayOutputParameterHash(); });
}

const char* VELQOR_PreparedStatement::getWorkloadReplayOutputParameterHash() {
  return forward(static_cast<const char*>(""), false, [](ConnectionItem& item) -> const char* {
    // The handle makes no copy and passes on the pointer it gets from the implementation.
    return asPrepared(item).getWorkloadReplayOutputParameterHash();
  });
}

}  // namespace VELQOR
