#pragma once
// The object behind a statement handle of the call interface: one public
// statement of its connection, the description and binding of every result
// column, and where the statement stands (executed, fetched). It is on two
// lists at once: the context's (to tell live handles from unknown ones) and
// its connection's (freed with the connection).
//
// The calls that may wait for the server or convert values (execute, fetch,
// reading a value that is not bound) hold the connection's operation lock
// from their start: a disconnect or a free (of the statement or its
// connection) on another thread frees the statement only once they have
// ended. Binding, describing and reading bound columns take no mutex.

#include <cstddef>
#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/kintar/impl/ColumnField.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/TypeMaps.hpp"
#include "Interfaces/kintar/impl/ValuePieces.hpp"
#include "Interfaces/kintar/include/kintar.h"

namespace VELQOR {
struct ParameterBufferMove;
class VELQOR_LOB;
class VELQOR_PreparedStatement;
}  // namespace VELQOR

// The description of one parameter of a prepared statement and the
// application's bindings of it (copies of its records; the buffers stay the
// application's).
struct kintar_param {
  char* name = nullptr;
  kintar_data_type kind = A_INVALID;
  std::int32_t direction = 0;  // 1 input, 2 output, 3 both, 0 unknown
  std::int32_t number = 0;     // from 1
  // Kept only once a binding succeeded (then bound is set).
  kintar_bind_data* input = nullptr;
  kintar_bind_data* output = nullptr;
  kintar_native_type nativeType = DT_NOTYPE;
  std::int32_t sqlType = 0;
  std::uint16_t precision = 0;
  std::uint16_t scale = 0;
  std::int64_t maxSize = 0;
  // The handle an output LOB bound without a buffer is read through.
  VELQOR::VELQOR_LOB* outputLob = nullptr;
  kintar::PieceWindow pieces;  // what kintar_get_param_data cuts its pieces from
  std::int32_t bound = 0;
  VELQOR_HostType host = VELQOR_HOSTTYPE_NOT_SET;  // of the bound value, as the last check of the bindings found it
  std::int32_t hostKind = 0;                       // the kind host was found for
  std::int64_t* indicators = nullptr;              // batch-size entries handed to the public statement
  std::uint32_t indicatorCount = 0;
  std::int64_t pieceLength = 0;  // the last piece of kintar_send_param_data
  std::int64_t totalLength = 0;  // announced length of a data-at-execute value
  std::int64_t sent = 0;
  // The binding record differs from the one the public statement was last given.
  bool changed = true;
  // What the public statement was last bound with: a binding that comes back
  // the same is not handed over again, one whose buffer alone is another
  // moves it (the address null: it moves with the next execute).
  const void* boundAddress = nullptr;
  std::int64_t* boundIndicators = nullptr;
  std::int64_t boundSize = -1;
  VELQOR_HostType boundHost = VELQOR_HOSTTYPE_NOT_SET;
  // Bound for input only with a buffer and lengths, as the last pass that
  // handed the binding down found it (cleared when the binding changes): its
  // indicator is its null flag or its length, below plainBound.
  bool plainInput = false;
  std::uint64_t plainBound = 0;

  // The record the value is bound from: an input-and-output parameter is bound
  // from its output record; null for one bound for input only.
  [[nodiscard]] const kintar_bind_data* binding() const noexcept { return direction == 1 ? input : output; }
};
struct kintar_stmt {
  enum State : std::int32_t { New = 0, Prepared = 1, Executed = 2, Fetched = 3 };

  explicit kintar_stmt(kintar_connection& connection) noexcept;
  ~kintar_stmt();
  kintar_stmt(const kintar_stmt&) = delete;
  kintar_stmt& operator=(const kintar_stmt&) = delete;

  // kintar_execute_direct: a new statement that executed sql, linked into
  // both lists; null with the connection's error set on failure.
  static kintar_stmt* executeDirect(kintar_connection& connection, const char* sql);
  // kintar_free_stmt: destroys a statement of the context's list once a call
  // on its connection that runs on another thread has ended. Refused inside a
  // call on its connection, the statement that call makes included; other
  // pointers are ignored.
  static void free(kintar_stmt* statement) noexcept;
  // Takes every statement of the connection off both lists (kintar_free_stmt
  // then finds them no more) and answers them chained through connectionNext.
  static kintar_stmt* detachAll(kintar_connection& connection) noexcept;
  // Frees statements detachAll answered; the caller holds the connection's
  // operation lock, so no call of theirs runs.
  static void destroyDetached(kintar_stmt* first) noexcept;

  [[nodiscard]] int ExecuteDirect(const char* sql);
  // kintar_prepare: a new statement prepared and described, linked into both
  // lists; null with the connection's error set on failure.
  static kintar_stmt* prepare(kintar_connection& connection, const char* sql);
  [[nodiscard]] int Prepare(const char* sql);
  [[nodiscard]] int Execute();
  [[nodiscard]] int describeParameters();
  [[nodiscard]] int describeBindParam(std::size_t index, kintar_bind_data* data);
  [[nodiscard]] int getBindParamInfo(std::size_t index, kintar_bind_param_info* info);
  [[nodiscard]] int bindParam(std::size_t index, const kintar_bind_data* data) noexcept;
  [[nodiscard]] int setParamBindType(std::uint64_t bindType);
  [[nodiscard]] int setBatchSize(std::uint32_t rows);
  [[nodiscard]] int setQueryTimeout(int seconds);
  [[nodiscard]] int reset();
  [[nodiscard]] int sendParamData(std::size_t index, const void* buffer, std::size_t length);
  [[nodiscard]] int finishParamData(std::size_t index);
  [[nodiscard]] int getParamData(std::size_t index, std::size_t offset, void* buffer, std::size_t bufferSize);
  // Why an application's null flags and lengths gave no indicators.
  enum class IndicatorFault { None, NoLength, AtExecuteTooLong, InvalidLength, NoBuffer };
  // Whether an execute's results are described as those of a procedure call:
  // always, or as the executed statement's function code says.
  enum class ProcedureCall : bool { AsExecuted, Always };
  // Maps an execute's return code and takes over its outcome (asked for
  // unless known: what getExecuteOutcome answers for the connection's setting).
  // bindingsKept: the result took over the column bindings of the one
  // before, so it has the description they were checked against.
  [[nodiscard]] int handleExecuteRetcode(VELQOR_Retcode retcode, ProcedureCall procedureCall,
                                         const VELQOR::VELQOR_Statement::ExecuteOutcome* known = nullptr,
                                         bool bindingsKept = false);
  // What a new description does with the application's column bindings:
  // dropped with the old records, or kept by column number.
  enum class ColumnBindings : bool { Dropped, Kept };
  // (Re)describes the result columns from the current result's metadata, or
  // before an execute from the prepared query's.
  [[nodiscard]] int describeResults(ColumnBindings bindings = ColumnBindings::Dropped);

  [[nodiscard]] int getColumnInfo(std::size_t index, kintar_column_info* info);
  [[nodiscard]] int bindColumn(std::size_t index, const kintar_data_value* value);
  void clearColumnBindings() noexcept;
  void setRowSetSize(std::uint32_t rows) noexcept;
  [[nodiscard]] int FetchNext();
  [[nodiscard]] int FetchAbsolute(std::int64_t row);
  // The next result set of a multi-result execution (forward-only results only).
  [[nodiscard]] int NextResult();
  [[nodiscard]] int HasNextResult();
  // The VELQOR code of the statement's next PRINT line; the error state stays untouched.
  [[nodiscard]] int GetPrintLine(int hostType, void* buffer, std::int64_t* length, std::int64_t bufferSize,
                                 bool terminate);
  [[nodiscard]] int GetColumnValue(std::size_t index, kintar_data_value* value);
  [[nodiscard]] int getDataInfo(std::size_t index, kintar_data_info* info);
  // kintar_get_data: a piece of a column's value; the bytes copied or -1.
  [[nodiscard]] int GetData(std::size_t index, std::uint64_t offset, void* buffer, std::uint64_t size);

  // Sets an error raised by the interface itself (code -1, "HY000").
  int fail(const char* message);
  // A column index at or past the column count; without columns the text says
  // that no query has given a result yet.
  int failColumnIndex();
  // A value of a batch without one of its arrays: names the parameter (index from 0) and what is missing.
  int failIncompleteBatchValue(std::uint32_t index, const kintar_data_value& value);
  kintar::ErrorState& errors() const noexcept;
  [[nodiscard]] bool truncationIsError() const noexcept;

  kintar_stmt* contextNext = nullptr;
  kintar_stmt* connectionNext = nullptr;
  kintar_connection* connection;
  mion::allocator& allocator;
  VELQOR::VELQOR_Statement* statement = nullptr;
  VELQOR::VELQOR_PreparedStatement* preparedStatement = nullptr;
  kintar_param** params = nullptr;
  std::uint32_t paramCount = 0;
  // Those of them that may carry a value out (any but input only).
  std::uint32_t outputParamCount = 0;
  std::uint32_t batchSize = 1;
  bool paramsBound = false;
  // DataAwaited: the last execute asked for data at execute, and the exchange
  // may still be open; BoundSince: a parameter bound or the batch size set
  // since. One byte, so that a binding and the execute's check cost one
  // instruction each.
  static constexpr std::uint8_t DataAwaited = 1;
  static constexpr std::uint8_t BoundSince = 2;
  std::uint8_t dataExchange = 0;
  // The batch size the public statement was last given; 0: none yet.
  std::uint32_t boundBatchSize = 0;
  // Room for one buffer move per parameter, handed down with the execute.
  VELQOR::ParameterBufferMove* moves = nullptr;
  // Those of them the last binding pass listed.
  std::uint32_t listedMoves = 0;
  // An indicator the last binding pass wrote may ask for data at execute.
  bool indicatorsAtExecute = true;
  // The last binding pass found one row and every parameter plainInput.
  bool plainSingleRow = false;
  std::int32_t currentDataParam = 99999999;
  VELQOR::VELQOR_ResultSet* resultSet = nullptr;
  kintar_field* columns = nullptr;
  std::uint32_t columnCount = 0;
  std::uint32_t rowSetSize = 1;
  std::int32_t affectedRows = 0;
  State state = New;
  // A kintar_execute has handed rows to the prepared statement, which then
  // holds a row status per row; until then there are no statuses to read.
  bool rowStatusesMade = false;
  // The columns are bound to the current result set (the next fetch binds
  // them otherwise); an execute hands those bindings over to its result,
  // which then takes them when it has the same columns.
  bool columnsBound = false;
  // Some column has a binding made after an execute (the application's, or
  // the statement's own value record), dropped at the next execute.
  bool bindingsToDrop = false;
  // Taken with columnsBound: a column of the bound set reads into its placeholder.
  bool placeholdersBound = false;
  // Taken with columnsBound: some column reads into the application's buffers.
  bool applicationBound = false;
  // kintar_get_data has filled a piece window since the last fetch.
  bool piecesRead = false;
  // A fetch moved the cursor and found no memory to fill the row set: the next kintar_fetch_next
  // fills it without moving.
  bool fillPending = false;
  // kintar_get_next_result reached the next result and found no memory to describe it: the next
  // call describes it without moving on, and kintar_has_next_result answers 1 meanwhile.
  bool resultPending = false;
  std::int32_t fetchedRows = 0;
  std::int32_t resultCount = 0;
  kintar::KINTARCharset charset;
  VELQOR_StringEncodingType::Encoding encoding;

 private:
  // A new statement on which first(sql) succeeded, linked into both lists; null otherwise.
  static kintar_stmt* create(kintar_connection& connection, const char* sql, int (kintar_stmt::*first)(const char*));
  // The current statement's result set, kept once found; null without one,
  // or when its handle could not be made for lack of memory (asked again later).
  VELQOR::VELQOR_ResultSet* currentResultSet();
  // Whether a handle that answered null for a result set or its metadata
  // could not make it for lack of memory (its error reads the memory failure),
  // rather than having none.
  [[nodiscard]] static bool lackedMemory(VELQOR::VELQOR_ConnectionItem& handle);
  // The same after currentResultSet answered null: the statement has a result
  // that could not be made, not none.
  [[nodiscard]] bool resultLackedMemory();
  // 0 with the handle's error as the state's.
  int failWithError(VELQOR::VELQOR_ConnectionItem& handle);
  // The call's error says that memory ran out (the library's or the interface's own words).
  [[nodiscard]] bool memoryFailed() const noexcept;
  // 0 with the error set when the statement cannot move through result sets.
  [[nodiscard]] int refuseScrollable();
  [[nodiscard]] int bindColumnsForFetch(VELQOR::VELQOR_ResultSet& result);
  // Fills the bound columns of the row set a move landed on.
  [[nodiscard]] int fillAfterMove(VELQOR::VELQOR_ResultSet& result, VELQOR_Retcode moved);
  // Column records after kintar_clear_column_bindings freed them.
  [[nodiscard]] int ensureDescribed();
  // What a description reads: the current result's metadata, or before an
  // execute the prepared query's; null without either.
  [[nodiscard]] VELQOR::VELQOR_ResultSetMetaData* resultMetaData();
  // The executed result's columns are not the ones described: the server
  // described them anew (its tables changed since the prepare). Names are
  // compared only when the reply carried the new description.
  [[nodiscard]] bool resultDescribedAnew(bool withNames);
  // The current row's value of a column that is not a LOB, read whole into
  // the field's piece window unless already there; false with the state set.
  [[nodiscard]] bool loadPieceValue(std::size_t index, kintar_field& field, VELQOR::VELQOR_RowSet& rowSet);
  void freeColumns() noexcept;
  void releaseColumns(kintar_field* fields, std::uint32_t count) noexcept;
  void freeParams() noexcept;
  void resetResultInformation() noexcept;
  [[nodiscard]] int doBindParameters();
  // kintar_bind_param's checks of the direction and the keeping of the record, but for its input-only rebinding.
  [[nodiscard]] int storeBinding(kintar_param& param, const kintar_bind_data& data) noexcept;
  // 0 with error 97 while the public statement waits for data at execute, when it takes no binding.
  [[nodiscard]] int refuseBindingWhileAwaitingData();
  // Listed moves that did not go down: each is listed again at the next execute.
  void markMovesUnsent(std::size_t count) noexcept;
  // What the bindings are refused for without reading a row; nothing sized yet.
  [[nodiscard]] int checkBindings();
  // After a value is complete: the next parameter that needs data, or the execute's end.
  [[nodiscard]] int nextParamData();
  [[nodiscard]] int doSetParamIndicator(kintar_param& param, const kintar_bind_data& binding, bool& atExecute);
  // The error of a fault found while reading a parameter's indicators.
  int failIndicators(const kintar_param& param, IndicatorFault fault);
  // Client error 71 for the parameter, for a length or piece it cannot take.
  int failInvalidLength(const kintar_param& param);
  void freeOutputLob(kintar_param& param) noexcept;
  void doCopyParamIndicators() noexcept;
  void freeMembers() noexcept;
  // Onto both lists; the caller holds the connection's lock (the list mutexes come after it).
  void link() noexcept;
  // Off the context's list; the caller holds the context's list mutex.
  void unlinkFromContext() noexcept;
  // Off the connection's list; the caller holds the connection's list mutex.
  void unlinkFromConnection() noexcept;
  // Frees the members and the statement, which is on no list.
  static void discard(kintar_stmt* statement) noexcept;
};

namespace kintar {

// onStatement's way for a state holding an error: cleared, then body runs.
template <class Result, class Body>
[[gnu::noinline]] Result clearThenRun(ErrorState& state, kintar_stmt& statement, Result failure, Body body) noexcept {
  state.clear();
  return guarded(&state, failure, [&]() noexcept(noexcept(body(statement))) -> Result { return body(statement); });
}

// The frame of an exported statement function: a null statement answers
// failure untouched; otherwise the connection's error state is cleared and
// body runs guarded, an exception becoming the connection's error. A state
// with nothing to clear, the usual one, leaves the function without a call
// of its own before body's: a body that cannot throw is then its tail call.
template <class Result, class Body>
Result onStatement(kintar_stmt* statement, Result failure, Body&& body) noexcept {
  if (statement == nullptr || statement->connection == nullptr) return failure;
  ErrorState& state = statement->connection->errors;
  if (state.holdsError()) [[unlikely]]
    return clearThenRun(state, *statement, failure, body);
  return guarded(&state, failure, [&]() noexcept(noexcept(body(*statement))) -> Result { return body(*statement); });
}

}  // namespace kintar
