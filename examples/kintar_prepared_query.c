/* Runs one prepared query several times through the same bound columns.
 *
 * Columns bound right after kintar_prepare, before the first kintar_execute,
 * stay bound for every later execute. A column bound after an execute is
 * bound for that result only: the next kintar_execute drops the binding, and
 * the fetches after it succeed without writing that column's buffer (read it
 * with kintar_get_column, or bind it again). kintar_get_column_info tells
 * whether a column is bound (is_bound).
 *
 *   KINTAR_PASSWORD=... kintar_prepared_query HOST:PORT USER */
#include <kintar.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The bound result columns of one row. */
struct stock_row {
  int32_t id;
  int64_t id_length;
  int32_t id_null;
  char name[24];
  int64_t name_length;
  int32_t name_null;
};

static void print_error(kintar_connection* connection) {
  char message[512];
  int32_t code = kintar_error(connection, message, sizeof message);
  printf("    code %d: %s\n", (int)code, message);
}

static kintar_data_value column_value(kintar_data_type type, void* buffer, uint64_t size, int64_t* length,
                                      int32_t* is_null) {
  kintar_data_value value;
  memset(&value, 0, sizeof value);
  value.buffer = buffer;
  value.buffer_size = size;
  value.length = length;
  value.type = type;
  value.is_null = is_null;
  return value;
}

static int bind_columns(kintar_stmt* query, struct stock_row* row) {
  kintar_data_value id = column_value(A_VAL32, &row->id, sizeof row->id, &row->id_length, &row->id_null);
  kintar_data_value name = column_value(A_STRING, row->name, sizeof row->name, &row->name_length, &row->name_null);
  return kintar_bind_column(query, 0, &id) && kintar_bind_column(query, 1, &name);
}

static int is_bound(kintar_stmt* query, size_t column) {
  kintar_column_info info;
  memset(&info, 0, sizeof info);
  return kintar_get_column_info(query, column, &info) && info.is_bound;
}

/* Fetches to the end; prints the rows when asked. The number of rows. */
static int fetch_all(kintar_stmt* query, const struct stock_row* row, int print) {
  int rows = 0;
  while (kintar_fetch_next(query)) {
    if (print) printf("    %d %.*s\n", (int)row->id, (int)row->name_length, row->name);
    ++rows;
  }
  return rows;
}

/* Bound once after the prepare: every execute fills the same buffers. */
static int bound_before_the_first_execute(kintar_connection* connection) {
  static const int32_t starts[] = {2, 5};
  struct stock_row row;
  int32_t from = 0;
  int64_t from_length = sizeof from;
  kintar_bind_data parameter;
  size_t i;
  int ok;
  kintar_stmt* query = kintar_prepare(connection, "SELECT id, name FROM example_stock WHERE id >= ? ORDER BY id");
  if (query == NULL) return 0;
  memset(&row, 0, sizeof row);
  memset(&parameter, 0, sizeof parameter);
  parameter.direction = KINTAR_PARAM_IN;
  parameter.value = column_value(A_VAL32, &from, sizeof from, &from_length, NULL);
  ok = kintar_bind_param(query, 0, &parameter) && bind_columns(query, &row);
  printf("Running a prepared query twice through columns bound after the prepare\n");
  for (i = 0; ok && i < sizeof starts / sizeof starts[0]; ++i) {
    from = starts[i];
    printf("  > ids from %d\n", (int)from);
    ok = kintar_execute(query);
    if (ok) printf("    %d rows\n", fetch_all(query, &row, 1));
  }
  if (ok) printf("    the columns are still bound: %s\n", is_bound(query, 1) ? "yes" : "no");
  kintar_free_stmt(query);
  return ok;
}

/* Bound after an execute: the binding ends at the next execute. */
static int bound_after_an_execute(kintar_connection* connection) {
  struct stock_row row;
  int ok;
  kintar_stmt* query = kintar_prepare(connection, "SELECT id, name FROM example_stock ORDER BY id");
  if (query == NULL) return 0;
  memset(&row, 0, sizeof row);
  printf("A column bound after an execute\n");
  ok = kintar_execute(query) && bind_columns(query, &row);
  if (ok) printf("    bound after the first execute: %d rows\n", fetch_all(query, &row, 0));
  ok = ok && kintar_execute(query);
  if (ok) {
    /* The fetches would succeed and leave row.name as it was: check, then bind again. */
    printf("    after the next execute the name is bound: %s\n", is_bound(query, 1) ? "yes" : "no");
    ok = bind_columns(query, &row);
  }
  if (ok)
    printf("    bound again: %d rows, the last %.*s\n", fetch_all(query, &row, 0), (int)row.name_length, row.name);
  kintar_free_stmt(query);
  return ok;
}

int main(int argc, char** argv) {
  const char* password = getenv("KINTAR_PASSWORD");
  char connect_string[512];
  kintar_connection* connection;
  int ok;

  if (argc < 3 || password == NULL) {
    fprintf(stderr, "usage: KINTAR_PASSWORD=... %s HOST:PORT USER\n", argv[0]);
    return 2;
  }
  if (!kintar_init("kintar_prepared_query")) return 1;
  connection = kintar_new_connection();
  snprintf(connect_string, sizeof connect_string, "SERVERNODE=%s;UID=%s;PWD={%s};CONNECTTIMEOUT=10000", argv[1],
           argv[2], password);
  ok = kintar_connect(connection, connect_string);
  /* The table of an earlier run goes first; an error only means that there was none. */
  if (ok) (void)kintar_execute_immediate(connection, "DROP TABLE example_stock");
  ok = ok && kintar_execute_immediate(connection, "CREATE TABLE example_stock (id INTEGER, name NVARCHAR(20))") &&
       kintar_execute_immediate(connection,
                                "INSERT INTO example_stock VALUES (1, 'bolt'), (2, 'nut'), (3, 'washer'), "
                                "(4, 'hinge'), (5, 'spring'), (6, 'rivet')") &&
       bound_before_the_first_execute(connection) && bound_after_an_execute(connection);
  if (!ok) print_error(connection);
  kintar_free_connection(connection);
  kintar_fini();
  return ok ? 0 : 1;
}
