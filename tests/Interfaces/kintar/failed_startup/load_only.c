/* Loads the library and nothing else: its static start-up runs before main. */
#include <stdio.h>

#include "kintar.h"

int main(void) {
  int (*init)(const char*) = kintar_init;
  printf("main reached (%d)\n", init != NULL);
  return 0;
}
