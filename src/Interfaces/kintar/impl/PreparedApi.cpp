// Exported statement functions of prepared execution and the statement
// statistics: thin wrappers over kintar_stmt.

#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/kintar/impl/Handles.hpp"
#include "Interfaces/kintar/impl/OperationScope.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"
#include "mio/base/impl/allocator.hpp"

extern "C" {

// The cast fixes the result type: a bare nullptr would make onConnection deduce a type that cannot
// hold a statement. A null connection answers null; otherwise preparation runs under the
// connection's lock with its error state cleared, and an exception ends as that connection's error
// and a null statement.
KINTAR_API kintar_stmt* kintar_prepare(kintar_connection* connection, const char* sql) {
  return kintar::onConnection(connection, static_cast<kintar_stmt*>(nullptr),
                              [&](kintar_connection& c) { return kintar_stmt::prepare(c, sql); });
}

KINTAR_API int kintar_execute(kintar_stmt* statement) {
  return kintar::onStatement(statement, 0, [](kintar_stmt& s) { return s.Execute(); });
}

// The failure value is -1 because 0 is a valid answer, for a statement without parameters. The
// body only reads the count the statement already holds.
KINTAR_API int kintar_num_params(kintar_stmt* statement) {
  return kintar::onStatement(statement, -1, [](kintar_stmt& s) { return int(s.paramCount); });
}

// The index goes on unchanged, here and in the other parameter functions: which values are valid
// is decided by the kintar_stmt method, not by the wrapper.
KINTAR_API int kintar_describe_bind_param(kintar_stmt* statement, size_t index, kintar_bind_data* data) {
  return kintar::onStatement(statement, 0, [index, data](kintar_stmt& s) { return s.describeBindParam(index, data); });
}

KINTAR_API int kintar_get_bind_param_info(kintar_stmt* statement, size_t index, kintar_bind_param_info* info) {
  return kintar::onStatement(statement, 0, [index, info](kintar_stmt& s) { return s.getBindParamInfo(index, info); });
}

// The body is declared noexcept, so an exception leaving bindParam would end the process instead
// of becoming an error. Work that may throw does not belong in it unless that mark is removed.
KINTAR_API int kintar_bind_param(kintar_stmt* statement, size_t index, const kintar_bind_data* data) {
  return kintar::onStatement(statement, 0, [index, data](kintar_stmt& s) noexcept { return s.bindParam(index, data); });
}

KINTAR_API int kintar_set_batch_size(kintar_stmt* statement, uint32_t rows) {
  return kintar::onStatement(statement, 0, [rows](kintar_stmt& s) { return s.setBatchSize(rows); });
}

// A failure also answers 0, so that value alone does not prove a batch size was read.
KINTAR_API int kintar_get_batch_size(kintar_stmt* statement) {
  return kintar::onStatement(statement, 0, [](kintar_stmt& s) { return int(s.batchSize); });
}

KINTAR_API int kintar_set_param_bind_type(kintar_stmt* statement, uint64_t bind_type) {
  return kintar::onStatement(statement, 0, [bind_type](kintar_stmt& s) { return s.setParamBindType(bind_type); });
}

// The signed number is handed over as it came; a negative value is not filtered here.
KINTAR_API int kintar_set_query_timeout(kintar_stmt* statement, int seconds) {
  return kintar::onStatement(statement, 0, [seconds](kintar_stmt& s) { return s.setQueryTimeout(seconds); });
}

// buffer and length are captured as they are: the wrapper neither copies the bytes nor checks a
// null buffer against the length.
KINTAR_API int kintar_send_param_data(kintar_stmt* statement, size_t index, const void* buffer, size_t length) {
  return kintar::onStatement(
      statement, 0, [index, buffer, length](kintar_stmt& s) { return s.sendParamData(index, buffer, length); });
}

KINTAR_API int kintar_finish_param_data(kintar_stmt* statement, size_t index) {
  return kintar::onStatement(statement, 0, [index](kintar_stmt& s) { return s.finishParamData(index); });
}

// Fails with -1, unlike the send and finish functions with their 0. A caller must compare the
// result with -1, since in C a plain truth test would take it for success.
KINTAR_API int kintar_get_param_data(kintar_stmt* statement, size_t index, size_t offset, void* buffer,
                                     size_t buffer_size) {
  return kintar::onStatement(statement, -1, [index, offset, buffer, buffer_size](kintar_stmt& s) {
    return s.getParamData(index, offset, buffer, buffer_size);
  });
}

// Changes nothing: the index is ignored and the body answers 1. It still passes through
// onStatement, so the statement argument gets the same handling as in the other functions.
KINTAR_API int kintar_reset_param_data(kintar_stmt* statement, size_t) {
  return kintar::onStatement(statement, 0, [](kintar_stmt&) { return 1; });
}

KINTAR_API int kintar_reset(kintar_stmt* statement) {
  return kintar::onStatement(statement, 0, [](kintar_stmt& s) { return s.reset(); });
}

// The getter is a macro argument because it names a member function, pasted in after the arrow. A
// statement without a public statement object answers 0, the same value as a failure or a
// statistic that is really zero, so callers cannot tell these apart.
#define KINTAR_STATEMENT_STATISTIC(name, getter)                                      \
  KINTAR_API int64_t name(kintar_stmt* statement) {                                   \
    return kintar::onStatement(statement, int64_t{0}, [](kintar_stmt& s) -> int64_t { \
      return s.statement != nullptr ? int64_t(s.statement->getter()) : 0;             \
    });                                                                               \
  }
// Each use expands to a complete function definition and therefore takes no semicolon. A further
// statistic needs only another line here, with a getter whose result converts to int64_t.
KINTAR_STATEMENT_STATISTIC(kintar_get_stmt_server_cpu_time, getServerCPUTime)
KINTAR_STATEMENT_STATISTIC(kintar_get_stmt_server_memory_usage, getServerMemoryUsage)
KINTAR_STATEMENT_STATISTIC(kintar_get_stmt_server_processing_time, getServerProcessingTime)
#undef KINTAR_STATEMENT_STATISTIC

#define KINTAR_RESULTSET_STATISTIC(name, getter)                                                         \
  KINTAR_API int64_t name(kintar_stmt* statement) {                                                      \
    return kintar::onStatement(statement, int64_t{0}, [](kintar_stmt& s) -> int64_t {                    \
      VELQOR::VELQOR_ResultSet* result = s.statement != nullptr ? s.statement->getResultSet() : nullptr; \
      return result != nullptr ? int64_t(result->getter()) : 0;                                          \
    });                                                                                                  \
  }
KINTAR_RESULTSET_STATISTIC(kintar_get_resultset_server_cpu_time, getServerCPUTime)
KINTAR_RESULTSET_STATISTIC(kintar_get_resultset_server_memory_usage, getServerMemoryUsage)
KINTAR_RESULTSET_STATISTIC(kintar_get_resultset_server_processing_time, getServerProcessingTime)
#undef KINTAR_RESULTSET_STATISTIC

}  // extern "C"

// Returns a C++ reference, which has no C form, and so stands after the extern "C" block. It is
// the same allocator that kintar_interface_context::create uses for the context and everything it
// allocates through it.
KINTAR_API mion::allocator& kintar_global_allocator() { return mion::allocator::internal_global_allocator(); }
