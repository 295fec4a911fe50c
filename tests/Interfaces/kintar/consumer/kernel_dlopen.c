/* Loads the installed libkintar.so with dlopen, without its headers, and
 * calls one function of each family of the kernel runtime and of the secure
 * store module by its exported name; internal names must not be found.
 * Usage: kernel_dlopen <path of libkintar.so> <empty scratch directory> */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Each probe resolves a name through the shared handle into a local pointer whose type is written
   out by hand, calls it and compares the outcome with a known answer, returning non-zero for
   success. With no library header included, the compiler cannot check those types, so a changed
   signature has to be followed here by hand. main sets both file-level variables before the first
   probe runs, then goes through the whole table, so one failed family does not hide the next. */
static void* library;
static const char* scratch;

/* Stores the address of an exported name into a function or data pointer;
 * 0 and a report when the library does not export it. */
static int lookup(void* pointer, size_t size, const char* name) {
  void* address = dlsym(library, name);
  if (address == NULL) fprintf(stderr, "not exported: %s\n", name);
  /* Copied as bytes because ISO C defines no conversion from an object pointer to a function
     pointer. The size must be that of one pointer, or the copy would read past address. A missing
     name stores null, which is what the probes test. */
  memcpy(pointer, &address, size);
  return address != NULL;
}

/* Takes the pointer variable itself: the macro adds the address and the size. */
#define LOOKUP(pointer, name) lookup(&(pointer), sizeof(pointer), name)

static int store_module(void) {
  typedef void (*configure_t)(const char*, const char*, const char*);
  typedef _Bool (*exists_t)(void);
  char key[256];
  FILE* file;
  configure_t configure = NULL;
  LOOKUP(configure, "QESA_ZSecVKStSetConfiguration");
  exists_t exists = NULL;
  LOOKUP(exists, "zsecvkst_isKeyFileExists");
  if (configure == NULL || exists == NULL) return 0;
  configure("QDX", scratch, scratch);
  /* The directory must hold no key file yet; only then does the second answer show that the result
     follows the file. */
  if (exists() != 0) return 0;
  snprintf(key, sizeof key, "%s/VKST_QDX.KEY", scratch);
  file = fopen(key, "w");
  if (file == NULL) return 0;
  fclose(file);
  /* The file is removed only after it was found, so a probe that fails here leaves it behind, and
     the next run over the same directory stops at the first exists(). */
  return exists() != 0 && remove(key) == 0;
}

static int cipher(void) {
  typedef int (*length_t)(int, int*);
  int length = 0;
  length_t f = NULL;
  LOOKUP(f, "zseceb64l_encbase64_length");
  /* Three bytes fill one Base64 group, so the length is 4, with no terminator counted. */
  return f != NULL && f(3, &length) == 0 && length == 4;
}

static int hashes(void) {
  typedef int (*blob_t)(const void*, int32_t, char*, int32_t);
  char hex[8] = {0};
  blob_t f = NULL;
  LOOKUP(f, "haHexEncodeBlob");
  /* Two bytes give four digits, and the leading zero of 01 must be kept. The zeroed buffer ends
     the text for strcmp whether or not the call writes a terminator. */
  return f != NULL && f("\x01\xAB", 2, hex, 0) == 4 && strcmp(hex, "01AB") == 0;
}

static int pbkdf2(void) {
  typedef int (*pbkdf2_t)(uint32_t, const void*, int32_t, const void*, int32_t, uint32_t, uint32_t, void*);
  static const unsigned char expected[20] = {0x0c, 0x60, 0xc8, 0x0f, 0x96, 0x1f, 0x0e, 0x71, 0xf3, 0xa9,
                                             0xb5, 0x24, 0xaf, 0x60, 0x12, 0x06, 0x2f, 0xe0, 0x37, 0xa6};
  unsigned char key[20];
  pbkdf2_t f = NULL;
  LOOKUP(f, "haPBKDF2");
  /* The lengths 8 and 4 leave out the terminators of the two texts; 20 is the size of key, which
     is compared only after a return of 0. */
  return f != NULL && f(0xA502, "password", 8, "salt", 4, 1, 20, key) == 0 && memcmp(key, expected, 20) == 0;
}

static int codecs(void) {
  typedef int (*encode_t)(const void*, uint64_t, int32_t, uint64_t, const char*, char*, uint64_t, uint64_t*);
  char out[16] = {0};
  uint64_t length = 0;
  encode_t f = NULL;
  LOOKUP(f, "haEncBase64SB");
  /* Six bytes are two groups of three, hence 8 characters and no padding. memcmp looks at just
     those 8, so a terminator is not required. */
  return f != NULL && f("foobar", 6, 1, 0, NULL, out, sizeof out, &length) == 0 && length == 8 &&
         memcmp(out, "Zm9vYmFy", 8) == 0;
}

static int random_generator(void) {
  typedef int (*random_t)(void*, uint32_t);
  unsigned char bytes[16];
  random_t f = NULL;
  LOOKUP(f, "Rng_PseudoRandom");
  return f != NULL && f(bytes, sizeof bytes) == 1; /* not initialised yet */
}

static int thread_layer(void) {
  typedef const char* (*text_t)(int);
  text_t f = NULL;
  LOOKUP(f, "ThrErrToStr");
  return f != NULL && strcmp(f(15), "Operation timed out.") == 0;
}

static int lock_objects(void) {
  typedef int (*down_t)(void*, int);
  char semaphore[256];
  down_t f = NULL;
  LOOKUP(f, "ThrSemDown");
  return f != NULL && f(semaphore, 2) == 11;
}

static int string_helpers(void) {
  typedef void (*copy_t)(char*, const char*, int);
  char field[5] = "xxxx";
  copy_t f = NULL;
  LOOKUP(f, "strfcpy");
  if (f == NULL) return 0;
  f(field, "ab", 4);
  /* The field was filled with x beforehand, so the two blanks after ab must come from the call.
     Only the 4 bytes of the field count; the fifth is not compared. */
  return memcmp(field, "ab  ", 4) == 0;
}

static int continuous_local_time(void) {
  typedef int (*set_t)(const char*, const char*, ...);
  set_t f = NULL;
  LOOKUP(f, "abSet_contloctime");
  return f != NULL && f("zdate/DSTswitch_contloctime", "maybe") == 1;
}

static int clocks(void) {
  typedef uint32_t (*interval_t)(void);
  interval_t f = NULL;
  LOOKUP(f, "PfClock2Interval");
  return f != NULL && f() == 4294;
}

static int seven_bit(void) {
  typedef int (*byte_t)(int);
  byte_t f = NULL;
  LOOKUP(f, "B8ToA7");
  return f != NULL && f(0xE4) == '#' && f('A') == 'A';
}

static int trace_files_and_levels(void) {
  typedef int (*level_t)(void);
  /* ct_level is a variable, not a function: the lookup yields its address inside the library, and
     the probe compares its present value with what the function reports instead of assuming a
     level. */
  int* level = NULL;
  LOOKUP(level, "ct_level");
  level_t f = NULL;
  LOOKUP(f, "CTrcGetTraceLevelFct");
  return level != NULL && f != NULL && f() == *level;
}

static int trace_writers(void) {
  typedef int (*match_t)(const char*, const char*);
  match_t f = NULL;
  LOOKUP(f, "DpTrcPatternMatch");
  /* The question mark stands for one character, and a pattern has to match from the start of the
     text but not to its end: b is refused although abc contains it. */
  return f != NULL && f("abc and more", "a?c") == 1 && f("abc", "b") == 0;
}

static int print_helpers(void) {
  typedef int (*convert_t)(int);
  convert_t f = NULL;
  LOOKUP(f, "PrToAscii");
  return f != NULL && f(0xC1) == 'A';
}

static int trace_switching(void) {
  typedef int (*print_t)(void);
  print_t f = NULL;
  LOOKUP(f, "CTrcPrintAct");
  return f != NULL && f() == -1; /* no trace file */
}

static int log_lines(void) {
  typedef void (*log_t)(const char*, const char*, ...);
  log_t f = NULL;
  LOOKUP(f, "DpSLog");
  if (f == NULL) return 0;
  /* The function returns nothing, so coming back from the call is all that can be checked. */
  f("K01", "%s", "no system log hooks: nothing happens");
  return 1;
}

static int utf16_conversions(void) {
  typedef size_t (*convert_t)(uint16_t*, const unsigned char*, size_t);
  uint16_t units[4] = {0};
  convert_t f = NULL;
  LOOKUP(f, "Utf8sToU2s");
  /* Four bytes go in, one for A and three for the euro sign, and two units come out. */
  return f != NULL && f(units, (const unsigned char*)"A\xE2\x82\xAC", 4) == 2 && units[0] == 0x41 &&
         units[1] == 0x20AC && units[2] == 0;
}

static int utf16_strings(void) {
  typedef size_t (*length_t)(const uint16_t*);
  static const uint16_t text[] = {'a', 0x20AC, 'b', 0};
  length_t f = NULL;
  LOOKUP(f, "strlenU16");
  return f != NULL && f(text) == 3;
}

static int utf16_classes(void) {
  typedef int (*map_t)(int);
  map_t f = NULL;
  LOOKUP(f, "toupperU16");
  return f != NULL && f(0xE4) == 0xC4;
}

static int utf16_formatted_output(void) {
  typedef int (*print_t)(uint16_t*, size_t, const uint16_t*, ...);
  static const uint16_t format[] = {'a', 'b', 'c', 'd', 'e', 'f', 0};
  uint16_t out[4];
  print_t f = NULL;
  LOOKUP(f, "snprintfU16");
  /* Six characters meet room for four units: three are kept, the fourth is the terminator, and the
     return is 4, not the 6 that the standard snprintf would report. */
  return f != NULL && f(out, 4, format) == 4 && out[0] == 'a' && out[2] == 'c' && out[3] == 0;
}

static int utf16_system_wrappers(void) {
  typedef uint16_t* (*getenv_t)(const uint16_t*);
  static const uint16_t name[] = {'K', 'I', 'N', 'T', 'A', 'R', '_', 'P', 'R', 'O', 'B', 'E', 0};
  uint16_t* value;
  getenv_t f = NULL;
  LOOKUP(f, "getenvU16");
  /* The variable is set under its 8-bit name and read back below under the same name in UTF-16
     units. */
  if (f == NULL || setenv("KINTAR_PROBE", "v", 1) != 0) return 0;
  value = f(name);
  return value != NULL && value[0] == 'v' && value[1] == 0;
}

static int internal_names_stay_inside(void) {
  static const char* const internal[] = {"CTrcOpen", "ha_initialize_rtables", "ThrTtyname", "Rng_KernelRandom",
                                         "zsecvkst_getEnvironmentInfo"};
  size_t i;
  int ok = 1;
  for (i = 0; i < sizeof internal / sizeof internal[0]; ++i) {
    /* dlsym on a handle also searches the libraries loaded as its dependencies, so a name exported
       by one of those would fail here too. The loop goes on after a hit to report each name. */
    if (dlsym(library, internal[i]) != NULL) {
      fprintf(stderr, "exported: %s\n", internal[i]);
      ok = 0;
    }
  }
  return ok;
}

static const struct {
  const char* family;
  int (*probe)(void);
} families[] = {
    {"secure store module", store_module},
    {"payload cipher", cipher},
    {"hashes", hashes},
    {"HMAC and PBKDF2", pbkdf2},
    {"Base64 and Base16", codecs},
    {"random number generator", random_generator},
    {"thread layer", thread_layer},
    {"lock objects", lock_objects},
    {"fixed-length text fields", string_helpers},
    {"continuous local time", continuous_local_time},
    {"performance clocks", clocks},
    {"7-bit ASCII", seven_bit},
    {"trace files and levels", trace_files_and_levels},
    {"trace writers", trace_writers},
    {"print helpers", print_helpers},
    {"component switching", trace_switching},
    {"log lines", log_lines},
    {"UTF-8 and UTF-16 conversions", utf16_conversions},
    {"UTF-16 strings", utf16_strings},
    {"UTF-16 character classes", utf16_classes},
    {"UTF-16 formatted output", utf16_formatted_output},
    {"UTF-16 system wrappers", utf16_system_wrappers},
    {"internal names", internal_names_stay_inside},
};

int main(int argc, char** argv) {
  size_t i;
  int failures = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: %s <libkintar.so> <scratch directory>\n", argv[0]);
    return 2;
  }
  scratch = argv[2];
  /* RTLD_NOW makes an unresolved function fail here and not in the middle of a probe; RTLD_LOCAL
     keeps the names out of the global scope, so they are reached through the handle. */
  library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  for (i = 0; i < sizeof families / sizeof families[0]; ++i) {
    if (!families[i].probe()) {
      fprintf(stderr, "failed: %s\n", families[i].family);
      ++failures;
    }
  }
  if (failures == 0) printf("kernel families by name: %zu ok\n", sizeof families / sizeof families[0]);
  return failures == 0 ? 0 : 1;
}
