/* A first session with the kintar call interface: connect, create a table,
 * insert rows, read them back through bound columns, show how a failed
 * statement reports itself, commit and disconnect.
 *
 *   kintar_demo [HOST:PORT [USER]]
 *
 * The server node and the user can also come from KINTAR_SERVERNODE and
 * KINTAR_USER; the password only from KINTAR_PASSWORD (never the command line,
 * where every user of the machine can read it).
 *
 * Build against an installed library:
 *   cc -std=c99 -Wall kintar_demo.c $(pkg-config --cflags --libs kintar) \
 *     -Wl,-rpath,$(pkg-config --variable=libdir kintar) -o kintar_demo
 * or with CMake (find_package(kintar)), see CMakeLists.txt next to this file. */
#include <kintar.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_COLUMNS 8
#define MAX_ROWS 32
#define MAX_VALUE 64

/* Prints the error state of the last call on the connection. */
static void print_error(kintar_connection* connection) {
  char message[512];
  char sqlstate[6];
  int32_t code = kintar_error(connection, message, sizeof message);
  kintar_sqlstate(connection, sqlstate, sizeof sqlstate);
  printf("    failed: code %d, SQLSTATE %s\n", (int)code, sqlstate);
  printf("    %s\n", message);
}

static void on_warning(kintar_stmt* stmt, const char* message, int32_t code, const char* sqlstate, void* user_data) {
  (void)stmt;
  (void)user_data;
  printf("    warning: code %d, SQLSTATE %s: %s\n", (int)code, sqlstate, message);
}

/* Appends KEY=value; to the connect string. The value goes in braces (or
 * quotes) so that a ";" in a password cannot end it early. */
static int append_attribute(char* out, size_t size, const char* key, const char* value) {
  const char* open = "{";
  const char* close = "}";
  size_t used = strlen(out);
  int written;
  if (strchr(value, '}') != NULL) {
    if (strchr(value, '"') == NULL) {
      open = close = "\"";
    } else if (strchr(value, '\'') == NULL) {
      open = close = "'";
    } else {
      fprintf(stderr, "%s contains both quote characters and a closing brace\n", key);
      return 0;
    }
  }
  written = snprintf(out + used, size - used, "%s=%s%s%s;", key, open, value, close);
  if (written < 0 || (size_t)written >= size - used) {
    fprintf(stderr, "%s is too long\n", key);
    return 0;
  }
  return 1;
}

/* Overwrites a buffer that held a password; the volatile pointer keeps the
 * compiler from dropping the stores of a buffer that dies right after. */
static void wipe(char* buffer, size_t size) {
  volatile char* p = buffer;
  while (size-- > 0) *p++ = 0;
}

static int connect_to_server(kintar_connection* connection, const char* node, const char* user, const char* password) {
  char connect_string[1024] = "";
  int connected = 0;
  /* Bounds on every wait (milliseconds; 0 or absent means none): without
   * COMMUNICATIONTIMEOUT a server that stops answering holds a call until
   * kintar_abort or kintar_cancel from another thread. PACKETSIZELIMIT bounds
   * the size of a reply (bytes). */
  if (append_attribute(connect_string, sizeof connect_string, "SERVERNODE", node) &&
      append_attribute(connect_string, sizeof connect_string, "UID", user) &&
      append_attribute(connect_string, sizeof connect_string, "PWD", password) &&
      append_attribute(connect_string, sizeof connect_string, "CONNECTTIMEOUT", "10000") &&
      append_attribute(connect_string, sizeof connect_string, "NODECONNECTTIMEOUT", "5000") &&
      append_attribute(connect_string, sizeof connect_string, "COMMUNICATIONTIMEOUT", "60000") &&
      append_attribute(connect_string, sizeof connect_string, "PACKETSIZELIMIT", "104857600")) {
    connected = kintar_connect(connection, connect_string);
  }
  wipe(connect_string, sizeof connect_string);
  return connected;
}

/* Runs one statement that returns no rows and reports its row count. */
static int run(kintar_connection* connection, const char* sql) {
  kintar_stmt* stmt;
  int rows;
  printf("  > %s\n", sql);
  stmt = kintar_execute_direct(connection, sql);
  if (stmt == NULL) {
    print_error(connection);
    return 0;
  }
  rows = kintar_affected_rows(stmt);
  printf("    ok, %d row%s affected\n", rows, rows == 1 ? "" : "s");
  kintar_free_stmt(stmt);
  return 1;
}

/* Prepares one INSERT and runs it once for a batch of rows: every row of the
 * bound arrays goes to the server in one kintar_execute, and the row status
 * array tells each row's outcome. */
static int insert_batch(kintar_connection* connection) {
  enum { ROWS = 3 };
  int32_t weight[ROWS] = {12, 7, 30};
  int64_t length[ROWS] = {4, 4, 4};
  int32_t is_null[ROWS] = {0, 0, 0};
  kintar_bind_data binding;
  const int32_t* status;
  kintar_stmt* stmt;
  int r;
  const char* sql = "INSERT INTO demo_weights VALUES (?)";
  printf("  > %s  (prepared once, %d rows in one batch)\n", sql, ROWS);
  stmt = kintar_prepare(connection, sql);
  if (stmt == NULL) {
    print_error(connection);
    return 0;
  }
  memset(&binding, 0, sizeof binding);
  binding.direction = KINTAR_PARAM_IN;
  binding.value.buffer = weight;
  binding.value.buffer_size = sizeof weight[0];
  binding.value.length = length;
  binding.value.is_null = is_null;
  binding.value.type = A_VAL32;
  if (!kintar_set_batch_size(stmt, ROWS) || !kintar_bind_param(stmt, 0, &binding) || !kintar_execute(stmt)) {
    print_error(connection);
    kintar_free_stmt(stmt);
    return 0;
  }
  status = kintar_get_row_status(stmt);
  printf("    ok, %d rows affected; row statuses:", kintar_affected_rows(stmt));
  for (r = 0; r < ROWS && status != NULL; ++r) printf(" %d", (int)status[r]);
  printf("\n");
  kintar_free_stmt(stmt);
  return 1;
}

static void print_rule(const int* widths, int columns) {
  int i, j;
  printf("    ");
  for (i = 0; i < columns; ++i) {
    putchar('+');
    for (j = 0; j < widths[i] + 2; ++j) putchar('-');
  }
  printf("+\n");
}

/* Runs a query and prints its rows as a table. Every column is bound to a
 * buffer of its own: integers as 64-bit numbers, the rest as text in the
 * connection's charset (UTF-8). */
static int print_query(kintar_connection* connection, const char* sql) {
  kintar_stmt* stmt;
  kintar_column_info info[MAX_COLUMNS];
  kintar_data_value bound[MAX_COLUMNS];
  char text[MAX_COLUMNS][MAX_VALUE];
  int64_t number[MAX_COLUMNS];
  int64_t length[MAX_COLUMNS];
  int32_t is_null[MAX_COLUMNS];
  static char cells[MAX_ROWS][MAX_COLUMNS][MAX_VALUE];
  int widths[MAX_COLUMNS];
  int columns, i, rows = 0, more = 0;

  printf("  > %s\n", sql);
  stmt = kintar_execute_direct(connection, sql);
  if (stmt == NULL) {
    print_error(connection);
    return 0;
  }
  columns = kintar_num_cols(stmt);
  if (columns < 1 || columns > MAX_COLUMNS) {
    printf("    unexpected column count %d\n", columns);
    kintar_free_stmt(stmt);
    return 0;
  }
  for (i = 0; i < columns; ++i) {
    int is_integer;
    if (!kintar_get_column_info(stmt, i, &info[i])) {
      print_error(connection);
      kintar_free_stmt(stmt);
      return 0;
    }
    is_integer = info[i].type >= A_VAL64 && info[i].type <= A_UVAL8;
    memset(&bound[i], 0, sizeof bound[i]);
    bound[i].type = is_integer ? A_VAL64 : A_STRING;
    bound[i].buffer = is_integer ? (void*)&number[i] : (void*)text[i];
    bound[i].buffer_size = is_integer ? sizeof number[i] : sizeof text[i];
    bound[i].length = &length[i];
    bound[i].is_null = &is_null[i];
    if (!kintar_bind_column(stmt, i, &bound[i])) {
      print_error(connection);
      kintar_free_stmt(stmt);
      return 0;
    }
    widths[i] = (int)strlen(info[i].name);
  }

  /* Rows are kept as text first, so that each column gets the width it needs. */
  while (kintar_fetch_next(stmt)) {
    if (rows == MAX_ROWS) {
      more = 1;
      continue;
    }
    for (i = 0; i < columns; ++i) {
      char* cell = cells[rows][i];
      int width;
      if (is_null[i])
        snprintf(cell, MAX_VALUE, "NULL");
      else if (bound[i].type == A_VAL64)
        snprintf(cell, MAX_VALUE, "%lld", (long long)number[i]);
      else
        snprintf(cell, MAX_VALUE, "%s", text[i]);
      width = (int)strlen(cell);
      if (width > widths[i]) widths[i] = width;
    }
    ++rows;
  }
  /* The loop ends with code 100 ("No more result.", SQLSTATE 02000) after the last row. */
  if (kintar_error(connection, NULL, 0) != 100) {
    print_error(connection);
    kintar_free_stmt(stmt);
    return 0;
  }

  print_rule(widths, columns);
  printf("    ");
  for (i = 0; i < columns; ++i) printf("| %-*s ", widths[i], info[i].name);
  printf("|\n");
  print_rule(widths, columns);
  for (int row = 0; row < rows; ++row) {
    printf("    ");
    for (i = 0; i < columns; ++i) {
      int right = bound[i].type == A_VAL64;
      printf(right ? "| %*s " : "| %-*s ", widths[i], cells[row][i]);
    }
    printf("|\n");
  }
  print_rule(widths, columns);
  printf("    %d row%s%s\n", rows, rows == 1 ? "" : "s", more ? " shown, more not" : "");
  kintar_free_stmt(stmt);
  return 1;
}

static const char* setting(int argc, char** argv, int index, const char* variable) {
  if (argc > index) return argv[index];
  return getenv(variable);
}

int main(int argc, char** argv) {
  const char* node = setting(argc, argv, 1, "KINTAR_SERVERNODE");
  const char* user = setting(argc, argv, 2, "KINTAR_USER");
  const char* password = getenv("KINTAR_PASSWORD");
  kintar_connection* connection;
  int ok = 1;

  if (argc > 3 || node == NULL || user == NULL || password == NULL) {
    fprintf(stderr,
            "usage: %s [HOST:PORT [USER]]\n"
            "  server node and user from the arguments or KINTAR_SERVERNODE and KINTAR_USER,\n"
            "  the password from KINTAR_PASSWORD\n",
            argv[0]);
    return 2;
  }
  if (!kintar_init("demo")) {
    fprintf(stderr, "kintar_init failed\n");
    return 1;
  }
  printf("%s\n\n", kintar_get_library_version());

  connection = kintar_new_connection();
  if (connection == NULL) {
    fprintf(stderr, "kintar_new_connection failed\n");
    kintar_fini();
    return 1;
  }
  kintar_register_warning_callback(connection, on_warning, NULL);

  printf("Connecting to %s as %s\n", node, user);
  if (!connect_to_server(connection, node, user, password)) {
    print_error(connection);
    kintar_free_connection(connection);
    kintar_fini();
    return 1;
  }
  printf("    connected\n\n");

  /* The tables of an earlier run go first, so that the demo runs again on the
   * same server; an error only means that there was none. Run it where the
   * names demo_parts and demo_weights are free for it. */
  (void)kintar_execute_immediate(connection, "DROP TABLE demo_weights");
  (void)kintar_execute_immediate(connection, "DROP TABLE demo_parts");

  /* Autocommit is off: the rows below become visible to others at the commit. */
  printf("Creating a table and inserting rows\n");
  ok = run(connection,
           "CREATE TABLE demo_parts (id INTEGER PRIMARY KEY, name NVARCHAR(30) NOT NULL, "
           "price DECIMAL(8,2))") &&
       run(connection, "INSERT INTO demo_parts VALUES (1, 'bolt M6', 0.35)") &&
       run(connection, "INSERT INTO demo_parts VALUES (2, 'washer', 0.05)") &&
       run(connection, "INSERT INTO demo_parts VALUES (3, 'hinge, brass', 4.90)") &&
       run(connection, "INSERT INTO demo_parts VALUES (4, 'spare key', NULL)");

  if (ok) {
    printf("\nReading them back through bound columns\n");
    ok = print_query(connection, "SELECT id, name, price FROM demo_parts ORDER BY id");
  }

  if (ok) {
    printf("\nA prepared INSERT run for a batch of rows\n");
    ok = run(connection, "CREATE TABLE demo_weights (weight INTEGER)") && insert_batch(connection);
  }

  if (ok) {
    printf("\nA statement that fails: id 2 is taken\n");
    if (run(connection, "INSERT INTO demo_parts VALUES (2, 'nut M6', 0.10)")) {
      printf("    the duplicate key was accepted\n");
      ok = 0;
    }
  }

  if (ok) {
    printf("\nCommitting\n");
    ok = kintar_commit(connection);
    if (ok)
      printf("    committed\n");
    else
      print_error(connection);
  }

  printf("\nDisconnecting\n");
  if (kintar_disconnect(connection)) {
    printf("    disconnected\n");
  } else {
    print_error(connection);
    ok = 0;
  }
  kintar_free_connection(connection);
  kintar_fini();
  return ok ? 0 : 1;
}
