/*
 * Turns calls on the application's result handle into calls on the implementation result set. Many
 * go through forward, which takes the answer to give when there is no result set and a flag, true
 * for getObject, that drops an earlier error first; binding and several plain getters fetch the
 * item themselves and test it for null. The constructor makes a side storage for the row set,
 * metadata and replay views and clears the item when that fails, so code that has an item may use
 * the storage unchecked. Row reads copy a failure from the row set to the result set.
 */
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"

#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemForward.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_StatementStorage.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSetStorage.hpp"
#include "Interfaces/VELQOR/ResultSet/MetaDataValues.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/RowSet.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"

namespace VELQOR {

namespace {

// Handed along with the statistics requests by the getters and by the pseudo-columns of getObject,
// so both ask alike.
constexpr const char* StatisticsName = "RESULTSET";

}  // namespace

// Both row set handles are made here for the same result set; the caller must test isBuilt on
// each, as the constructor cannot report a failure.
VELQOR_ResultSetStorage::VELQOR_ResultSetStorage(VELQOR_Statement* statement, ResultSet* resultSet,
                                                 mion::allocator& allocator) noexcept
    : m_statement(statement), m_allocator(allocator), m_rowSet(resultSet), m_updatableRowSet(resultSet) {}

// Builds the metadata on the first call that finds columns and gives the same handle from then on.
// A null answer is not remembered, so a call made once columns exist still succeeds.
VELQOR_ResultSetMetaData* VELQOR_ResultSetStorage::metaData(ResultSet& resultSet) {
  if (!m_metaData) {
    const FetchInfo* info = resultSet.getFetchInfo();
    if (info == nullptr || info->getColumnCount() <= 0) return nullptr;
    m_metaData.emplace(resultSet.getConnection(), metaDataFlags(resultSet.getConnection()),
                       info->getColumnTranslators(), info->getColumnCount());
    // The handle points into m_metaData, so that object must stay in place as long as the handle
    // is in use.
    m_metaDataHandle.setImplementation(&*m_metaData);
  }
  return &m_metaDataHandle;
}

// Leaves one of two states: item and storage both present, or no item. The lambdas given to
// forward rely on this when they use m_resultSetStorage without a test.
VELQOR_ResultSet::VELQOR_ResultSet(VELQOR_Statement* statement, ResultSet* resultSet) noexcept
    : VELQOR_ConnectionItem(resultSet, false, nullptr) {
  if (m_storage == nullptr || resultSet == nullptr) return;
  m_resultSetStorage = newOnAllocator<VELQOR_ResultSetStorage>(resultSet->getAllocator(), statement, resultSet,
                                                               resultSet->getAllocator());
  // One row set that could not be built is enough to give up the whole storage; a half-built one
  // is not kept.
  if (m_resultSetStorage != nullptr &&
      (!m_resultSetStorage->m_rowSet.isBuilt() || !m_resultSetStorage->m_updatableRowSet.isBuilt())) {
    deleteOnAllocator(m_resultSetStorage->m_allocator, m_resultSetStorage);
    m_resultSetStorage = nullptr;
  }
  if (m_resultSetStorage == nullptr) {
    // Without its storage (or its row sets') the handle answers every call as one that could not be built.
    m_storage->m_item = nullptr;
  }
}

// The allocator is taken from the storage itself, so it must outlive this handle.
VELQOR_ResultSet::~VELQOR_ResultSet() {
  if (m_resultSetStorage != nullptr) deleteOnAllocator(m_resultSetStorage->m_allocator, m_resultSetStorage);
}

// Null for a handle that could not be built; callers outside forward have to test it.
ResultSet* VELQOR_ResultSet::resultSet() const noexcept { return static_cast<ResultSet*>(item()); }

VELQOR_Retcode VELQOR_ResultSet::setBindingType(unsigned long size) {
  return forward(VELQOR_NOT_OK, false,
                 [&](ConnectionItem& item) { return static_cast<ResultSet&>(item).setBindingType(size); });
}

// This and the next two getters do not go through forward: they leave the handle's error as it is,
// and 0 can also mean that there is no result set.
long long VELQOR_ResultSet::getServerProcessingTime() const {
  const ResultSet* result = resultSet();
  return result != nullptr ? result->getServerProcessingTime(StatisticsName) : 0;
}

long long VELQOR_ResultSet::getServerCPUTime() const {
  const ResultSet* result = resultSet();
  return result != nullptr ? result->getServerCPUTime(StatisticsName) : 0;
}

long long VELQOR_ResultSet::getServerMemoryUsage() const {
  const ResultSet* result = resultSet();
  return result != nullptr ? result->getServerMemoryUsage(StatisticsName) : 0;
}

// Null is answered only without a result set, since c_str() itself is never null;
// hasWorkloadReplayResultHash tells whether there is a hash.
const char* VELQOR_ResultSet::getWorkloadReplayResultHash() const {
  const ResultSet* result = resultSet();
  return result != nullptr ? result->getWorkloadReplayHash().c_str() : nullptr;
}

bool VELQOR_ResultSet::hasWorkloadReplayResultHash() const {
  const ResultSet* result = resultSet();
  return result != nullptr && result->hasWorkloadReplayHash();
}

void VELQOR_ResultSet::clearWorkloadReplayResultHash() {
  // The 0 only gives forward a value to return; nothing reads it.
  forward(0, false, [](ConnectionItem& item) {
    static_cast<ResultSet&>(item).clearWorkloadReplayResultHash();
    return 0;
  });
}

VELQOR_WorkloadReplayContext* VELQOR_ResultSet::getWorkloadReplayContext() {
  return forward(static_cast<VELQOR_WorkloadReplayContext*>(nullptr), false,
                 [this](ConnectionItem& item) -> VELQOR_WorkloadReplayContext* {
                   VELQOR_WorkloadReplayContext& view = m_resultSetStorage->m_workloadReplay;
                   // Asked every time: the result set traces each request.
                   const WorkloadReplayContext& context = static_cast<ResultSet&>(item).getWorkloadReplayContext();
                   // Set once and then kept, which relies on the result set answering with the
                   // same context object each time. The const_cast is there because setContext
                   // takes a pointer to non-const.
                   if (!view.isSet()) view.setContext(&const_cast<WorkloadReplayContext&>(context));
                   return &view;
                 });
}

VELQOR_Retcode VELQOR_ResultSet::bindColumn(unsigned int index, VELQOR_HostType type, void* address,
                                            long long* lengthIndicator, long long length, bool terminate) {
  // The nullptr in fifth place selects the overload with a position indicator; the other one with
  // seven parameters has a length there.
  return bindColumn(index, type, address, lengthIndicator, nullptr, length, terminate);
}

VELQOR_Retcode VELQOR_ResultSet::bindColumn(unsigned int index, VELQOR_HostType type, void* address,
                                            long long* lengthIndicator, long long* positionIndicator, long long length,
                                            bool terminate) {
  // The empty indicators mean that nothing beyond length and position is asked for. The public
  // overloads all end in the private one with eight parameters.
  return bindColumn(index, type, address, lengthIndicator, positionIndicator, length, terminate, {});
}

VELQOR_Retcode VELQOR_ResultSet::bindColumn(unsigned int index, VELQOR_HostType type, void* address,
                                            long long* lengthIndicator, long long length, bool terminate,
                                            const VELQOR_ColumnIndicators& shown) {
  return bindColumn(index, type, address, lengthIndicator, nullptr, length, terminate, shown);
}

// The one place where a column binding reaches the result set. As it bypasses forward, it has to
// handle both kinds of incomplete handle itself.
VELQOR_Retcode VELQOR_ResultSet::bindColumn(unsigned int index, VELQOR_HostType type, void* address,
                                            long long* lengthIndicator, long long* positionIndicator, long long length,
                                            bool terminate, const VELQOR_ColumnIndicators& shown) {
  // Without m_storage the handle has no error object of its own to write to, so the shared
  // out-of-memory handle is called on instead.
  if (m_storage == nullptr) {
    (void)VELQOR_ErrorHndl::outOfMemoryHandle();
    return VELQOR_NOT_OK;
  }
  ResultSet* result = resultSet();
  if (result == nullptr) {
    m_storage->m_error.setMemoryAllocationFailed();
    return VELQOR_NOT_OK;
  }
  // The casts only bridge long long and std::int64_t, which can be distinct types of the same
  // 64-bit width; the application's own variables are written through them.
  return result->bindColumn(index, type, address, reinterpret_cast<std::int64_t*>(lengthIndicator),
                            reinterpret_cast<std::int64_t*>(positionIndicator), length, terminate, shown);
}

VELQOR_Retcode VELQOR_ResultSet::clearColumns() {
  return forward(VELQOR_NOT_OK, false,
                 [](ConnectionItem& item) { return static_cast<ResultSet&>(item).clearColumns(); });
}

// The return code is dropped here and in setRowSetSize, so a caller gets no direct sign of a
// refusal.
void VELQOR_ResultSet::setFetchSize(int fetchSize) {
  forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    return static_cast<ResultSet&>(item).setFetchSize(static_cast<std::int64_t>(fetchSize));
  });
}

void VELQOR_ResultSet::setRowSetSize(unsigned int rowSetSize) {
  forward(VELQOR_NOT_OK, false,
          [&](ConnectionItem& item) { return static_cast<ResultSet&>(item).setRowSetSize(rowSetSize); });
}

// The const_cast lets a const getter use the non-const forward; the getters below do the same.
// Each fallback also has the getter's return type, hence 0u here and 0LL with a cast below.
unsigned int VELQOR_ResultSet::getRowSetSize() const {
  return const_cast<VELQOR_ResultSet*>(this)->forward(
      0u, false, [](ConnectionItem& item) { return static_cast<ResultSet&>(item).getRowSetSize(); });
}

long long VELQOR_ResultSet::getResultCount() const {
  return const_cast<VELQOR_ResultSet*>(this)->forward(
      0LL, false, [](ConnectionItem& item) { return (long long)static_cast<ResultSet&>(item).getResultCount(); });
}

long long VELQOR_ResultSet::getRowNumber() const {
  return const_cast<VELQOR_ResultSet*>(this)->forward(
      0LL, false, [](ConnectionItem& item) { return (long long)static_cast<ResultSet&>(item).getRowNumber(); });
}

bool VELQOR_ResultSet::isLastCursorPos() const {
  return const_cast<VELQOR_ResultSet*>(this)->forward(
      false, false, [](ConnectionItem& item) { return static_cast<ResultSet&>(item).isLastCursorPos(); });
}

VELQOR_RowSet* VELQOR_ResultSet::getRowSet() {
  return forward(static_cast<VELQOR_RowSet*>(nullptr), false, [&](ConnectionItem& item) -> VELQOR_RowSet* {
    // A closed result set gives null, although the row set handle itself still exists in the
    // storage.
    if (static_cast<ResultSet&>(item).assertNotClosed() != VELQOR_OK) return nullptr;
    return &m_resultSetStorage->m_rowSet;
  });
}

VELQOR_UpdatableRowSet* VELQOR_ResultSet::getUpdatableRowSet() {
  return forward(static_cast<VELQOR_UpdatableRowSet*>(nullptr), false,
                 [&](ConnectionItem& item) -> VELQOR_UpdatableRowSet* {
                   if (static_cast<ResultSet&>(item).assertNotClosed() != VELQOR_OK) return nullptr;
                   // Cleared only after the closed check, so that check's error stays readable
                   // while an older one is gone on success. getRowSet leaves older errors alone.
                   item.clearError();
                   return &m_resultSetStorage->m_updatableRowSet;
                 });
}

VELQOR_Statement* VELQOR_ResultSet::getStatement() const {
  return resultSet() != nullptr ? m_resultSetStorage->m_statement : nullptr;
}

// False without a result set, so false alone does not prove that there is an open one.
bool VELQOR_ResultSet::isClosed() const {
  const ResultSet* result = resultSet();
  return result != nullptr && result->isClosed();
}

bool VELQOR_ResultSet::isUpdatable() const {
  const ResultSet* result = resultSet();
  return result != nullptr && result->getConcurrency() == Statement::CONCUR_UPDATABLE;
}

std::uint32_t VELQOR_ResultSet::getRecordFormat() const {
  const ResultSet* result = resultSet();
  return result != nullptr ? result->getRecordFormat() : 1;
}

// This and the moves below differ only in the call they hand on; NOT_OK is also their answer when
// there is no result set.
VELQOR_Retcode VELQOR_ResultSet::next() {
  return forward(VELQOR_NOT_OK, false, [](ConnectionItem& item) { return static_cast<ResultSet&>(item).next(); });
}

VELQOR_Retcode VELQOR_ResultSet::previous() {
  return forward(VELQOR_NOT_OK, false, [](ConnectionItem& item) { return static_cast<ResultSet&>(item).previous(); });
}

VELQOR_Retcode VELQOR_ResultSet::first() {
  return forward(VELQOR_NOT_OK, false, [](ConnectionItem& item) { return static_cast<ResultSet&>(item).first(); });
}

VELQOR_Retcode VELQOR_ResultSet::last() {
  return forward(VELQOR_NOT_OK, false, [](ConnectionItem& item) { return static_cast<ResultSet&>(item).last(); });
}

VELQOR_Retcode VELQOR_ResultSet::absolute(long long row) {
  return forward(VELQOR_NOT_OK, false,
                 [row](ConnectionItem& item) { return static_cast<ResultSet&>(item).absolute(row); });
}

VELQOR_Retcode VELQOR_ResultSet::relative(long long relativePos) {
  return forward(VELQOR_NOT_OK, false,
                 [relativePos](ConnectionItem& item) { return static_cast<ResultSet&>(item).relative(relativePos); });
}

// Closes the implementation only. The storage stays until the destructor, so row set and metadata
// handles given out earlier remain valid objects.
void VELQOR_ResultSet::close() {
  forward(0, false, [](ConnectionItem& item) {
    static_cast<ResultSet&>(item).close();
    return 0;
  });
}

VELQOR_ResultSetMetaData* VELQOR_ResultSet::getResultSetMetaData() {
  return forward(static_cast<VELQOR_ResultSetMetaData*>(nullptr), false,
                 [&](ConnectionItem& item) { return m_resultSetStorage->metaData(static_cast<ResultSet&>(item)); });
}

namespace {

bool hasCachedView(const ResultSet& result) {
  const Connection* connection = result.getConnection();
  return connection != nullptr && connection->hasCachedViewTimestamps();
}

// A value of the cursor's row; a failure the row set recorded goes to the
// result set, whose handle the application asks.
VELQOR_Retcode readRowValue(ResultSet& result, int column, VELQOR_HostType type, void* buffer,
                            long long* lengthIndicator, long long bufferSize, long long* startPosition,
                            bool terminate) {
  RowSet& rowSet = result.getRowSet();
  const VELQOR_Retcode rc =
      rowSet.getObject(column, buffer, bufferSize, type, reinterpret_cast<std::int64_t*>(lengthIndicator), terminate,
                       reinterpret_cast<std::int64_t*>(startPosition), -1, false);
  // An error the result set already holds is kept, and a code other than OK without a row set
  // error is returned with nothing copied.
  if (rc != VELQOR_OK && rowSet.m_error && !result.m_error) result.m_error.assign(rowSet.m_error);
  return rc;
}

}  // namespace

// Sorts the column number before any row is touched: the pseudo-columns first, then the other
// negative numbers, and the rest, 0 included, goes to the row set to judge.
VELQOR_Retcode VELQOR_ResultSet::getObject(int column, VELQOR_HostType type, void* buffer, long long* lengthIndicator,
                                           long long bufferSize, bool terminate) {
  // The handle shows this read's outcome only: an earlier call's error goes first.
  return forward(VELQOR_NOT_OK, true, [&](ConnectionItem& item) {
    auto& result = static_cast<ResultSet&>(item);
    // Answered whatever the type asked for: buffer must have room for 4 bytes, and bufferSize is
    // not consulted.
    if (column == FetchSizeColumn) {
      const auto fetchSize = static_cast<std::int32_t>(result.getFetchSize());
      std::memcpy(buffer, &fetchSize, sizeof fetchSize);
      if (lengthIndicator != nullptr) *lengthIndicator = sizeof fetchSize;
      return VELQOR_OK;
    }
    // Needs 8 bytes in buffer. With another type these numbers fall through to the negative
    // columns: -11 asked as a 4-byte integer is a meta column request with cached views on, and an
    // invalid index without.
    if ((column == ServerCPUTimeColumn || column == ServerMemoryUsageColumn) && type == VELQOR_HOSTTYPE_INT8) {
      const std::int64_t value = column == ServerCPUTimeColumn ? result.getServerCPUTime(StatisticsName)
                                                               : result.getServerMemoryUsage(StatisticsName);
      std::memcpy(buffer, &value, sizeof value);
      if (lengthIndicator != nullptr) *lengthIndicator = sizeof value;
      return VELQOR_OK;
    }
    if (column < 0) {
      if (hasCachedView(result)) {
        return result.getMetaColumnData(column, type, buffer, reinterpret_cast<std::int64_t*>(lengthIndicator),
                                        bufferSize);
      }
      result.m_error.setRuntimeError(result, ERR_INVALID_COLUMN_INDEX, column);
      return VELQOR_NOT_OK;
    }
    return readRowValue(result, column, type, buffer, lengthIndicator, bufferSize, nullptr, terminate);
  });
}

// For a meta column startPosition has no effect. A negative column without cached views is not
// refused here but passed to the row set.
VELQOR_Retcode VELQOR_ResultSet::getObject(int column, VELQOR_HostType type, void* buffer, long long* lengthIndicator,
                                           long long bufferSize, long long startPosition, bool terminate) {
  return forward(VELQOR_NOT_OK, true, [&](ConnectionItem& item) {
    auto& result = static_cast<ResultSet&>(item);
    if (column < 0 && hasCachedView(result)) {
      return result.getMetaColumnData(column, type, buffer, reinterpret_cast<std::int64_t*>(lengthIndicator),
                                      bufferSize);
    }
    // The row set gets the address of the local parameter, so anything it writes there does not
    // reach the caller.
    return readRowValue(result, column, type, buffer, lengthIndicator, bufferSize, &startPosition, terminate);
  });
}

VELQOR_ResultSet* VELQOR_ResultSet::getNextInChain() const noexcept {
  return m_resultSetStorage != nullptr ? m_resultSetStorage->m_next : nullptr;
}

// Does nothing on a handle without storage: the link is lost, and getNextInChain goes on answering
// null.
void VELQOR_ResultSet::setNextInChain(VELQOR_ResultSet* next) noexcept {
  if (m_resultSetStorage != nullptr) m_resultSetStorage->m_next = next;
}

}  // namespace VELQOR
