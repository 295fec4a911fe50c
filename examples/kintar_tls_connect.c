/* Connects under TLS to a server whose certificate comes from the
 * application's own CA: ENCRYPT=TRUE puts the session under TLS, the CA's
 * certificate (a PEM file) is the trust store, and the server's certificate
 * must chain to it and name the host connected to.
 *
 *   KINTAR_PASSWORD=... kintar_tls_connect HOST:PORT USER CA.pem */
#include <kintar.h>

#include <stdio.h>
#include <stdlib.h>

static void print_error(kintar_connection* connection) {
  char message[1024];
  int32_t code = kintar_error(connection, message, sizeof message);
  printf("    code %d: %s\n", (int)code, message);
}

int main(int argc, char** argv) {
  const char* password = getenv("KINTAR_PASSWORD");
  char connect_string[1024];
  kintar_connection* connection;
  kintar_stmt* query;
  kintar_data_value value;
  int status = 1;

  if (argc < 4 || password == NULL) {
    fprintf(stderr, "usage: KINTAR_PASSWORD=... %s HOST:PORT USER CA.pem\n", argv[0]);
    return 2;
  }
  if (!kintar_init("kintar_tls_connect")) return 1;
  connection = kintar_new_connection();
  /* Only this CA is trusted: sslUseDefaultTrustStore=FALSE leaves out the system's CAs. */
  snprintf(connect_string, sizeof connect_string,
           "SERVERNODE=%s;UID=%s;PWD={%s};ENCRYPT=TRUE;sslTrustStore={%s};sslUseDefaultTrustStore=FALSE;"
           "CONNECTTIMEOUT=10000",
           argv[1], argv[2], password, argv[3]);
  printf("Connecting to %s under TLS, trusting %s\n", argv[1], argv[3]);
  if (!kintar_connect(connection, connect_string)) {
    print_error(connection);
  } else if ((query = kintar_execute_direct(connection, "SELECT CURRENT_USER FROM DUMMY")) == NULL) {
    print_error(connection);
  } else {
    if (kintar_fetch_next(query) && kintar_get_column(query, 0, &value)) {
      printf("    connected as %.*s over TLS\n", (int)*value.length, (const char*)value.buffer);
      status = 0;
    } else {
      print_error(connection);
    }
    kintar_free_stmt(query);
  }
  kintar_free_connection(connection);
  kintar_fini();
  return status;
}
