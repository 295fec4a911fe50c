#include "Interfaces/kintar/impl/Statement.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/ErrorTranslator.hpp"
#include "Interfaces/kintar/impl/OperationScope.hpp"
#include "Interfaces/kintar/impl/ValuePieces.hpp"

namespace {

constexpr std::int32_t ForwardOnly = 1;
constexpr std::int32_t ScrollInsensitive = 3;
constexpr std::int32_t ReadOnly = 11;
// SQL text length meaning "zero-terminated in its encoding".
constexpr long long ZeroTerminated = -3;

}  // namespace

kintar_stmt::kintar_stmt(kintar_connection& owner) noexcept
    : connection(&owner), allocator(owner.allocator), charset(owner.attributes.charset), encoding(owner.encoding) {}

kintar_stmt::~kintar_stmt() { freeMembers(); }

kintar::ErrorState& kintar_stmt::errors() const noexcept { return connection->errors; }

int kintar_stmt::fail(const char* message) {
  errors().set(message, kintar::ErrorState::INTERFACE_ERROR, nullptr);
  return 0;
}

int kintar_stmt::failColumnIndex() {
  return fail(columnCount != 0 ? "Invalid column index."
                               : "Invalid column index. The statement has no result columns: execute a query "
                                 "(kintar_execute_direct, or kintar_prepare and kintar_execute) and fetch a row "
                                 "(kintar_fetch_next) before reading its columns.");
}

bool kintar_stmt::truncationIsError() const noexcept { return connection->attributes.truncationIsError; }

kintar_stmt* kintar_stmt::create(kintar_connection& connection, const char* sql,
                                 int (kintar_stmt::*first)(const char*)) {
  kintar_stmt* created = nullptr;
  {
    // The statement takes the connection's charset and encoding, which a connect on another thread sets.
    kintar::OperationScope operation(connection);
    created = VELQOR::newOnAllocator<kintar_stmt>(connection.allocator, connection);
    if (created == nullptr) {
      connection.errors.setOutOfMemory();
      return nullptr;
    }
    int made = 0;
    connection.statementInTheMaking.store(created, std::memory_order_relaxed);
    try {
      made = (created->*first)(sql);
    } catch (...) {
      connection.statementInTheMaking.store(nullptr, std::memory_order_relaxed);
      // The caller's frame makes the exception the connection's error.
      VELQOR::deleteOnAllocator(connection.allocator, created);
      throw;
    }
    connection.statementInTheMaking.store(nullptr, std::memory_order_relaxed);
    if (made == 0) {
      // The error stays on the connection for the application to read.
      VELQOR::deleteOnAllocator(connection.allocator, created);
      return nullptr;
    }
    // Still under the connection's lock: a free of the connection that waits
    // for this call finds the statement on its list and frees it too.
    created->link();
  }
  return created;
}

kintar_stmt* kintar_stmt::executeDirect(kintar_connection& connection, const char* sql) {
  return create(connection, sql, &kintar_stmt::ExecuteDirect);
}

int kintar_stmt::ExecuteDirect(const char* sql) {
  if (sql == nullptr) return fail("The SQL statement to be executed is NULL.");
  VELQOR::VELQOR_Connection* publicConnection = connection->connection;
  if (publicConnection != nullptr) statement = publicConnection->createStatement();
  if (statement == nullptr) return fail(kintar::ErrorState::OUT_OF_MEMORY);
  statement->setResultSetType(publicConnection->isScrollableCursorSupported() ? ScrollInsensitive : ForwardOnly);
  statement->setResultSetConcurrencyType(ReadOnly);
  kintar::OperationScope operation(*connection);
  const VELQOR_Retcode rc = statement->execute(sql, ZeroTerminated, encoding);
  if (rc == VELQOR_NO_DATA_FOUND) return 1;
  return handleExecuteRetcode(rc, ProcedureCall::Always);
}

int kintar_stmt::handleExecuteRetcode(VELQOR_Retcode retcode, ProcedureCall procedureCall,
                                      const VELQOR::VELQOR_Statement::ExecuteOutcome* known, bool bindingsKept) {
  if (!kintar::mapHandleRetcode(errors(), this, retcode, *statement, truncationIsError())) {
    // Rows a partly failed batch changed stay changed: the count tells them.
    affectedRows = static_cast<std::int32_t>(statement->getRowsAffected());
    return 0;
  }
  state = Executed;
  // One public call answers what every execute asks; the row count of a
  // statement described first is asked after that, as it always was.
  const bool describeAlways = connection->context->isDescribeAfterExecute();
  const VELQOR::VELQOR_Statement::ExecuteOutcome outcome =
      known != nullptr ? *known : statement->getExecuteOutcome(!describeAlways);
  const bool query = outcome.query;
  const bool procedure =
      procedureCall == ProcedureCall::Always || VELQOR::VELQOR_Statement::isProcedureCallCode(outcome.functionCode);
  if (describeAlways || (query && (procedure || columnCount == 0))) {
    if (!describeResults()) return 0;
  } else if (query && (outcome.describedAnew || !bindingsKept) && resultDescribedAnew(outcome.describedAnew)) {
    // Columns the application bound before stay bound: it prepared once and
    // fetches through the same buffers.
    if (!describeResults(ColumnBindings::Kept)) return 0;
  }
  affectedRows =
      static_cast<std::int32_t>(query || describeAlways ? statement->getRowsAffected() : outcome.rowsAffected);
  if (query) {
    resultSet = statement->getResultSet();
    resultCount = resultSet != nullptr ? static_cast<std::int32_t>(resultSet->getResultCount()) : 0;
  }
  return 1;
}

int kintar_stmt::refuseScrollable() {
  VELQOR::VELQOR_Connection* publicConnection = connection->connection;
  if (publicConnection != nullptr && publicConnection->isScrollableCursorSupported()) {
    return fail(
        "Multiple result sets only available for non-scrollable cursors.  Please set the "
        "SCROLLABLE_RESULTSETS_ENABLED parameter to 0 in the index server.");
  }
  if (statement == nullptr) return fail("There is no valid SQL statement being executed.");
  return 1;
}

int kintar_stmt::NextResult() {
  kintar::OperationScope operation(*connection);
  if (!refuseScrollable()) return 0;
  // A move whose description found no memory stays made: this call describes the result it reached.
  const VELQOR_Retcode rc =
      resultPending ? VELQOR_OK : statement->getMoreResults(VELQOR::VELQOR_Statement::CloseCurrent, false);
  if (rc == VELQOR_OK) {
    freeColumns();
    columnsBound = false;
  }
  // The handle of the result left stays with the statement; the next one is asked for anew.
  resultSet = nullptr;
  fetchedRows = 0;
  resultCount = 0;
  fillPending = false;
  resultPending = false;
  const int handled = handleExecuteRetcode(rc, ProcedureCall::Always);
  if (handled == 0 && rc == VELQOR_OK && memoryFailed()) {
    // The result came with the execution's reply: nothing is unknown, and it is still there.
    resultPending = true;
    kintar::setMemoryAllocationFailed(errors());
  }
  return handled;
}

bool kintar_stmt::memoryFailed() const noexcept {
  char text[sizeof "Out of memory." + 1] = {};
  const std::int32_t code = errors().copyMessage(text, sizeof text);
  return code == VELQOR::Error::MEMORY_ALLOCATION_FAILED_CODE ||
         (code == kintar::ErrorState::INTERFACE_ERROR && std::strcmp(text, kintar::ErrorState::OUT_OF_MEMORY) == 0);
}

int kintar_stmt::HasNextResult() {
  kintar::OperationScope operation(*connection);
  if (!refuseScrollable()) return 0;
  return resultPending || statement->hasNextResult() ? 1 : 0;
}

int kintar_stmt::GetPrintLine(int hostType, void* buffer, std::int64_t* length, std::int64_t bufferSize,
                              bool terminate) {
  if (statement == nullptr) return VELQOR_NO_DATA_FOUND;
  kintar::OperationScope operation(*connection);
  return statement->getPrintLine(static_cast<VELQOR_HostType>(hostType), buffer, reinterpret_cast<long long*>(length),
                                 bufferSize, terminate);
}

VELQOR::VELQOR_ResultSet* kintar_stmt::currentResultSet() {
  if (resultSet == nullptr && statement != nullptr) resultSet = statement->getResultSet();
  return resultSet;
}

VELQOR::VELQOR_ResultSetMetaData* kintar_stmt::resultMetaData() {
  VELQOR::VELQOR_ResultSet* result = state >= Executed ? currentResultSet() : nullptr;
  if (result != nullptr) return result->getResultSetMetaData();
  return preparedStatement != nullptr ? preparedStatement->getResultSetMetaData() : nullptr;
}

bool kintar_stmt::lackedMemory(VELQOR::VELQOR_ConnectionItem& handle) {
  return handle.error().getErrorCode() == VELQOR::Error::MEMORY_ALLOCATION_FAILED_CODE;
}

bool kintar_stmt::resultLackedMemory() {
  // Only a statement with a result reads its error: one without leaves it as the execute did.
  return statement != nullptr && statement->isQuery() && lackedMemory(*statement);
}

int kintar_stmt::failWithError(VELQOR::VELQOR_ConnectionItem& handle) {
  return kintar::mapRetcode(errors(), this, VELQOR_NOT_OK, handle.error(), false);
}

int kintar_stmt::describeResults(ColumnBindings bindings) {
  VELQOR::VELQOR_ResultSetMetaData* metadata = resultMetaData();
  if (metadata == nullptr) {
    if (state < Executed || !resultLackedMemory()) return 1;
    // A result that could not be made is no "no result". The server ran the
    // statement: "Memory allocation failed." alone would say it did not.
    kintar::setOutcomeUnknown(errors());
    return 0;
  }
  // The old records go on every way out, once the kept bindings left them.
  struct Old {
    kintar_stmt& statement;
    kintar_field* fields;
    std::uint32_t count;
    ~Old() { statement.releaseColumns(fields, count); }
  } old{*this, columns, columns != nullptr ? columnCount : 0};
  columns = nullptr;
  columnsBound = false;
  const int count = metadata->getColumnCount();
  columnCount = count > 0 ? std::uint32_t(count) : 0;
  if (columnCount == 0) return 1;
  columns = static_cast<kintar_field*>(allocator.allocateNoThrow(sizeof(kintar_field) * columnCount));
  if (columns == nullptr) {
    // After an execute the server ran it: a plain memory failure would say it did not.
    if (state >= Executed) {
      kintar::setOutcomeUnknown(errors());
    } else {
      errors().setOutOfMemory();
    }
    return 0;
  }
  for (std::uint32_t i = 0; i < columnCount; ++i) new (&columns[i]) kintar_field();
  for (std::uint32_t i = 0; i < columnCount; ++i) {
    if (!columns[i].describe(*metadata, int(i + 1), charset, errors())) return 0;
  }
  if (bindings == ColumnBindings::Kept) {
    for (std::uint32_t i = 0; i < std::min(old.count, columnCount); ++i) columns[i].takeBinding(old.fields[i]);
  }
  return 1;
}

bool kintar_stmt::resultDescribedAnew(bool withNames) {
  // Records freed by kintar_clear_column_bindings are described from the result when asked for.
  if (columns == nullptr) return false;
  VELQOR::VELQOR_ResultSet* result = currentResultSet();
  VELQOR::VELQOR_ResultSetMetaData* metadata = result != nullptr ? result->getResultSetMetaData() : nullptr;
  if (metadata == nullptr) return false;
  if (metadata->getColumnCount() != int(columnCount)) return true;
  for (std::uint32_t i = 0; i < columnCount; ++i) {
    if (!columns[i].describedAs(*metadata, int(i + 1), charset, withNames)) return true;
  }
  return false;
}

int kintar_stmt::ensureDescribed() {
  if (columns != nullptr || columnCount == 0) return 1;
  return describeResults();
}

int kintar_stmt::getColumnInfo(std::size_t index, kintar_column_info* info) {
  if (info == nullptr) return fail("Invalid column buffer.");
  if (index >= columnCount) return failColumnIndex();
  if (!ensureDescribed()) return 0;
  const kintar_field& field = columns[index];
  field.fillColumnInfo(*info);
  if (field.isBound && field.binding != nullptr) {
    info->is_bound = 1;
    info->binding = *field.binding;
  }
  return 1;
}

int kintar_stmt::bindColumn(std::size_t index, const kintar_data_value* value) {
  if (index >= columnCount) return failColumnIndex();
  if (!ensureDescribed()) return 0;
  // Before the old record goes: the result set must not keep reading into it.
  columnsBound = false;
  const bool beforeExecute = state == Prepared;
  if (!columns[index].bind(value, beforeExecute, allocator)) {
    errors().setOutOfMemory();
    return 0;
  }
  bindingsToDrop = bindingsToDrop || (value != nullptr && !beforeExecute);
  return 1;
}

void kintar_stmt::clearColumnBindings() noexcept {
  freeColumns();
  columnsBound = false;
}

void kintar_stmt::setRowSetSize(std::uint32_t rows) noexcept {
  rowSetSize = rows;
  columnsBound = false;
}

int kintar_stmt::bindColumnsForFetch(VELQOR::VELQOR_ResultSet& result) {
  if (columnsBound || columnCount == 0) return 1;
  if (!ensureDescribed()) return 0;
  if (result.getResultSetMetaData() == nullptr) {
    return lackedMemory(result) ? failWithError(result) : fail("Invalid result set.");
  }
  result.setRowSetSize(rowSetSize);
  if (!kintar::mapRetcode(errors(), this, result.setBindingType(0), result.error(), false)) return 0;
  for (std::uint32_t i = 0; i < columnCount; ++i) {
    kintar_field& field = columns[i];
    if (!field.prepareFetchBuffers(rowSetSize, charset, allocator, errors())) return 0;
    const bool own = field.usesPlaceholder();
    void* buffer = own ? static_cast<void*>(field.placeholder) : field.binding->buffer;
    const auto size = static_cast<long long>(own ? field.elementSize : field.binding->buffer_size);
    // The fill writes the application's NULL flags, lengths and terminators with each value.
    const VELQOR_Retcode rc =
        result.bindColumn(i + 1, field.fetchHostType(), buffer, reinterpret_cast<long long*>(field.indicators), size,
                          false, own ? VELQOR::VELQOR_ColumnIndicators{} : field.shownIndicators(rowSetSize));
    if (!kintar::mapRetcode(errors(), this, rc, result.error(), false)) return 0;
  }
  placeholdersBound = false;
  applicationBound = false;
  for (std::uint32_t i = 0; i < columnCount; ++i) {
    placeholdersBound = placeholdersBound || columns[i].usesPlaceholder();
    applicationBound = applicationBound || (columns[i].isBound && columns[i].binding != nullptr);
  }
  columnsBound = true;
  return 1;
}

int kintar_stmt::FetchNext() {
  kintar::OperationScope operation(*connection);
  fetchedRows = 0;
  resultCount = 0;
  if (state != Executed && state != Fetched) return fail("The SQL statement has not been executed yet.");
  VELQOR::VELQOR_ResultSet* result = currentResultSet();
  if (result == nullptr) return resultLackedMemory() ? failWithError(*statement) : fail("Result set is NULL.");
  if (!bindColumnsForFetch(*result)) return 0;
  // The fetch before moved onto a row set it found no memory to fill: this one fills it.
  if (fillPending) return fillAfterMove(*result, VELQOR_OK);
  const VELQOR_Retcode moved = result->next();
  if (moved == VELQOR_NO_DATA_FOUND) resultCount = static_cast<std::int32_t>(result->getResultCount());
  return fillAfterMove(*result, moved);
}

int kintar_stmt::FetchAbsolute(std::int64_t row) {
  kintar::OperationScope operation(*connection);
  fetchedRows = 0;
  resultCount = 0;
  if (state != Executed && state != Fetched) return fail("The SQL statement has not been executed yet.");
  VELQOR::VELQOR_Connection* publicConnection = connection->connection;
  if (publicConnection == nullptr || !publicConnection->isScrollableCursorSupported()) {
    return fail("The QESA server is not configured to support 'SCROLLABLE RESULT'.");
  }
  VELQOR::VELQOR_ResultSet* result = currentResultSet();
  if (result == nullptr) return resultLackedMemory() ? failWithError(*statement) : fail("The result set is NULL.");
  if (!bindColumnsForFetch(*result)) return 0;
  return fillAfterMove(*result, result->absolute(row));
}

int kintar_stmt::fillAfterMove(VELQOR::VELQOR_ResultSet& source, VELQOR_Retcode moved) {
  // Whatever the move gives, the pieces read of the row before are stale.
  if (piecesRead) {
    for (std::uint32_t i = 0; i < columnCount; ++i) columns[i].pieces.valid = false;
    piecesRead = false;
  }
  VELQOR::VELQOR_ResultSet* result = &source;
  fillPending = false;
  if (!kintar::mapHandleRetcode(errors(), this, moved, *result, false)) return 0;
  VELQOR::VELQOR_RowSet* rowSet = result->getRowSet();
  if (rowSet == nullptr) {
    fillPending = lackedMemory(*result);
    return kintar::mapRetcode(errors(), this, VELQOR_NOT_OK, result->error(), false);
  }
  // Unbound columns land in 10-byte placeholders: their truncation is expected.
  const bool placeholders = columnsBound && placeholdersBound;
  VELQOR_Retcode filled = rowSet->fetch();
  // With no column bound by the application, a truncation can only be a
  // placeholder's: the values are read whole later, so nothing was truncated.
  if (filled == VELQOR_DATA_TRUNC && placeholders && !applicationBound) filled = VELQOR_OK;
  if (!kintar::mapHandleRetcode(errors(), this, filled, *rowSet, !placeholders && truncationIsError())) {
    // The cursor stands on the row set: without memory to fill it, it is filled by the next fetch.
    fillPending = filled == VELQOR_NOT_OK && lackedMemory(*rowSet);
    return 0;
  }
  fetchedRows = filled == VELQOR_NO_DATA_FOUND ? 0 : static_cast<std::int32_t>(rowSet->getRowsAffected());
  resultCount = static_cast<std::int32_t>(result->getResultCount());
  state = Fetched;
  return 1;
}

int kintar_stmt::GetColumnValue(std::size_t index, kintar_data_value* value) {
  if (value == nullptr) return fail("A null value buffer is provided.");
  if (index >= columnCount) return failColumnIndex();
  if (state != Fetched) return fail("The result set has not been fetched yet.");
  if (rowSetSize >= 2) return fail("Bulk fetching isn't supported for retrieving data through 'kintar_get_column'.");
  if (!ensureDescribed()) return 0;
  kintar_field& field = columns[index];
  const std::int64_t indicator = field.firstIndicator();
  field.isNull = indicator == -1 ? 1 : 0;
  field.length = std::max<std::int64_t>(indicator, 0);
  if (field.isBound && field.binding != nullptr) {
    // A cut LOB whose whole length the fill did not learn: the bytes written,
    // as the length array (or the field in its place) shows them.
    if (indicator == VELQOR::VELQOR_ColumnIndicators::NoTotal) {
      field.length = field.binding->length != nullptr ? field.binding->length[0] : field.firstLength;
    }
    value->type = field.kind;
    value->is_null = &field.isNull;
    value->length = &field.length;
    value->buffer = field.binding->buffer;
    return 1;
  }
  // The value may be read from the server (a LOB): held like a fetch.
  kintar::OperationScope operation(*connection);
  VELQOR::VELQOR_ResultSet* result = currentResultSet();
  VELQOR::VELQOR_RowSet* rowSet = result != nullptr ? result->getRowSet() : nullptr;
  // A LOB's first indicator tells only what its placeholder took: the buffer
  // is sized from the whole LOB.
  std::int64_t needed = indicator;
  if (field.isLOB() && indicator != -1 && rowSet != nullptr) {
    needed = std::max<long long>(rowSet->getLOBLength(int(index + 1)), 1);
  }
  const std::uint64_t size = field.valueBufferSize(charset, needed);
  if (field.binding == nullptr) {
    field.binding = static_cast<kintar_data_value*>(allocator.allocateNoThrow(sizeof(kintar_data_value)));
    if (field.binding == nullptr) {
      errors().setOutOfMemory();
      return 0;
    }
    *field.binding = kintar_data_value{};
    bindingsToDrop = true;
  } else if (field.binding->buffer != nullptr) {
    allocator.deallocate(field.binding->buffer);
    field.binding->buffer = nullptr;
  }
  field.binding->buffer = allocator.allocateNoThrow(size * rowSetSize);
  if (field.binding->buffer == nullptr) {
    errors().setOutOfMemory();
    return 0;
  }
  field.binding->buffer_size = size;
  field.binding->type = field.kind;
  if (rowSet == nullptr) return 0;
  const bool terminate = field.kind == A_STRING;
  long long length = 0;
  // From the value's start every time, so that a column read twice gives its value twice.
  // A LOB's reader moves with it: its pieces read on from elsewhere.
  field.pieces.valid = false;
  const VELQOR_Retcode rc = rowSet->getObject(int(index + 1), field.hostType, field.binding->buffer, &length,
                                              static_cast<long long>(size), 1, terminate);
  if (field.isLOB() && (rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC) && length != -1) {
    // A text LOB tells no total: the bytes written are its length.
    length = rowSet->getLastLOBPieceLength();
  } else if (rc == VELQOR_DATA_TRUNC) {
    length = static_cast<long long>(size - (terminate ? kintar_field::terminatorSize(charset) : 0));
  }
  if (!kintar::mapRetcode(errors(), this, rc, rowSet->error(), truncationIsError())) return 0;
  field.isNull = length < 0 ? 1 : 0;
  field.length = std::max<long long>(length, 0);
  value->type = field.kind;
  value->is_null = &field.isNull;
  value->length = &field.length;
  value->buffer = field.binding->buffer;
  value->buffer_size = field.binding->buffer_size;
  return 1;
}

int kintar_stmt::GetData(std::size_t index, std::uint64_t offset, void* buffer, std::uint64_t size) {
  kintar::OperationScope operation(*connection);
  auto failed = [this](const char* message) {
    if (message != nullptr) (void)fail(message);
    return -1;
  };
  if (buffer == nullptr || size == 0)
    return failed("A null or zero-length buffer is provided to get data from the server.");
  if (index >= columnCount) {
    (void)failColumnIndex();
    return -1;
  }
  if (state != Fetched) return failed("The result set has not been fetched yet.");
  if (rowSetSize >= 2) return failed("Bulk fetching isn't supported for retrieving data through 'kintar_get_data'.");
  if (!ensureDescribed()) return -1;
  kintar_field& field = columns[index];
  if (field.kind != A_BINARY && field.kind != A_STRING) {
    return failed("Can only use the 'kintar_get_data' API to get data for a A_BINARY or A_STRING column.");
  }
  VELQOR::VELQOR_ResultSet* result = currentResultSet();
  VELQOR::VELQOR_RowSet* rowSet = result != nullptr ? result->getRowSet() : nullptr;
  if (rowSet == nullptr) return -1;
  if (field.firstIndicator() == -1) {
    return failed(field.isLOB() ? "Cannot get data from a column that has a NULL LOB."
                                : "Cannot get data from a column that has a NULL value.");
  }
  // The count returned is an int: a larger buffer takes what that can report.
  const std::uint64_t room = std::min<std::uint64_t>(size, std::uint64_t(std::numeric_limits<int>::max()));
  const bool text = field.kind == A_STRING;
  piecesRead = true;
  if (!field.isLOB()) {
    if (!loadPieceValue(index, field, *rowSet)) return -1;
    return kintar::cutPiece(*this, field.pieces, text, offset, buffer, room, truncationIsError());
  }
  // Through the row set, which keeps the LOB's reader between pieces.
  struct ColumnLOB final : kintar::LOBPieceSource {
    kintar_stmt& statement;
    VELQOR::VELQOR_RowSet& rowSet;
    int column;
    VELQOR_HostType hostType;
    ColumnLOB(kintar_stmt& s, VELQOR::VELQOR_RowSet& r, int c, VELQOR_HostType h)
        : statement(s), rowSet(r), column(c), hostType(h) {}
    VELQOR_Retcode read(void* target, std::int64_t bytes, std::int64_t position, std::int64_t& written) override {
      long long length = 0;
      const VELQOR_Retcode rc = position == 0
                                    ? rowSet.getObject(column, hostType, target, &length, bytes, false)
                                    : rowSet.getObject(column, hostType, target, &length, bytes, position, false);
      written = rowSet.getLastLOBPieceLength();
      return rc;
    }
    int map(VELQOR_Retcode rc) override {
      return kintar::mapRetcode(statement.errors(), &statement, rc, rowSet.error(), false);
    }
    std::int64_t length() override { return rowSet.getLOBLength(column); }
  } source(*this, *rowSet, int(index + 1), field.hostType);
  return kintar::readLOBPiece(*this, source, text, offset, field.pieces, buffer, room);
}

bool kintar_stmt::loadPieceValue(std::size_t index, kintar_field& field, VELQOR::VELQOR_RowSet& rowSet) {
  kintar::PieceWindow& window = field.pieces;
  if (window.valid) return true;
  // Sized as kintar_get_column sizes it; grown should the value need more.
  std::uint64_t size = field.valueBufferSize(charset, field.firstIndicator());
  for (;;) {
    if (!window.reserve(allocator, size)) {
      errors().setOutOfMemory();
      return false;
    }
    long long length = 0;
    const VELQOR_Retcode rc = rowSet.getObject(int(index + 1), field.hostType, window.data, &length,
                                               static_cast<long long>(window.capacity), 1, false);
    if (rc == VELQOR_DATA_TRUNC && window.capacity < (std::uint64_t(1) << 32)) {
      size = window.capacity * 2;
      continue;
    }
    if (!kintar::mapRetcode(errors(), this, rc, rowSet.error(), truncationIsError())) return false;
    window.start = 0;
    window.length = std::min<std::uint64_t>(std::uint64_t(std::max<long long>(length, 0)), window.capacity);
    window.ended = true;
    window.valid = true;
    return true;
  }
}

int kintar_stmt::getDataInfo(std::size_t index, kintar_data_info* info) {
  if (index >= columnCount) return failColumnIndex();
  if (info == nullptr) return fail("Invalid column buffer.");
  if (state != Fetched) return fail("The result set has not been fetched yet.");
  if (!ensureDescribed()) return 0;
  kintar_field& field = columns[index];
  const std::int64_t indicator = field.firstIndicator();
  field.isNull = indicator == -1 ? 1 : 0;
  field.length = std::max<std::int64_t>(indicator, 0);
  if (field.isLOB() && indicator != -1) {
    VELQOR::VELQOR_ResultSet* result = currentResultSet();
    VELQOR::VELQOR_RowSet* rowSet = result != nullptr ? result->getRowSet() : nullptr;
    const long long length = rowSet != nullptr ? rowSet->getLOBLength(int(index + 1)) : -1;
    field.isNull = length < 0 ? 1 : 0;
    field.length = std::max<long long>(length, 0);
  }
  info->type = field.kind;
  info->is_null = field.isNull;
  info->data_size = static_cast<std::uint64_t>(field.length);
  return 1;
}

void kintar_stmt::freeColumns() noexcept {
  if (columns == nullptr) return;
  releaseColumns(columns, columnCount);
  columns = nullptr;
}

void kintar_stmt::releaseColumns(kintar_field* fields, std::uint32_t count) noexcept {
  if (fields == nullptr) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    fields[i].FreeMembers(allocator);
    fields[i].~kintar_field();
  }
  allocator.deallocate(fields);
}

void kintar_stmt::freeMembers() noexcept {
  freeParams();
  freeColumns();
  columnCount = 0;
  resultSet = nullptr;
  if (statement != nullptr && connection != nullptr && connection->connection != nullptr) {
    connection->connection->releaseStatement(statement);
  }
  statement = nullptr;
  preparedStatement = nullptr;
}

void kintar_stmt::link() noexcept {
  kintar_interface_context& context = *connection->context;
  context.statementListMutex.lock();
  contextNext = context.statements;
  context.statements = this;
  context.statementListMutex.unlock();
  connection->statementListMutex.lock();
  connectionNext = connection->statements;
  connection->statements = this;
  connection->statementListMutex.unlock();
}

void kintar_stmt::unlinkFromContext() noexcept {
  for (kintar_stmt** at = &connection->context->statements; *at != nullptr; at = &(*at)->contextNext) {
    if (*at == this) {
      *at = contextNext;
      return;
    }
  }
}

void kintar_stmt::unlinkFromConnection() noexcept {
  for (kintar_stmt** at = &connection->statements; *at != nullptr; at = &(*at)->connectionNext) {
    if (*at == this) {
      *at = connectionNext;
      return;
    }
  }
}

void kintar_stmt::discard(kintar_stmt* statement) noexcept {
  mion::allocator& allocator = statement->allocator;
  statement->freeMembers();
  statement->connection = nullptr;
  VELQOR::deleteOnAllocator(allocator, statement);
}

kintar_stmt* kintar_stmt::detachAll(kintar_connection& connection) noexcept {
  kintar_interface_context& context = *connection.context;
  context.statementListMutex.lock();
  connection.statementListMutex.lock();
  kintar_stmt* first = connection.statements;
  connection.statements = nullptr;
  for (kintar_stmt* at = first; at != nullptr; at = at->connectionNext) at->unlinkFromContext();
  connection.statementListMutex.unlock();
  context.statementListMutex.unlock();
  return first;
}

void kintar_stmt::destroyDetached(kintar_stmt* first) noexcept {
  while (first != nullptr) {
    kintar_stmt* next = first->connectionNext;
    discard(first);
    first = next;
  }
}

void kintar_stmt::free(kintar_stmt* statement) noexcept {
  kintar_interface_context* context = GlobalAPI;
  if (statement == nullptr || context == nullptr) return;
  // Off both lists first, then freed once a call on the connection has
  // ended: a list mutex is never held while the connection's lock is awaited
  // (a call holding it may create or free statements on another connection).
  kintar_connection* owner = nullptr;
  bool insideCall = false;
  context->statementListMutex.lock();
  for (kintar_stmt* at = context->statements; at != nullptr; at = at->contextNext) {
    if (at == statement) {
      owner = statement->connection;
      insideCall = owner->isInsideCall();
      break;
    }
  }
  if (insideCall) {
    context->statementListMutex.unlock();
    // The running call holds the connection: it stays while the refusal is set.
    (void)owner->refuseInsideCall("kintar_free_stmt");
    return;
  }
  if (owner != nullptr) {
    owner->pendingFrees.fetch_add(1, std::memory_order_relaxed);
    statement->unlinkFromContext();
    owner->statementListMutex.lock();
    statement->unlinkFromConnection();
    owner->statementListMutex.unlock();
  }
  context->statementListMutex.unlock();
  if (owner == nullptr) {
    // Not on the lists: unknown, or the one the running call is making.
    if (kintar_connection* maker = context->makerOnThisThread(statement))
      (void)maker->refuseInsideCall("kintar_free_stmt");
    return;
  }
  {
    kintar::OperationScope operation(*owner);
    discard(statement);
  }
  // The last touch of the connection: a free of it may go on from here.
  owner->pendingFrees.fetch_sub(1, std::memory_order_release);
}
