/*
 * Wraps C library functions in their reentrant forms, with the caller supplying the buffers or
 * state. ThrTtyname instead keeps its result in a record per thread, found through a
 * thread-specific key that is created on first need. ThrIDestructor is registered with that key
 * and frees the record when the thread ends, or earlier when called by hand.
 */
#include "krn/thr/thruxi.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "i18n/zyru16/u16_str.hpp"
#include "krn/thr/thrxx.hpp"
#include "krn/zscp/zscpsca7.hpp"

namespace {

constexpr std::size_t kNameStep = 64;
constexpr std::size_t kNameLimit = 1088;

// Per-thread buffers of the wrappers.
struct ThrBuffers {
  int marker;
  char* name;
  std::size_t nameSize;
};

THR_KEY thr_tsd_key = -1;
pthread_mutex_t keyLock = PTHREAD_MUTEX_INITIALIZER;

// Returns the calling thread's record, creating it zeroed on first use, or null on failure.
// keyLock keeps two threads from each creating a key; the record itself needs no lock, as other
// threads do not reach it through the key.
ThrBuffers* ThreadBuffers() {
  if (ThrIProcInit() != THR_ERR_OK) return nullptr;
  pthread_mutex_lock(&keyLock);
  int rc = THR_ERR_OK;
  if (thr_tsd_key == -1) rc = ThrKeyGet(&thr_tsd_key, ThrIDestructor);
  pthread_mutex_unlock(&keyLock);
  if (rc != THR_ERR_OK && rc != THR_ERR_EXISTS) return nullptr;
  auto* record = static_cast<ThrBuffers*>(ThrKeyVarGet(&thr_tsd_key));
  if (record != nullptr) return record;
  record = static_cast<ThrBuffers*>(std::calloc(1, sizeof(ThrBuffers)));
  if (record == nullptr) return nullptr;
  record->marker = 1;
  if (ThrKeyVarSet(&thr_tsd_key, record) != THR_ERR_OK) {
    std::free(record);
    return nullptr;
  }
  return record;
}

}  // namespace

extern "C" {

void ThrIDestructor(void* record) {
  if (record == nullptr) {
    // Called by hand: the calling thread's record.
    if (thr_init_done == 0 || thr_tsd_key == -1) return;
    record = ThrKeyVarGet(&thr_tsd_key);
    if (record == nullptr) return;
  }
  // The system clears the key before it calls a destructor; by hand it is cleared here.
  if (thr_tsd_key != -1 && ThrKeyVarGet(&thr_tsd_key) == record) ThrKeyVarSet(&thr_tsd_key, nullptr);
  auto* buffers = static_cast<ThrBuffers*>(record);
  std::free(buffers->name);
  std::free(buffers);
}

char* ThrAsctime(const struct tm* broken, char* buffer) { return asctime_r(broken, buffer); }
char* ThrCtime(const time_t* time, char* buffer) { return ctime_r(time, buffer); }
struct tm* ThrLocaltime(const time_t* time, struct tm* result) {
  return localtime_r(time, result);
}
struct tm* ThrGmtime(const time_t* time, struct tm* result) {
  return gmtime_r(time, result);
}
int ThrRand(unsigned int* seed) { return rand_r(seed); }
char* ThrStrtok(char* s, const char* delimiters, char** saved) { return strtok_rRFB(s, delimiters, saved); }

char* ThrStrError(int number, char* buffer, std::size_t size) {
  if (buffer == nullptr || size < 1) return nullptr;
  char text[512];
  // This form of strerror_r returns the text, which need not lie in the array passed to it, so the
  // returned pointer is what counts.
  char const* message = ::strerror_r(number, text, sizeof text);
  bool const known = message != nullptr && *message != '\0' && std::strncmp(message, "Unknown error", 13) != 0;
  if (known && std::strlen(message) < size) {
    A7sToUcs(buffer, message);
  } else {
    // snprintf cuts the substitute to fit: with size 10, error 2 gives "(2) - err".
    std::snprintf(buffer, size, known ? "(%d) - error text too long" : "(%d) - illegal errno", number);
  }
  return buffer;
}

char* ThrTtyname(int fd) {
  ThrBuffers* record = ThreadBuffers();
  if (record == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // Starts at the size reached by earlier calls and grows by 64 bytes for as long as ttyname_r
  // reports ERANGE.
  for (std::size_t size = record->nameSize != 0 ? record->nameSize : kNameStep; size <= kNameLimit; size += kNameStep) {
    if (record->nameSize < size) {
      char* grown = static_cast<char*>(std::realloc(record->name, size));
      if (grown == nullptr) {
        errno = ENOMEM;
        return nullptr;
      }
      // Stored only after success; when realloc fails, the record still owns its old buffer.
      record->name = grown;
      record->nameSize = size;
    }
    int const rc = ::ttyname_r(fd, record->name, size);
    if (rc == 0) return record->name;
    if (rc != ERANGE) {
      // ttyname_r returns its error code, which is passed on through errno here.
      errno = rc;
      return nullptr;
    }
  }
  return nullptr;
}

}  // extern "C"
