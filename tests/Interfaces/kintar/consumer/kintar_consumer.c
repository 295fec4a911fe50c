/* A C program built against the installed header and library: it checks the
 * record layouts as a C compiler sees them and the life cycle and versions. */
#include <kintar.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "consumer_check.h"

/* Compares record sizes and field offsets with fixed numbers, then asks for the versions before,
   during and after the initialised state. A failed CHECK only adds to the shared count, so one run
   reports every mismatch, and main turns the count into the exit status. */
static void check_layouts(void) {
  CHECK(sizeof(kintar_data_value) == 48);
  CHECK(offsetof(kintar_data_value, buffer_size) == 8);
  CHECK(offsetof(kintar_data_value, length) == 16);
  CHECK(offsetof(kintar_data_value, type) == 24);
  CHECK(offsetof(kintar_data_value, is_null) == 32);
  CHECK(offsetof(kintar_data_value, is_address) == 40);
  CHECK(sizeof(kintar_bind_data) == 64);
  CHECK(offsetof(kintar_bind_data, value) == 8);
  CHECK(offsetof(kintar_bind_data, name) == 56);
  CHECK(sizeof(kintar_bind_param_info) == 128);
  CHECK(offsetof(kintar_bind_param_info, input_value) == 16);
  /* The two values lie back to back: 16 + 48 = 64, and 64 + 48 = 112, where native_type starts. A
     change in the size of kintar_data_value therefore moves everything behind it. */
  CHECK(offsetof(kintar_bind_param_info, output_value) == 64);
  CHECK(offsetof(kintar_bind_param_info, native_type) == 112);
  CHECK(offsetof(kintar_bind_param_info, precision) == 116);
  CHECK(offsetof(kintar_bind_param_info, scale) == 118);
  CHECK(offsetof(kintar_bind_param_info, max_size) == 120);
  CHECK(sizeof(kintar_column_info) == 120);
  CHECK(offsetof(kintar_column_info, type) == 16);
  CHECK(offsetof(kintar_column_info, precision) == 24);
  CHECK(offsetof(kintar_column_info, max_size) == 32);
  CHECK(offsetof(kintar_column_info, nullable) == 40);
  CHECK(offsetof(kintar_column_info, table_name) == 48);
  CHECK(offsetof(kintar_column_info, is_bound) == 64);
  CHECK(offsetof(kintar_column_info, binding) == 72);
  CHECK(sizeof(kintar_data_info) == 16);
  CHECK(offsetof(kintar_data_info, data_size) == 8);
  CHECK(sizeof(kintar_data_type) == 4);
  CHECK(sizeof(kintar_native_type) == 4);
}

static void check_life_cycle(void) {
  char version[64];
  const char* library = kintar_get_library_version();
  CHECK(library != NULL && strcmp(library, "libVELQORQDX 2.7.26.1615432668") == 0);
  /* Refused before kintar_init, while the library version above is already available. */
  CHECK(kintar_client_version(version, sizeof version) == 0);

  CHECK(kintar_init("consumer") == 1);
  /* Overwritten with x so that the comparison passes only if the call writes the whole text and
     its terminator. */
  memset(version, 'x', sizeof version);
  CHECK(kintar_client_version(version, sizeof version) == 1);
  CHECK(strcmp(version, "libkintarQDX 2.07.026.1615432668") == 0);
  kintar_fini();
  /* The buffer still holds the earlier text, so only the return value tells that the call was
     refused. */
  CHECK(kintar_client_version(version, sizeof version) == 0);
}

int main(void) {
  check_layouts();
  check_life_cycle();
  if (failures == 0) printf("kintar consumer: %s\n", kintar_get_library_version());
  return failures == 0 ? 0 : 1;
}
