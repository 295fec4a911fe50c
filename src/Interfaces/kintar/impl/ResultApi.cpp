// Exported functions of result columns and fetching: thin wrappers over kintar_stmt.

#include "Interfaces/kintar/impl/Handles.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"

extern "C" {

// The count outlives kintar_clear_column_bindings, which frees the column records but leaves
// columnCount.
KINTAR_API int kintar_num_cols(kintar_stmt* statement) {
  return kintar::onStatement(statement, -1, [](kintar_stmt& s) { return int(s.columnCount); });
}

// Both fetch calls reset this count to 0 before they move, so a failed fetch does not leave the
// previous number.
KINTAR_API int kintar_num_rows(kintar_stmt* statement) {
  return kintar::onStatement(statement, -1, [](kintar_stmt& s) { return int(s.resultCount); });
}

KINTAR_API int kintar_fetched_rows(kintar_stmt* statement) {
  return kintar::onStatement(statement, -1, [](kintar_stmt& s) { return int(s.fetchedRows); });
}

// The index counts from 0, while the metadata counts from 1: index 0 reads column 1.
KINTAR_API int kintar_get_column_info(kintar_stmt* statement, size_t index, kintar_column_info* info) {
  return kintar::onStatement(statement, 0, [index, info](kintar_stmt& s) { return s.getColumnInfo(index, info); });
}

// A new binding clears columnsBound, so the next fetch hands the buffers of all columns to the
// result set again.
KINTAR_API int kintar_bind_column(kintar_stmt* statement, size_t index, const kintar_data_value* value) {
  return kintar::onStatement(statement, 0, [index, value](kintar_stmt& s) { return s.bindColumn(index, value); });
}

// The descriptions go with the bindings; ensureDescribed rebuilds them when a column is next used.
KINTAR_API int kintar_clear_column_bindings(kintar_stmt* statement) {
  return kintar::onStatement(statement, 0, [](kintar_stmt& s) {
    s.clearColumnBindings();
    return 1;
  });
}

// Takes effect at the next fetch. With 2 or more rows, kintar_get_column and kintar_get_data
// refuse to read.
KINTAR_API int kintar_set_rowset_size(kintar_stmt* statement, uint32_t rows) {
  return kintar::onStatement(statement, 0, [rows](kintar_stmt& s) {
    s.setRowSetSize(rows);
    return 1;
  });
}

KINTAR_API int kintar_get_rowset_size(kintar_stmt* statement) {
  return kintar::onStatement(statement, 0, [](kintar_stmt& s) { return int(s.rowSetSize); });
}

KINTAR_API int kintar_set_column_bind_type(kintar_stmt* statement, uint64_t bind_type) {
  return kintar::onStatement(statement, 0, [bind_type](kintar_stmt& s) {
    return bind_type == 0 ? 1 : s.fail("Optional feature is not supported.");
  });
}

KINTAR_API int kintar_set_rowset_pos(kintar_stmt* statement, uint32_t) {
  return kintar::onStatement(statement, 0, [](kintar_stmt& s) { return s.fail("Optional feature is not supported."); });
}

// If the previous call moved but lacked memory to fill the row set, this one fills that same row
// set without moving on.
KINTAR_API int kintar_fetch_next(kintar_stmt* statement) {
  return kintar::onStatement(statement, 0, [](kintar_stmt& s) { return s.FetchNext(); });
}

// Needs a connection with scrollable cursors, whereas kintar_get_next_result refuses one.
KINTAR_API int kintar_fetch_absolute(kintar_stmt* statement, int row) {
  return kintar::onStatement(statement, 0, [row](kintar_stmt& s) { return s.FetchAbsolute(row); });
}

// A successful move frees the column records, so the application must bind its columns again for
// the new result.
KINTAR_API int kintar_get_next_result(kintar_stmt* statement) {
  return kintar::onStatement(statement, 0, [](kintar_stmt& s) { return s.NextResult(); });
}

// A refusal also gives 0, so only the connection's error tells it from "no more results".
KINTAR_API int kintar_has_next_result(kintar_stmt* statement) {
  return kintar::onStatement(statement, 0, [](kintar_stmt& s) { return s.HasNextResult(); });
}

// Returns a VELQOR code instead of 1 or 0, so it bypasses onStatement and checks the handle
// itself. VELQOR_NO_DATA_FOUND, given also when nothing was executed, reaches the caller
// unchanged.
KINTAR_API int kintar_get_print_line(kintar_stmt* statement, int host_type, void* buffer, int64_t* length,
                                     int64_t buffer_size, int terminate) {
  if (statement == nullptr || statement->connection == nullptr) return -10909;
  return kintar::guarded(static_cast<kintar::ErrorState*>(nullptr), int(VELQOR_NOT_OK), [&] {
    return statement->GetPrintLine(host_type, buffer, length, buffer_size, terminate != 0);
  });
}

KINTAR_API int kintar_get_column(kintar_stmt* statement, size_t index, kintar_data_value* value) {
  return kintar::onStatement(statement, 0, [index, value](kintar_stmt& s) { return s.GetColumnValue(index, value); });
}

// Failure is -1 because the result is a byte count. GetData uses at most INT_MAX bytes of the
// buffer, so the count fits an int.
KINTAR_API int kintar_get_data(kintar_stmt* statement, size_t index, size_t offset, void* buffer, size_t buffer_size) {
  return kintar::onStatement(statement, -1, [index, offset, buffer, buffer_size](kintar_stmt& s) {
    return s.GetData(index, offset, buffer, buffer_size);
  });
}

// For a LOB that is not NULL the size comes from the row set's LOB length, not from the fetch
// indicator.
KINTAR_API int kintar_get_data_info(kintar_stmt* statement, size_t index, kintar_data_info* info) {
  return kintar::onStatement(statement, 0, [index, info](kintar_stmt& s) { return s.getDataInfo(index, info); });
}

}  // extern "C"
