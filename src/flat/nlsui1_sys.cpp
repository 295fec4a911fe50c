/*
 * Wraps POSIX and C library calls so that callers can pass and receive 16-bit strings. Arguments
 * are narrowed into stack buffers by NARROW (putenvU16 uses the heap instead), the narrow call
 * runs, and text results are widened again. Two tables guarded by nls_mutex own memory that
 * outlives a call: getenvTable holds copies handed to callers, putenvTable holds strings the
 * environment itself points to. Both are created on first use and cleaned when full. The
 * nlsui_alloc functions build null-terminated arrays that nlsui_freeenvironU releases.
 */
#include "flat/nlsui1_sys.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "i18n/zyru16/u16_aux.hpp"
#include "i18n/zyru16/u16_str.hpp"

extern char** environ;

namespace {

constexpr std::size_t MAX_PATH_LN = 1025;
constexpr std::size_t MAX_MODE_LN = 64;
constexpr std::size_t MAX_ENV_LN = 256;
constexpr std::size_t MAX_COMMAND_LN = 2048;
constexpr std::size_t MAX_FORMATSTR_LN = 256;
constexpr std::size_t MAX_TIMESTR_LN = 256;
constexpr std::size_t kAll = static_cast<std::size_t>(-1);
// Initial size of both tables, and the step by which putenvTable grows.
constexpr std::size_t kTableStep = 128;
// Free entries wanted after putenvTable has been shed. With fewer left, the environment would soon
// have to be scanned again.
constexpr std::size_t kTableSlack = 24;

// Guards getenvTable and putenvTable. The string conversions run before it is taken.
pthread_mutex_t nls_mutex = PTHREAD_MUTEX_INITIALIZER;

// Copies returned by getenvU16; the first `used` entries are live. The size stays at kTableStep,
// because a full table is emptied and not enlarged.
struct GetenvTable {
  std::size_t tab_size = kTableStep;
  std::size_t used = 0;
  ZYR_UTF16** copies = nullptr;
  const char** values = nullptr;
} getenvTable;

// Strings handed to putenv, which stores the pointer and not a copy. A string may be freed only
// once environ no longer contains it.
struct PutenvTable {
  std::size_t tab_size = kTableStep;
  std::size_t used = 0;
  char** strings = nullptr;
} putenvTable;

// Shared result for a variable that is set but empty. It takes no table entry and must not be
// freed.
ZYR_UTF16 emptyU16[1] = {0};

// `out` must be a real array, since sizeof a pointer would give the wrong limit. #limit turns the
// constant's name into text for the report, so pass the constant and not its value.
#define NARROW(out, source, limit, function, array) \
  nlsui_u16ToFixedUtf8(out, sizeof out, source, #limit, function, array, __FILE__, __LINE__)

// Silent below trace level 16. The value is cast because the formats use %i, which reads an int.
void TraceTable(const char* format, std::size_t value, int withEnd) {
  if (u16_trace_level <= 15) return;
  char text[128];
  snprintf_sRFB(text, sizeof text, format, static_cast<int>(value));
  u16_traceMsg(text, __FILE__, __LINE__, withEnd);
}

void TraceOpen(const ZYR_UTF16* path, int descriptor, const char* function) {
  if (u16_trace_level <= 15) return;
  nlsui_traceFopen(path, descriptor, function, __FILE__, __LINE__);
}

// 16-bit copy of a byte string from malloc; null on invalid UTF-8 (reported) or memory.
ZYR_UTF16* Widen(const char* bytes, const char* function) {
  // UTF-8 never yields more 16-bit units than it has bytes: one to three bytes give one unit, four
  // give two. So strlen + 1 units are enough, terminator included.
  std::size_t const units = std::strlen(bytes) + 1;
  auto* copy = static_cast<ZYR_UTF16*>(std::malloc(units * sizeof(ZYR_UTF16)));
  if (copy == nullptr) {
    u16_malloc_error(function, __FILE__, __LINE__);
    return nullptr;
  }
  auto const* source = reinterpret_cast<const unsigned char*>(bytes);
  if (Utf8sToU2s(copy, source, units) == kAll) {
    // The report decodes the bytes into copy again, so it has to run before the free.
    u16_utf8conv_error(copy, source, units, __FILE__, __LINE__, function);
    std::free(copy);
    return nullptr;
  }
  return copy;
}

// `units` includes the terminator. A result of exactly `units` is taken as no room for it and
// fails with ERANGE, the error getcwd gives for a short buffer.
bool ConvertBack(ZYR_UTF16* out, std::size_t units, const char* bytes, const char* function) {
  auto const* source = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t const n = Utf8sToU2s(out, source, units);
  if (n == kAll) {
    u16_utf8conv_error(out, source, units, __FILE__, __LINE__, function);
    return false;
  }
  if (n == units) {
    errno = ERANGE;
    return false;
  }
  return true;
}

// Compares addresses, not text. This tells a string still in use from one that a later putenv
// replaced, even if an equal text is stored elsewhere.
bool InEnvironment(const char* string) {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (*e == string) return true;
  return false;
}

// Frees the strings the environment no longer holds and packs the rest to the front.
void ShedPutenvTable() {
  TraceTable("Entering cleanup_putenv_table(). \nAllocated table lines = %i\n", putenvTable.tab_size, 0);
  // Packs in place: kept never exceeds i, so a survivor goes to a slot that was already read. With
  // entries A, B, C and B replaced, B is freed and C moves to slot 1. The caller must hold
  // nls_mutex.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < putenvTable.used; ++i) {
    char* string = putenvTable.strings[i];
    putenvTable.strings[i] = nullptr;
    if (InEnvironment(string))
      putenvTable.strings[kept++] = string;
    else
      std::free(string);
  }
  putenvTable.used = kept;
  TraceTable("Entries after shrinking: %i\n", kept, 1);
}

}  // namespace

extern "C" {

int vopenU16(const ZYR_UTF16* path, int flags, va_list arguments) {
  // Fetching a variadic argument that was not passed is undefined, so the mode is read only with
  // O_CREAT and is 0 otherwise.
  mode_t const mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
  if (path == nullptr) return errno = EFAULT, -1;  // what the system call says, without handing it a null
  char cpath[MAX_PATH_LN];
  NARROW(cpath, path, MAX_PATH_LN, "openU16", "cpath");
  int const fd = ::open(cpath, flags, mode);
  if (fd >= 0) TraceOpen(path, fd, "openU16");
  return fd;
}

// Shares vopenU16, so traces and reports name openU16 for both entry points.
int openU16(const ZYR_UTF16* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  int const fd = vopenU16(path, flags, arguments);
  va_end(arguments);
  return fd;
}

FILE* fopenU16(const ZYR_UTF16* path, const ZYR_UTF16* mode) {
  // Returns null without setting errno, unlike renameU16, which sets EFAULT.
  if (path == nullptr || mode == nullptr) return nullptr;
  char cpath[MAX_PATH_LN];
  char cmode[MAX_MODE_LN];
  NARROW(cpath, path, MAX_PATH_LN, "fopenU16", "cpath");
  NARROW(cmode, mode, MAX_MODE_LN, "fopenU16", "cmode");
  FILE* stream = std::fopen(cpath, cmode);
  if (stream != nullptr) TraceOpen(path, ::fileno(stream), "fopenU16");
  return stream;
}

int renameU16(const ZYR_UTF16* from, const ZYR_UTF16* to) {
  if (from == nullptr || to == nullptr) return errno = EFAULT, -1;
  char cfrom[MAX_PATH_LN];
  char cto[MAX_PATH_LN];
  NARROW(cfrom, from, MAX_PATH_LN, "renameU16", "cfrom");
  NARROW(cto, to, MAX_PATH_LN, "renameU16", "cto");
  return std::rename(cfrom, cto);
}

// Expands to a complete function body that returns the result of `call`, so it must come last.
// `call` receives the narrowed path alone; functions with a mode first capture it in a lambda.
#define PATH_CALL(function, call)                      \
  if (path == nullptr) return errno = EFAULT, -1;      \
  char cpath[MAX_PATH_LN];                             \
  NARROW(cpath, path, MAX_PATH_LN, function, "cpath"); \
  return call(cpath)

int removeU16(const ZYR_UTF16* path) { PATH_CALL("removeU16", std::remove); }
int chdirU16(const ZYR_UTF16* path) { PATH_CALL("chdirU16", ::chdir); }
int accessU16(const ZYR_UTF16* path, int mode) {
  auto call = [mode](const char* p) { return ::access(p, mode); };
  PATH_CALL("accessU16", call);
}
int chmodU16(const ZYR_UTF16* path, mode_t mode) {
  auto call = [mode](const char* p) { return ::chmod(p, mode); };
  PATH_CALL("chmodU16", call);
}
int mkdirU16(const ZYR_UTF16* path, mode_t mode) {
  auto call = [mode](const char* p) { return ::mkdir(p, mode); };
  PATH_CALL("mkdirU16", call);
}
#undef PATH_CALL

int systemU16(const ZYR_UTF16* command) {
  // A null command asks the C library whether a shell is available, so it is passed on and not
  // rejected.
  if (command == nullptr) return std::system(nullptr);
  char cstring[MAX_COMMAND_LN];
  NARROW(cstring, command, MAX_COMMAND_LN, "systemU16", "cstring");
  return std::system(cstring);
}

ZYR_UTF16* getcwdU16(ZYR_UTF16* buffer, std::size_t units) {
  if (buffer != nullptr) {
    char local[3 * MAX_PATH_LN];
    // One unit needs at most three UTF-8 bytes, hence 3 * units, capped at the 3075 bytes of
    // local. With units 100, an ASCII path of 150 characters passes getcwd's 300 bytes, but
    // ConvertBack then refuses it with ERANGE.
    std::size_t const size = 3 * units < sizeof local ? 3 * units : sizeof local;
    if (::getcwd(local, size) == nullptr) return nullptr;
    return ConvertBack(buffer, units, local, "getcwdU16") ? buffer : nullptr;
  }
  // Given a null buffer, getcwd allocates the bytes itself, as glibc does. They are released below
  // whether or not the conversion worked.
  char* bytes = ::getcwd(nullptr, 3 * units);
  if (bytes == nullptr) return nullptr;
  auto* copy = static_cast<ZYR_UTF16*>(std::malloc(units * sizeof(ZYR_UTF16)));
  if (copy == nullptr) u16_malloc_error("getcwdU16", __FILE__, __LINE__);
  if (copy != nullptr && !ConvertBack(copy, units, bytes, "getcwdU16")) {
    std::free(copy);
    copy = nullptr;
  }
  std::free(bytes);
  return copy;
}

ZYR_UTF16* getenvU16(const ZYR_UTF16* name) {
  if (name == nullptr) return nullptr;
  char cname[MAX_ENV_LN];
  NARROW(cname, name, MAX_ENV_LN, "getenvU16", "cname");
  char const* value = std::getenv(cname);
  if (value == nullptr) return nullptr;
  if (*value == '\0') return emptyU16;
  ZYR_UTF16* copy = Widen(value, "getenvU16");
  if (copy == nullptr) return nullptr;

  pthread_mutex_lock(&nls_mutex);
  if (getenvTable.copies == nullptr) {
    getenvTable.copies = static_cast<ZYR_UTF16**>(std::calloc(getenvTable.tab_size, sizeof(ZYR_UTF16*)));
    getenvTable.values = static_cast<const char**>(std::calloc(getenvTable.tab_size, sizeof(const char*)));
    // Both arrays must exist or neither: the null test on copies alone decides whether the table
    // is set up, so a half-made table would be used by the next call.
    if (getenvTable.copies == nullptr || getenvTable.values == nullptr) {
      u16_malloc_error("getenvU16", __FILE__, __LINE__);
      std::free(getenvTable.copies);
      std::free(getenvTable.values);
      getenvTable.copies = nullptr;
      getenvTable.values = nullptr;
      pthread_mutex_unlock(&nls_mutex);
      std::free(copy);
      return nullptr;
    }
  }
  // A full table frees its copies in one go, which invalidates pointers returned earlier, also
  // those held by other threads. With 128 entries, the 129th stored copy triggers this and lands
  // in slot 0.
  if (getenvTable.used == getenvTable.tab_size) {
    TraceTable("Entering cleanup_putenv_table(). \nAllocated table lines = %i\n", getenvTable.tab_size, 0);
    for (std::size_t i = 0; i < getenvTable.used; ++i) {
      std::free(getenvTable.copies[i]);
      getenvTable.copies[i] = nullptr;
      getenvTable.values[i] = nullptr;
    }
    getenvTable.used = 0;
    TraceTable("Entries after shrinking: %i\n", 0, 1);
  }
  getenvTable.copies[getenvTable.used] = copy;
  getenvTable.values[getenvTable.used] = value;
  ++getenvTable.used;
  pthread_mutex_unlock(&nls_mutex);
  return copy;
}

int putenvU16(const ZYR_UTF16* string) {
  if (string == nullptr) return errno = EINVAL, -1;  // the C library would crash on it
  // Three bytes per unit plus room for the terminator: 5 units give 18 bytes, while at most 16 are
  // needed.
  std::size_t const capacity = 3 * strlenU16(string) + 3;
  auto* cptr = static_cast<char*>(std::malloc(capacity));
  if (cptr == nullptr) {
    u16_malloc_error("putenvU16", __FILE__, __LINE__);
    return -1;
  }
  if (U2sToUtf8s(reinterpret_cast<unsigned char*>(cptr), string, capacity) == capacity) {
    u16_array_short("len", "putenvU16", "cptr", __FILE__, __LINE__);
    errno = ENAMETOOLONG;
    cptr[capacity - 1] = '\0';
  }
  // On success the environment points at cptr itself, so it is freed here only when putenv failed.
  // The error returns further down must leave it allocated; there the variable is set although -1
  // is returned.
  if (::putenv(cptr) != 0) {
    std::free(cptr);
    return -1;
  }
  pthread_mutex_lock(&nls_mutex);
  if (putenvTable.strings == nullptr) {
    putenvTable.strings = static_cast<char**>(std::calloc(putenvTable.tab_size, sizeof(char*)));
    if (putenvTable.strings == nullptr) {
      u16_malloc_error("putenvU16", __FILE__, __LINE__);
      pthread_mutex_unlock(&nls_mutex);
      return -1;
    }
  }
  if (putenvTable.used == putenvTable.tab_size) {
    ShedPutenvTable();
    // Shedding frees little when most strings are still in use. Of 128 entries, 104 survivors
    // leave 24 free and the size stays; 105 survivors enlarge the table to 256.
    if (putenvTable.used + kTableSlack > putenvTable.tab_size) {
      std::size_t const grown = putenvTable.tab_size + kTableStep;
      TraceTable("Enlarging table to %i\n", grown, 1);
      auto* strings = static_cast<char**>(std::realloc(putenvTable.strings, grown * sizeof(char*)));
      if (strings == nullptr) {
        // The old table stays as it was; the string is the environment's now.
        u16_malloc_error("putenvU16", __FILE__, __LINE__);
        pthread_mutex_unlock(&nls_mutex);
        return -1;
      }
      putenvTable.strings = strings;
      putenvTable.tab_size = grown;
    }
  }
  putenvTable.strings[putenvTable.used++] = cptr;
  pthread_mutex_unlock(&nls_mutex);
  return 0;
}

std::size_t strftimeU16(ZYR_UTF16* out, std::size_t units, const ZYR_UTF16* format, const struct tm* broken) {
  if (out == nullptr || format == nullptr) return 0;
  char cformat[MAX_FORMATSTR_LN];
  NARROW(cformat, format, MAX_FORMATSTR_LN, "strftimeU16", "cformat");
  char bytes[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // strftime returns 0 both for text that does not fit and for empty text, so both end here with
  // `out` untouched.
  if (std::strftime(bytes, sizeof bytes, cformat, broken) == 0) return 0;
#pragma GCC diagnostic pop
  ZYR_UTF16 wteststr[MAX_TIMESTR_LN];
  auto const* source = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t const n = Utf8sToU2s(wteststr, source, MAX_TIMESTR_LN);
  if (n == kAll) {
    u16_utf8conv_error(wteststr, source, MAX_TIMESTR_LN, __FILE__, __LINE__, "strftimeU16");
    return 0;
  }
  if (n == MAX_TIMESTR_LN) {
    u16_array_short("MAX_TIMESTR_LN", "strftimeU16", "wteststr", __FILE__, __LINE__);
    return 0;
  }
  // n excludes the terminator, so 10 units of text need `units` of at least 11. Testing before the
  // copy leaves `out` unchanged on failure.
  if (n >= units) return 0;
  strcpyU16(out, wteststr);
  return n;
}

// The mode selects the label in reports and what invalid UTF-8 does; running out of memory ends
// the process in both modes. A negative n counts as 0 and gives an array with just the terminating
// null.
ZYR_UTF16** nlsui_alloc_wcsarBase(int n, char** strings, int mode) {
  if (mode != 0 && mode != 1) {
    u16_internalErrorMsg(__FILE__, __LINE__);
    std::exit(-1);
  }
  char const* label = mode == 0 ? "Command Line Conversion" : "Environment Conversion";
  std::size_t const count = n < 0 ? 0 : static_cast<std::size_t>(n);
  auto* array = static_cast<ZYR_UTF16**>(std::malloc((count + 1) * sizeof(ZYR_UTF16*)));
  if (array == nullptr) {
    u16_malloc_error(label, __FILE__, __LINE__);
    std::exit(-1);
  }
  // Counts the copies kept and lags behind i once an entry is dropped, so the array has no gaps.
  // Of three entries with the second invalid, slots 0 and 1 are filled and slot 2 gets the null.
  std::size_t made = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t const units = std::strlen(strings[i]) + 1;
    auto* copy = static_cast<ZYR_UTF16*>(std::malloc(units * sizeof(ZYR_UTF16)));
    bool const converted =
        copy != nullptr && Utf8sToU2s(copy, reinterpret_cast<const unsigned char*>(strings[i]), units) != kAll;
    if (converted) {
      array[made++] = copy;
      continue;
    }
    if (copy == nullptr)
      u16_malloc_error(label, __FILE__, __LINE__);
    else
      u16_utf8conv_error(copy, reinterpret_cast<const unsigned char*>(strings[i]), units, __FILE__, __LINE__, label);
    std::free(copy);
    if (copy != nullptr && mode == 1) continue;
    // nlsui_freeenvironU walks to the first null, so the partly filled array must be terminated
    // before it is released.
    array[made] = nullptr;
    nlsui_freeenvironU(array);
    std::exit(-1);
  }
  array[made] = nullptr;
  return array;
}

ZYR_UTF16** nlsui_alloc_wcsar(int argc, char** argv) { return nlsui_alloc_wcsarBase(argc, argv, 0); }

// A null envp gives null, whereas an empty one gives an array holding just the terminator.
ZYR_UTF16** nlsui_alloc_env(char** envp) {
  if (envp == nullptr) return nullptr;
  int count = 0;
  while (envp[count] != nullptr) ++count;
  return nlsui_alloc_wcsarBase(count, envp, 1);
}

// The result is a snapshot: later changes to the environment do not show in it.
ZYR_UTF16** nlsui_getenvironU(void) { return nlsui_alloc_env(environ); }

// Accepts null and returns 1 in either case.
int nlsui_freeenvironU(ZYR_UTF16** array) {
  if (array != nullptr) {
    for (ZYR_UTF16** p = array; *p != nullptr; ++p) std::free(*p);
    std::free(array);
  }
  return 1;
}

}  // extern "C"
