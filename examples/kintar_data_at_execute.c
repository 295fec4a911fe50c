/* Sends a value at execute: a parameter bound without a buffer, with only
 * its length, is handed over after kintar_execute in pieces of the
 * application's choosing, as a file or a stream delivers them; the execute
 * completes with the last byte.
 *
 *   KINTAR_PASSWORD=... kintar_data_at_execute HOST:PORT USER */
#include <kintar.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_error(kintar_connection* connection) {
  char message[512];
  int32_t code = kintar_error(connection, message, sizeof message);
  printf("    code %d: %s\n", (int)code, message);
}

static void on_warning(kintar_stmt* stmt, const char* message, int32_t code, const char* sqlstate, void* user_data) {
  (void)stmt;
  (void)sqlstate;
  (void)code;
  (void)user_data;
  printf("    the execute waits for data: %s\n", message);
}

/* The table of an earlier run goes first, so that the example runs again on
 * the same server; an error only means that there was none. Run the examples
 * where their table names are free for them. Always 1. */
static int drop_earlier_table(kintar_connection* connection, const char* drop) {
  (void)kintar_execute_immediate(connection, drop);
  return 1;
}

int main(int argc, char** argv) {
  /* The pieces of the note, as they might come from a file. */
  static const char* const pieces[] = {"Deliver to gate 4, ", "ring twice, ", "leave with the porter."};
  const char* password = getenv("KINTAR_PASSWORD");
  char connect_string[512];
  int64_t id_length = 4, note_length = 0;
  int32_t id = 1;
  kintar_bind_data id_param, note_param;
  kintar_connection* connection;
  kintar_stmt* insert = NULL;
  size_t i;
  int ok = 0;

  if (argc < 3 || password == NULL) {
    fprintf(stderr, "usage: KINTAR_PASSWORD=... %s HOST:PORT USER\n", argv[0]);
    return 2;
  }
  for (i = 0; i < sizeof pieces / sizeof pieces[0]; ++i) note_length += (int64_t)strlen(pieces[i]);
  if (!kintar_init("kintar_data_at_execute")) return 1;
  connection = kintar_new_connection();
  kintar_register_warning_callback(connection, on_warning, NULL);
  snprintf(connect_string, sizeof connect_string, "SERVERNODE=%s;UID=%s;PWD={%s};CONNECTTIMEOUT=10000", argv[1],
           argv[2], password);
  if (!kintar_connect(connection, connect_string) || !drop_earlier_table(connection, "DROP TABLE dae_notes") ||
      !kintar_execute_immediate(connection, "CREATE TABLE dae_notes (id INTEGER, note NVARCHAR(200))") ||
      (insert = kintar_prepare(connection, "INSERT INTO dae_notes VALUES (?, ?)")) == NULL) {
    print_error(connection);
    goto done;
  }
  memset(&id_param, 0, sizeof id_param);
  id_param.direction = KINTAR_PARAM_IN;
  id_param.value.buffer = &id;
  id_param.value.buffer_size = sizeof id;
  id_param.value.length = &id_length;
  id_param.value.type = A_VAL32;
  /* No buffer, only the length: the value comes at execute. */
  memset(&note_param, 0, sizeof note_param);
  note_param.direction = KINTAR_PARAM_IN;
  note_param.value.length = &note_length;
  note_param.value.type = A_STRING;

  printf("Inserting a note of %ld bytes sent at execute\n", (long)note_length);
  if (kintar_bind_param(insert, 0, &id_param) && kintar_bind_param(insert, 1, &note_param) && kintar_execute(insert)) {
    ok = 1;
    for (i = 0; ok && i < sizeof pieces / sizeof pieces[0]; ++i) {
      printf("    sending '%s'\n", pieces[i]);
      ok = kintar_send_param_data(insert, 1, pieces[i], strlen(pieces[i]));
    }
  }
  if (ok) {
    printf("    %d row inserted\n", kintar_affected_rows(insert));
    ok = kintar_commit(connection);
  }
  if (!ok) print_error(connection);
  kintar_free_stmt(insert);
done:
  kintar_free_connection(connection);
  kintar_fini();
  return ok ? 0 : 1;
}
