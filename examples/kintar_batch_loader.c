/* Loads rows in one batch and handles the rows that failed: kintar_execute
 * returns 0 when some rows of the batch failed, the rows that ran stay done,
 * and kintar_get_row_status tells which rows to look at.
 *
 *   KINTAR_PASSWORD=... kintar_batch_loader HOST:PORT USER */
#include <kintar.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ROWS 5

static void print_error(kintar_connection* connection) {
  char message[512];
  int32_t code = kintar_error(connection, message, sizeof message);
  printf("    code %d: %s\n", (int)code, message);
}

/* A batch binds arrays of ROWS entries: values (each element_size bytes),
 * lengths and NULL flags. */
static kintar_bind_data input_column(kintar_data_type type, void* values, uint64_t element_size, int64_t* lengths,
                                     int32_t* is_null) {
  kintar_bind_data data;
  memset(&data, 0, sizeof data);
  data.direction = KINTAR_PARAM_IN;
  data.value.buffer = values;
  data.value.buffer_size = element_size;
  data.value.length = lengths;
  data.value.type = type;
  data.value.is_null = is_null;
  return data;
}

/* The table of an earlier run goes first, so that the example runs again on
 * the same server; an error only means that there was none. Run the examples
 * where their table names are free for them. Always 1. */
static int drop_earlier_table(kintar_connection* connection, const char* drop) {
  (void)kintar_execute_immediate(connection, drop);
  return 1;
}

int main(int argc, char** argv) {
  const char* password = getenv("KINTAR_PASSWORD");
  /* Row 3 repeats the key of row 1: it fails, the others go in. */
  int32_t ids[ROWS] = {1, 2, 1, 4, 5};
  char names[ROWS][16] = {"anchor", "bracket", "clamp", "dowel", "eyelet"};
  int64_t id_lengths[ROWS], name_lengths[ROWS];
  int32_t not_null[ROWS] = {0, 0, 0, 0, 0};
  kintar_bind_data id, name;
  char connect_string[512];
  kintar_connection* connection;
  kintar_stmt* insert;
  const int32_t* status;
  int i, failed = 0, status_code = 1;

  if (argc < 3 || password == NULL) {
    fprintf(stderr, "usage: KINTAR_PASSWORD=... %s HOST:PORT USER\n", argv[0]);
    return 2;
  }
  if (!kintar_init("kintar_batch_loader")) return 1;
  connection = kintar_new_connection();
  snprintf(connect_string, sizeof connect_string, "SERVERNODE=%s;UID=%s;PWD={%s};CONNECTTIMEOUT=10000", argv[1],
           argv[2], password);
  if (!kintar_connect(connection, connect_string) || !drop_earlier_table(connection, "DROP TABLE loader_parts") ||
      !kintar_execute_immediate(connection, "CREATE TABLE loader_parts (id INTEGER PRIMARY KEY, name NVARCHAR(16))")) {
    print_error(connection);
    goto done;
  }

  insert = kintar_prepare(connection, "INSERT INTO loader_parts VALUES (?, ?)");
  if (insert == NULL) {
    print_error(connection);
    goto done;
  }
  for (i = 0; i < ROWS; ++i) {
    id_lengths[i] = sizeof ids[i];
    name_lengths[i] = (int64_t)strlen(names[i]);
  }
  id = input_column(A_VAL32, ids, sizeof ids[0], id_lengths, not_null);
  name = input_column(A_STRING, names, sizeof names[0], name_lengths, not_null);
  if (!kintar_set_batch_size(insert, ROWS) || !kintar_bind_param(insert, 0, &id) ||
      !kintar_bind_param(insert, 1, &name)) {
    print_error(connection);
    kintar_free_stmt(insert);
    goto done;
  }

  printf("Loading %d rows in one batch\n", ROWS);
  if (kintar_execute(insert)) {
    printf("    all rows loaded\n");
  } else {
    /* Read the error first: every later call on the connection clears it. */
    printf("    some rows failed, the first because of:\n");
    print_error(connection);
  }
  status = kintar_get_row_status(insert);
  printf("    %d rows affected\n", kintar_affected_rows(insert));
  for (i = 0; status != NULL && i < ROWS; ++i) {
    /* -2: failed or not executed; -3: done without a count; else rows changed. */
    if (status[i] == -2) {
      printf("    row %d (id %d, %s) failed: load it again once fixed\n", i + 1, (int)ids[i], names[i]);
      ++failed;
    }
  }
  printf("    %d of %d rows failed\n", failed, ROWS);
  kintar_free_stmt(insert);
  if (kintar_commit(connection)) status_code = 0;
done:
  kintar_free_connection(connection);
  kintar_fini();
  return status_code;
}
