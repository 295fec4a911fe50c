/* Reads a large object in pieces: kintar_get_data hands out the value of a
 * LOB column a buffer at a time, each piece starting where the last ended,
 * so a value of any size passes through a small buffer.
 *
 *   KINTAR_PASSWORD=... kintar_lob_pieces HOST:PORT USER */
#include <kintar.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define VALUE_SIZE 100000
#define PIECE_SIZE 4096

static void print_error(kintar_connection* connection) {
  char message[512];
  int32_t code = kintar_error(connection, message, sizeof message);
  printf("    code %d: %s\n", (int)code, message);
}

/* Inserts one CLOB of VALUE_SIZE characters from a bound buffer. */
static int insert_document(kintar_connection* connection, const char* text) {
  int64_t length = VALUE_SIZE;
  kintar_bind_data value;
  int ok;
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO lob_documents VALUES (1, ?)");
  if (insert == NULL) return 0;
  memset(&value, 0, sizeof value);
  value.direction = KINTAR_PARAM_IN;
  value.value.buffer = (void*)text;
  value.value.buffer_size = VALUE_SIZE;
  value.value.length = &length;
  value.value.type = A_STRING;
  ok = kintar_bind_param(insert, 0, &value) && kintar_execute(insert);
  kintar_free_stmt(insert);
  return ok;
}

/* Reads the document back piece by piece; the number of bytes that match, or -1. */
static long read_in_pieces(kintar_connection* connection, const char* expected) {
  char piece[PIECE_SIZE + 1]; /* room for the zero after a text piece */
  kintar_data_info info;
  size_t offset = 0;
  int pieces = 0;
  long matching = -1;
  kintar_stmt* query = kintar_execute_direct(connection, "SELECT body FROM lob_documents WHERE id = 1");
  if (query == NULL) return -1;
  if (kintar_fetch_next(query) && kintar_get_data_info(query, 0, &info)) {
    printf("    the value holds %lu bytes\n", (unsigned long)info.data_size);
    matching = 0;
    while (offset < info.data_size) {
      int n = kintar_get_data(query, 0, offset, piece, sizeof piece);
      if (n <= 0) {
        matching = -1;
        break;
      }
      if (memcmp(piece, expected + offset, (size_t)n) == 0) matching += n;
      offset += (size_t)n;
      ++pieces;
    }
    printf("    read in %d pieces\n", pieces);
  }
  kintar_free_stmt(query);
  return matching;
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
  char connect_string[512];
  char* text;
  kintar_connection* connection;
  long matching;
  int i, status = 1;

  if (argc < 3 || password == NULL) {
    fprintf(stderr, "usage: KINTAR_PASSWORD=... %s HOST:PORT USER\n", argv[0]);
    return 2;
  }
  text = malloc(VALUE_SIZE);
  if (text == NULL || !kintar_init("kintar_lob_pieces")) return 1;
  for (i = 0; i < VALUE_SIZE; ++i) text[i] = (char)('a' + i % 26);
  connection = kintar_new_connection();
  snprintf(connect_string, sizeof connect_string, "SERVERNODE=%s;UID=%s;PWD={%s};CONNECTTIMEOUT=10000", argv[1],
           argv[2], password);
  printf("Storing a document of %d characters\n", VALUE_SIZE);
  if (!kintar_connect(connection, connect_string) || !drop_earlier_table(connection, "DROP TABLE lob_documents") ||
      !kintar_execute_immediate(connection, "CREATE TABLE lob_documents (id INTEGER, body CLOB)") ||
      !insert_document(connection, text)) {
    print_error(connection);
  } else {
    printf("Reading it back in pieces of %d bytes\n", PIECE_SIZE);
    matching = read_in_pieces(connection, text);
    if (matching < 0) {
      print_error(connection);
    } else {
      printf("    %ld bytes match\n", matching);
      if (matching == VALUE_SIZE) status = 0;
    }
  }
  kintar_free_connection(connection);
  kintar_fini();
  free(text);
  return status;
}
