/* Calls database procedures with output parameters: an OUT parameter is
 * bound to a buffer the call fills, an INOUT parameter goes in and comes back
 * in the same buffer.
 *
 *   KINTAR_PASSWORD=... kintar_out_params HOST:PORT USER
 *
 * The procedures are the test server's: QESA_ADD(IN a, IN b, OUT sum) and
 * QESA_TEXT_LENGTH(INOUT text, OUT length). */
#include <kintar.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_error(kintar_connection* connection) {
  char message[512];
  int32_t code = kintar_error(connection, message, sizeof message);
  printf("    code %d: %s\n", (int)code, message);
}

static kintar_bind_data parameter(int32_t direction, kintar_data_type type, void* buffer, uint64_t size,
                                  int64_t* length, int32_t* is_null) {
  kintar_bind_data data;
  memset(&data, 0, sizeof data);
  data.direction = direction;
  data.value.buffer = buffer;
  data.value.buffer_size = size;
  data.value.length = length;
  data.value.type = type;
  data.value.is_null = is_null;
  return data;
}

static int add(kintar_connection* connection) {
  int64_t a = 40, b = 2, sum = 0, eight = 8, sum_length = 0;
  int32_t sum_null = 0;
  kintar_bind_data in_a = parameter(KINTAR_PARAM_IN, A_VAL64, &a, 8, &eight, NULL);
  kintar_bind_data in_b = parameter(KINTAR_PARAM_IN, A_VAL64, &b, 8, &eight, NULL);
  kintar_bind_data out_sum = parameter(KINTAR_PARAM_OUT, A_VAL64, &sum, 8, &sum_length, &sum_null);
  int ok;
  kintar_stmt* call = kintar_prepare(connection, "CALL QESA_ADD(?, ?, ?)");
  if (call == NULL) return 0;
  ok = kintar_bind_param(call, 0, &in_a) && kintar_bind_param(call, 1, &in_b) && kintar_bind_param(call, 2, &out_sum) &&
       kintar_execute(call);
  if (ok) printf("    %ld + %ld = %ld\n", (long)a, (long)b, sum_null ? -1L : (long)sum);
  kintar_free_stmt(call);
  return ok;
}

static int text_length(kintar_connection* connection) {
  char text[64] = "twelve chars";
  int64_t text_length = (int64_t)strlen(text), count_length = 0;
  int32_t count = 0, count_null = 0, text_null = 0;
  kintar_bind_data inout_text = parameter(KINTAR_PARAM_INOUT, A_STRING, text, sizeof text, &text_length, &text_null);
  kintar_bind_data out_count = parameter(KINTAR_PARAM_OUT, A_VAL32, &count, 4, &count_length, &count_null);
  int ok;
  kintar_stmt* call = kintar_prepare(connection, "CALL QESA_TEXT_LENGTH(?, ?)");
  if (call == NULL) return 0;
  ok = kintar_bind_param(call, 0, &inout_text) && kintar_bind_param(call, 1, &out_count) && kintar_execute(call);
  /* A string output is terminated when the buffer has room; its length says how long it is. */
  if (ok) printf("    '%.*s' has %d characters\n", (int)text_length, text, (int)count);
  kintar_free_stmt(call);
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
  if (!kintar_init("kintar_out_params")) return 1;
  connection = kintar_new_connection();
  snprintf(connect_string, sizeof connect_string, "SERVERNODE=%s;UID=%s;PWD={%s};CONNECTTIMEOUT=10000", argv[1],
           argv[2], password);
  printf("Calling procedures with output parameters\n");
  ok = kintar_connect(connection, connect_string) && add(connection) && text_length(connection);
  if (!ok) print_error(connection);
  kintar_free_connection(connection);
  kintar_fini();
  return ok ? 0 : 1;
}
