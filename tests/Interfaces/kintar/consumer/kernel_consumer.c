/* A C program built against the installed kintar_kernel.h and libkintar.so:
 * it switches the kernel trace on from outside and reads the random
 * generator's lines from the trace file, and it defines a function of a name
 * the library exports, which the library's own calls must not reach. */
#define _POSIX_C_SOURCE 200809L

#include <kintar_kernel.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "consumer_check.h"

/* The program's own haInit: haHashAll inside the library must keep its own. */
int haInit(HA_CONTEXT* context, uint32_t algorithm) {
  (void)context;
  (void)algorithm;
  return 4;
}

static int lines_with(const char* path, const char* text) {
  char line[1024];
  int count = 0;
  FILE* file = fopen(path, "r");
  if (file == NULL) return -1;
  while (fgets(line, sizeof line, file) != NULL)
    if (strstr(line, text) != NULL) ++count;
  fclose(file);
  return count;
}

static void check_trace_switched_from_outside(void) {
  char dir[] = "/tmp/kintar_kernel_XXXXXX";
  char path[64];
  unsigned char bytes[16];
  FILE* trace;
  if (mkdtemp(dir) == NULL) {
    CHECK(!"mkdtemp");
    return;
  }
  snprintf(path, sizeof path, "%s/kernel.trc", dir);

  trace = CTrcInit(path, 1, 0);
  CHECK(trace != NULL);
  CHECK(ct_level == 0);
  Rng_SetTracefile(trace);
  CHECK(Rng_PseudoRandom(bytes, sizeof bytes) == 1); /* not initialised; at level 0 nothing is written */

  CHECK(CTrcSwitch(NULL, 1, 2, NULL, NULL) == 0);
  CHECK(ct_level == 2);
  CHECK(Rng_PseudoRandom(bytes, sizeof bytes) == 1);
  Rng_SetTracefile(NULL);
  CTrcFileClose(trace);

  CHECK(lines_with(path, "trc file: \"kernel.trc\", trc level: 0") == 1);
  CHECK(lines_with(path, "*  ACTIVE TRACE LEVEL           2") == 1);
  CHECK(lines_with(path, "*** ERROR => Rng_PseudoRandom() The Pseudo-RNG was not initialized.") == 1);
  unlink(path);
  rmdir(dir);
}

static void check_own_calls_stay_inside(void) {
  HA_CONTEXT context;
  CHECK(haInit(&context, HA_SHA256) == 4);
  CHECK(haHashAll(&context, "abc", 3, HA_SHA256, 1, 0) == 0);
  CHECK(strcmp(context.hexDigest, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD") == 0);
}

int main(void) {
  check_trace_switched_from_outside();
  check_own_calls_stay_inside();
  if (failures == 0) printf("kernel consumer: ok\n");
  return failures == 0 ? 0 : 1;
}
