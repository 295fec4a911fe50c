/*
 * Passes the application's row calls on to the row set that the result set has at that moment,
 * asking for it anew in each call and keeping no pointer to it. Both getObject forms meet in read;
 * the other calls go straight to the row set or, for the row counts and states, to the result set.
 * Several calls hand an error of the row set on to the result set, and only while that has none,
 * so the first error stays.
 */
#include "Interfaces/VELQOR/Public/VELQOR_RowSet.hpp"

#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemForward.hpp"

#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/RowSet.hpp"

namespace VELQOR {

namespace {

// The downcast holds because the constructor accepts nothing but a ResultSet as the item.
RowSet& rowSetOf(ConnectionItem& item) { return static_cast<ResultSet&>(item).getRowSet(); }

}  // namespace

VELQOR_RowSet::VELQOR_RowSet(ResultSet* resultSet) noexcept : VELQOR_ConnectionItem(resultSet, false, nullptr) {}

ResultSet* VELQOR_RowSet::resultSet() const noexcept { return static_cast<ResultSet*>(item()); }

VELQOR_Retcode VELQOR_RowSet::fetch() {
  return forward(VELQOR_NOT_OK, false, [](ConnectionItem& item) { return rowSetOf(item).fetch(); });
}

VELQOR_Retcode VELQOR_RowSet::getObject(int column, VELQOR_HostType type, void* buffer, long long* lengthIndicator,
                                        long long bufferSize, bool terminate) {
  return read(column, type, buffer, lengthIndicator, bufferSize, nullptr, terminate);
}

VELQOR_Retcode VELQOR_RowSet::getObject(int column, VELQOR_HostType type, void* buffer, long long* lengthIndicator,
                                        long long bufferSize, long long startPosition, bool terminate) {
  return read(column, type, buffer, lengthIndicator, bufferSize, &startPosition, terminate);
}

// A null startPosition means going on from the last read. Otherwise it points at getObject's own
// by-value parameter, so whatever is written through it never reaches the application.
VELQOR_Retcode VELQOR_RowSet::read(int column, VELQOR_HostType type, void* buffer, long long* lengthIndicator,
                                   long long bufferSize, long long* startPosition, bool terminate) {
  // The handle shows this read's outcome only: an earlier call's error goes first.
  return forward(VELQOR_NOT_OK, true, [&](ConnectionItem& item) {
    RowSet& rowSet = rowSetOf(item);
    const VELQOR_Retcode rc =
        rowSet.getObject(column, buffer, bufferSize, type, reinterpret_cast<std::int64_t*>(lengthIndicator), terminate,
                         reinterpret_cast<std::int64_t*>(startPosition), -1, false);
    // The application asks the handle it called: the row set's error goes to the result set,
    // a truncation excepted.
    if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC && rowSet.m_error && !item.m_error) {
      item.m_error.assign(rowSet.m_error);
    }
    return rc;
  });
}

VELQOR_Retcode VELQOR_RowSet::setPos(unsigned int position) {
  return forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) { return rowSetOf(item).setPos(position); });
}

long long VELQOR_RowSet::getLOBLength(int column) {
  // Stays -1 for the caller if the lambda does not get to set it; the length leaves by capture,
  // not by forward's return value.
  long long length = -1;
  (void)forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    RowSet& rowSet = rowSetOf(item);
    length = rowSet.getLOBLength(column, -1);
    if (length < 0 && rowSet.m_error && !item.m_error) item.m_error.assign(rowSet.m_error);
    // A NULL value also gives -1 but brings no error, so -1 counts as a failure only together with
    // an error of the row set.
    return length < 0 && rowSet.m_error ? VELQOR_NOT_OK : VELQOR_OK;
  });
  return length;
}

long long VELQOR_RowSet::getLastLOBPieceLength() const {
  ResultSet* result = resultSet();
  return result != nullptr ? result->getRowSet().getLastLOBPieceLength() : 0;
}

VELQOR_Retcode VELQOR_RowSet::findInLOB(int column, const void* pattern, long long patternLength,
                                        VELQOR_StringEncodingType::Encoding patternEncoding, long long start,
                                        long long* found) {
  return forward(VELQOR_NOT_OK, false, [&](ConnectionItem& item) {
    RowSet& rowSet = rowSetOf(item);
    std::int64_t position = 0;
    const VELQOR_Retcode rc =
        rowSet.findInLOB(column, -1, pattern, patternLength, int(patternEncoding), start, position);
    // Positions are 1-based, so 0 cannot be mistaken for a match.
    if (found != nullptr) *found = rc == VELQOR_OK ? position : 0;
    if (rc == VELQOR_NOT_OK && rowSet.m_error && !item.m_error) item.m_error.assign(rowSet.m_error);
    return rc;
  });
}

std::uint32_t VELQOR_RowSet::getRowsAffected() const {
  const ResultSet* result = resultSet();
  if (result == nullptr) return 0;
  // Taken after the null test, because the connection is reached through the result set.
  ConnectionLockScope lock(result->getConnection());
  return result->getFetchedRows();
}

const std::int32_t* VELQOR_RowSet::getRowStatus() const {
  ResultSet* result = resultSet();
  if (result == nullptr) return nullptr;
  ConnectionLockScope lock(result->getConnection());
  // The lock ends with the return: it covers fetching the pointer, not the caller's reading of the
  // array.
  return result->getRowStatus();
}

VELQOR_Retcode VELQOR_UpdatableRowSet::insertRow(unsigned int) { return VELQOR_INVALID_OBJECT; }
VELQOR_Retcode VELQOR_UpdatableRowSet::updateRow(unsigned int) { return VELQOR_INVALID_OBJECT; }
VELQOR_Retcode VELQOR_UpdatableRowSet::deleteRow(unsigned int) { return VELQOR_INVALID_OBJECT; }
VELQOR_Retcode VELQOR_UpdatableRowSet::putData(void*, long long*) { return VELQOR_INVALID_OBJECT; }

}  // namespace VELQOR
