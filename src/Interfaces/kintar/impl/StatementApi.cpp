// Exported statement functions of direct execution: thin wrappers over kintar_stmt.

#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/kintar/impl/Handles.hpp"
#include "Interfaces/kintar/impl/OperationScope.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"

extern "C" {

KINTAR_API kintar_stmt* kintar_execute_direct(kintar_connection* connection, const char* sql) {
  return kintar::onConnection(connection, static_cast<kintar_stmt*>(nullptr),
                              [&](kintar_connection& c) { return kintar_stmt::executeDirect(c, sql); });
}

KINTAR_API void kintar_free_stmt(kintar_stmt* statement) { kintar_stmt::free(statement); }

KINTAR_API int kintar_affected_rows(kintar_stmt* statement) {
  return kintar::onStatement(statement, -1, [](kintar_stmt& s) { return int(s.affectedRows); });
}

KINTAR_API int kintar_get_function_code(kintar_stmt* statement) {
  return kintar::onStatement(
      statement, -1, [](kintar_stmt& s) { return s.statement != nullptr ? int(s.statement->getFunctionCode()) : 0; });
}

KINTAR_API const int32_t* kintar_get_row_status(kintar_stmt* statement) {
  return kintar::onStatement(statement, static_cast<const int32_t*>(nullptr), [](kintar_stmt& s) -> const int32_t* {
    if (s.statement == nullptr) return nullptr;
    // An execute refused before it sized them leaves fewer statuses than the
    // batch size: the application would read past them.
    if (s.statement == s.preparedStatement && (!s.rowStatusesMade || s.statement->getBatchSize() < s.batchSize)) {
      return nullptr;
    }
    return s.statement->getRowStatus();
  });
}

}  // extern "C"
