/* Writes a user-store entry and connects with it: the servers, the user and
 * the password go into the secure user store under a key name once, and
 * every later connect names only the key (KEY=NAME), so no password sits in
 * a connect string or a configuration file.
 *
 *   QDX_USE_STORE_PATH=DIR KINTAR_PASSWORD=... kintar_user_store HOST:PORT USER [KEYNAME]
 *
 * The store is the directory of QDX_USE_STORE_PATH (else ~/.qdx/ and the
 * node name); the password is kept encrypted in it, the rest as plain text. */
#include <kintar.h>
#include <kintar_store.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Writes one record of the entry; plaintext 0 stores the value encrypted. */
static int put_record(const char* keyname, const char* field, const char* value, unsigned char plaintext) {
  char key[128];
  int ok;
  ZSecVKStPutRecordAPI* put = QESA_ZSecVKStPutRecordAPIGet();
  if (put == NULL) return 0;
  snprintf(key, sizeof key, "QDX/%s/%s", keyname, field);
  put->key = key;
  put->data = value;
  put->plaintext = plaintext;
  QESA_ZSecVKStPutRecord(put);
  ok = put->processingInfo->resultCode == ZSEC_VKST_OK;
  if (!ok) fprintf(stderr, "%s: %s\n", key, put->processingInfo->message ? put->processingInfo->message : "failed");
  QESA_ZSecVKStPutRecordAPIRelease(put);
  return ok;
}

static int write_entry(const char* store, const char* keyname, const char* node, const char* user,
                       const char* password) {
  QESA_ZSecVKStSetConfiguration("QDX", store, store);
  return put_record(keyname, "DB_CON_ENV", node, 1) && put_record(keyname, "DB_USER", user, 1) &&
         put_record(keyname, "DB_PASSWORD", password, 0);
}

static void print_error(kintar_connection* connection) {
  char message[512];
  int32_t code = kintar_error(connection, message, sizeof message);
  printf("    failed: code %d: %s\n", (int)code, message);
}

int main(int argc, char** argv) {
  const char* store = getenv("QDX_USE_STORE_PATH");
  const char* password = getenv("KINTAR_PASSWORD");
  const char* keyname = argc > 3 ? argv[3] : "DEMO";
  char connect_string[128];
  kintar_connection* connection;
  kintar_stmt* stmt;
  kintar_data_value value;
  int status = 1;

  if (argc < 3 || store == NULL || password == NULL) {
    fprintf(stderr, "usage: QDX_USE_STORE_PATH=DIR KINTAR_PASSWORD=... %s HOST:PORT USER [KEYNAME]\n", argv[0]);
    return 2;
  }
  if (!kintar_init("kintar_user_store")) return 1;
  /* Store calls run while no connect of this process uses the store. */
  printf("Writing key %s into %s\n", keyname, store);
  if (!write_entry(store, keyname, argv[1], argv[2], password)) goto done;
  printf("    written\n");

  connection = kintar_new_connection();
  snprintf(connect_string, sizeof connect_string, "KEY=%s;CONNECTTIMEOUT=10000", keyname);
  printf("Connecting with %s\n", connect_string);
  if (!kintar_connect(connection, connect_string)) {
    print_error(connection);
  } else if ((stmt = kintar_execute_direct(connection, "SELECT CURRENT_USER FROM DUMMY")) == NULL) {
    print_error(connection);
  } else {
    if (kintar_fetch_next(stmt) && kintar_get_column(stmt, 0, &value)) {
      printf("    connected as %.*s\n", (int)*value.length, (const char*)value.buffer);
      status = 0;
    } else {
      print_error(connection);
    }
    kintar_free_stmt(stmt);
    kintar_disconnect(connection);
  }
  kintar_free_connection(connection);
done:
  kintar_fini();
  return status;
}
