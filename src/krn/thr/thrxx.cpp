/*
 * Manages threads, thread-specific keys and small locked counters on top of pthreads. ThrProcInit
 * registers the calling thread and turns threading on; ThrCreate2 then adds a record for each new
 * thread to a linked table, and waiting, cancelling or ThrCleanup takes it out again. Most calls
 * that name a thread look it up in this table first, so an unregistered id is refused before it
 * reaches pthreads. Keys are tracked in a second list. ThrProcExit empties both lists and resets
 * the flags, after which initialisation can run again.
 */
#include "krn/thr/thrxx.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct ThrRecord {
  THR_ID id;
  THR_ID handle;
  unsigned char detached;
  ThrRecord* next;
};

struct KeyEntry {
  THR_DESTRUCTOR destructor;
  THR_KEY key;
  KeyEntry* next;
};

// cs_thrtab guards the thread table with its counts, cs_thrlib the key list, and cs_thrinc the
// ThrVar functions and the wait claim. They are not recursive, so a function holding one must not
// call another that takes the same one.
pthread_mutex_t cs_thrtab = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t cs_thrlib = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t cs_thrinc = PTHREAD_MUTEX_INITIALIZER;
ThrRecord* thr_head_ptr = nullptr;
ThrRecord* thr_tail_ptr = nullptr;
int thr_id_count = 0;
int thr_detached_count = 0;
KeyEntry* thr_dest_table = nullptr;
bool thr_waitall_lock = false;

// Holds a mutex for the length of a scope. With take false it does nothing, which lets callers
// skip locking before threading is on. After a failed lock the pointer is null, so the destructor
// does not unlock a mutex it never got.
class Guard {
 public:
  explicit Guard(pthread_mutex_t* mutex, bool take = true) : mutex_(take ? mutex : nullptr) {
    if (mutex_ != nullptr && pthread_mutex_lock(mutex_) != 0) mutex_ = nullptr, failed_ = true;
  }
  ~Guard() {
    if (mutex_ != nullptr) pthread_mutex_unlock(mutex_);
  }
  Guard(Guard const&) = delete;
  Guard& operator=(Guard const&) = delete;
  bool failed() const { return failed_; }

 private:
  pthread_mutex_t* mutex_;
  bool failed_ = false;
};

THR_ID Self() { return static_cast<THR_ID>(pthread_self()); }

// Callers hold cs_thrtab.
ThrRecord* FindLocked(THR_ID id) {
  for (ThrRecord* r = thr_head_ptr; r != nullptr; r = r->next)
    if (r->id == id) return r;
  return nullptr;
}

// The lock is released on return, so the answer describes just that moment. A failed lock counts
// as unknown.
bool Known(THR_ID id) {
  Guard guard(&cs_thrtab);
  return !guard.failed() && FindLocked(id) != nullptr;
}

// Appends at the tail, so the table keeps the order of registration. When memory runs out the
// thread simply stays unregistered.
void Register(THR_ID id, bool detached) {
  auto* record = static_cast<ThrRecord*>(std::malloc(sizeof(ThrRecord)));
  if (record == nullptr) return;
  *record = {id, id, static_cast<unsigned char>(detached ? 1 : 0), nullptr};
  Guard guard(&cs_thrtab);
  if (thr_tail_ptr != nullptr)
    thr_tail_ptr->next = record;
  else
    thr_head_ptr = record;
  thr_tail_ptr = record;
  ++thr_id_count;
  if (detached) ++thr_detached_count;
}

// Does nothing for an id that is not in the table, so callers need not check first.
void Remove(THR_ID id) {
  Guard guard(&cs_thrtab);
  ThrRecord* previous = nullptr;
  for (ThrRecord* r = thr_head_ptr; r != nullptr; previous = r, r = r->next) {
    if (r->id != id) continue;
    (previous != nullptr ? previous->next : thr_head_ptr) = r->next;
    // Removing the last record moves the tail back to the one before it, or to null when the table
    // is now empty.
    if (thr_tail_ptr == r) thr_tail_ptr = previous;
    --thr_id_count;
    if (r->detached != 0) --thr_detached_count;
    r->id = THR_INVALID_ID;
    std::free(r);
    return;
  }
}

// Claims the single wait for all or for any.
bool ClaimWait() {
  Guard guard(&cs_thrinc);
  if (thr_waitall_lock) return false;
  thr_waitall_lock = true;
  return true;
}

void ReleaseWait() {
  Guard guard(&cs_thrinc);
  thr_waitall_lock = false;
}

// Joins the other joinable threads one after another, including those created meanwhile, until
// none is left. The caller gets the last error and the last result that was not null. A second
// wait running at the same time is refused with THR_ERR_DEADLOCK.
int WaitForAll(void** result) {
  if (!ClaimWait()) return THR_ERR_DEADLOCK;
  int kept = THR_ERR_OK;
  void* keptResult = nullptr;
  THR_ID const self = Self();
  for (;;) {
    THR_ID next = THR_INVALID_ID;
    bool broken = false;
    {
      // Held just to pick the next thread: ThrWait takes cs_thrtab itself, and other threads need
      // it while this one blocks.
      Guard guard(&cs_thrtab);
      for (ThrRecord* r = thr_head_ptr; r != nullptr; r = r->next) {
        if (r->id == self || r->detached != 0) continue;  // a detached thread cannot be joined
        // Given this id, ThrWait would take it as a request to wait for all and come back here.
        if (r->id == THR_INVALID_ID) broken = true;
        next = r->id;
        break;
      }
    }
    if (broken) {
      ReleaseWait();
      return THR_ERR_INTERNAL;
    }
    if (next == THR_INVALID_ID) break;
    void* one = nullptr;
    int const rc = ThrWait(next, &one);
    if (rc != THR_ERR_OK) kept = rc;
    if (one != nullptr) keptResult = one;
    // ThrWait has already dropped the record on success and for an invalid id, but not when it
    // reports a deadlock.
    if (rc != THR_ERR_OK && rc != THR_ERR_INVALID_ID) Remove(next);  // never loop on the same record
  }
  ReleaseWait();
  if (result != nullptr) *result = keptResult;
  return kept;
}

// A wish of 4096 becomes 8192 and then PTHREAD_STACK_MIN if that is larger. With 0 the system
// default is used, raised to 524288 if it is smaller.
std::size_t StackSize(std::uint64_t wanted) {
  if (wanted != 0) {
    // The system's own minimum wins over the layer's 8192.
    std::size_t const least = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t const size = wanted < 8193 ? 8192 : static_cast<std::size_t>(wanted);
    return size < least ? least : size;
  }
  pthread_attr_t defaults;
  std::size_t size = 0;
  if (pthread_attr_init(&defaults) == 0) {
    pthread_attr_getstacksize(&defaults, &size);
    pthread_attr_destroy(&defaults);
  }
  return size <= 524288 ? 524288 : size;
}

bool thr_shr_lib = false;
bool exitRegistered = false;

// Indexed directly by result code, so the order must follow the numbering of the codes.
const char* const kTexts[] = {
    "Operation completed successfully.",
    "Thread still alive.",
    "Invalid parameter passed.",
    "Attempt was made to initialize an item which already exists.",
    "Thread library internal error.",
    "Thread ID is invalid.",
    "Thread specific data key is invalid.",
    "Error occurred while attempting to allocate memory.",
    "Thread library not yet initialized.",
    "Attempt was made to unlock a critical section which is not currently locked.",
    "Attempt was made to unlock a critical section owned by another thread.",
    "Threads not supported on this platform.",
    "Operating system error occurred.",
    "Operation would cause the calling thread to deadlock.",
    "Operation failed due to lack of resources.",
    "Operation timed out.",
};

}  // namespace

extern "C" {

int thr_threaded = 0;
int thr_init_done = 0;

int ThrIInit(void) { return THR_ERR_OK; }
int ThrIExit(void) { return THR_ERR_OK; }
int ThrPModInit(void) { return THR_ERR_OK; }
int ThrPModExit(void) { return THR_ERR_OK; }

// Can be called repeatedly; later calls return at once. It makes the library ready but leaves
// thr_threaded at 0, so optional locking stays off until ThrProcInit.
int ThrIProcInit(void) {
  if (thr_init_done != 0) return THR_ERR_OK;
  ThrIInit();
  ThrPModInit();
  Register(Self(), false);
  thr_init_done = 1;
  // The exit handler is registered at most once, even if the library is shut down and started
  // again. ThrSharedLibraryAware prevents it only when called before the first initialisation.
  if (!thr_shr_lib && !exitRegistered) {
    exitRegistered = true;
    std::atexit(ThrProcExit);
  }
  return THR_ERR_OK;
}

int ThrProcInit(void) {
  int const rc = ThrIProcInit();
  if (rc == THR_ERR_OK) thr_threaded = 1;
  return rc;
}

// Frees the bookkeeping without joining threads or deleting the pthread keys. A second call, such
// as the exit handler after a manual one, returns at once.
void ThrProcExit(void) {
  if (thr_init_done == 0) return;
  {
    Guard guard(&cs_thrtab);
    while (thr_head_ptr != nullptr) {
      ThrRecord* next = thr_head_ptr->next;
      std::free(thr_head_ptr);
      thr_head_ptr = next;
    }
    thr_tail_ptr = nullptr;
    thr_id_count = thr_detached_count = 0;
  }
  {
    Guard guard(&cs_thrlib);
    while (thr_dest_table != nullptr) {
      KeyEntry* next = thr_dest_table->next;
      std::free(thr_dest_table);
      thr_dest_table = next;
    }
  }
  ThrPModExit();
  ThrIExit();
  thr_threaded = 0;
  thr_init_done = 0;
}

void ThrSharedLibraryAware(void) { thr_shr_lib = true; }

int ThrIsThreaded(void) { return thr_threaded; }

const char* ThrErrToStr(int code) {
  if (code < 0 || code >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) {
    return "Error code not defined by the thread library.";
  }
  return kTexts[code];
}

int ThrCreate(THR_START start, void* argument, THR_ID* id) {
  THR_ATTRIBUTES const none = {0, 0, 0};
  return ThrCreate2(&none, start, argument, id);
}

int ThrCreate2(const THR_ATTRIBUTES* attributes, THR_START start, void* argument, THR_ID* id) {
  // Set first, so that the caller finds THR_INVALID_ID after any failure.
  if (id != nullptr) *id = THR_INVALID_ID;
  if (thr_threaded == 0) return THR_ERR_NOT_INITIALIZED;
  if (start == nullptr || id == nullptr) return THR_ERR_INVALID_PARAMETER;
  bool const detached = attributes != nullptr && attributes->detach == THR_DETACHED;
  // Registered before it runs, so a thread that ends at once is still found.
  Guard guard(&cs_thrtab);
  THR_ID made = THR_INVALID_ID;
  int const rc = ThrPCreate(attributes, start, argument, &made);
  if (rc != 0) return rc == ENOMEM || rc == EAGAIN ? THR_ERR_RESOURCES : THR_ERR_SYSTEM;
  auto* record = static_cast<ThrRecord*>(std::malloc(sizeof(ThrRecord)));
  if (record != nullptr) {
    *record = {made, made, static_cast<unsigned char>(detached ? 1 : 0), nullptr};
    (thr_tail_ptr != nullptr ? thr_tail_ptr->next : thr_head_ptr) = record;
    thr_tail_ptr = record;
    ++thr_id_count;
    if (detached) ++thr_detached_count;
  }
  *id = made;
  return THR_ERR_OK;
}

// Returns the raw pthread error number, not a code of this layer, and does not register the
// thread; ThrCreate2 does both.
int ThrPCreate(const THR_ATTRIBUTES* attributes, THR_START start, void* argument, THR_ID* id) {
  THR_ATTRIBUTES const given = attributes != nullptr ? *attributes : THR_ATTRIBUTES{0, 0, 0};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return rc;
  // Results of the attribute setters are ignored, so a scope the system refuses leaves the default
  // in place.
  if (given.scope == THR_SCOPE_SYSTEM) pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  if (given.scope == THR_SCOPE_PROCESS) pthread_attr_setscope(&attr, PTHREAD_SCOPE_PROCESS);
  pthread_attr_setdetachstate(&attr, given.detach == THR_DETACHED ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  pthread_attr_setstacksize(&attr, StackSize(given.stack_size));
  pthread_t thread;
  rc = pthread_create(&thread, &attr, start, argument);
  pthread_attr_destroy(&attr);
  if (rc == 0 && id != nullptr) *id = static_cast<THR_ID>(thread);
  return rc;
}

int ThrDetach(THR_ID id) {
  if (thr_threaded == 0) return THR_ERR_NOT_INITIALIZED;
  Guard guard(&cs_thrtab);
  if (guard.failed()) return THR_ERR_SYSTEM;
  ThrRecord* record = FindLocked(id);
  if (record == nullptr) return THR_ERR_INVALID_ID;
  // Counted once even if the thread is detached again, since ThrWaitAll subtracts this count from
  // the total.
  if (record->detached == 0) {
    record->detached = 1;
    ++thr_detached_count;
  }
  return pthread_detach(static_cast<pthread_t>(id)) == 0 ? THR_ERR_OK : THR_ERR_INVALID_ID;
}

int ThrCancel(THR_ID id) {
  if (thr_threaded == 0) return THR_ERR_NOT_INITIALIZED;
  if (!Known(id) || pthread_cancel(static_cast<pthread_t>(id)) != 0) return THR_ERR_INVALID_ID;
  // From here on the id is unknown, so ThrWait and ThrExitCode answer THR_ERR_INVALID_ID to other
  // threads.
  Remove(id);
  return THR_ERR_OK;
}

int ThrKill(THR_ID id, int signal) {
  if (thr_threaded == 0) return THR_ERR_NOT_INITIALIZED;
  if (!Known(id)) return THR_ERR_INVALID_ID;
  int const rc = pthread_kill(static_cast<pthread_t>(id), signal);
  if (rc == 0) return THR_ERR_OK;
  return rc == ESRCH ? THR_ERR_INVALID_ID : rc == EINVAL ? THR_ERR_INVALID_PARAMETER : THR_ERR_SYSTEM;
}

void ThrExit(void* result) { pthread_exit(result); }
// Takes the calling thread off the table; other threads can then no longer wait for it by id.
void ThrCleanup(void) { Remove(Self()); }
void ThrCleanupKeyMem(void) {}
THR_ID ThrGetCurrentId(void) { return Self(); }
int ThrIdEqual(THR_ID a, THR_ID b) { return a == b ? 1 : 0; }

char* ThrId2Str(char* buffer, THR_ID id) {
  // The largest 64-bit number has 20 digits, so the buffer must hold 21 bytes with the terminator.
  std::snprintf(buffer, 21, "%lu", id);
  return buffer;
}

// Tests without blocking. Finding the thread finished also joins it and drops its record, so the
// result can be fetched once; a later call gives THR_ERR_INVALID_ID.
int ThrExitCode(THR_ID id, void** result) {
  if (thr_threaded == 0) return THR_ERR_NOT_INITIALIZED;
  if (id == Self()) return THR_ERR_ALIVE;
  if (!Known(id)) return THR_ERR_INVALID_ID;
  void* value = nullptr;
  int const rc = pthread_tryjoin_np(static_cast<pthread_t>(id), &value);
  if (rc == EBUSY) return THR_ERR_ALIVE;
  if (rc == ESRCH || rc == EINVAL) return THR_ERR_INVALID_ID;
  if (rc != 0) return THR_ERR_SYSTEM;
  if (result != nullptr) *result = value;
  Remove(id);
  return THR_ERR_OK;
}

// THR_INVALID_ID as id means wait for all. A single join drops the record whether it succeeds or
// fails, except on EDEADLK, where the thread is still there to be joined.
int ThrWait(THR_ID id, void** result) {
  if (thr_threaded == 0) return THR_ERR_NOT_INITIALIZED;
  if (id == Self()) return THR_ERR_DEADLOCK;
  if (id == THR_INVALID_ID) return WaitForAll(result);
  if (!Known(id)) return THR_ERR_INVALID_ID;
  void* value = nullptr;
  int const rc = pthread_join(static_cast<pthread_t>(id), &value);
  if (rc == EDEADLK) return THR_ERR_DEADLOCK;
  Remove(id);
  if (rc != 0) return THR_ERR_INVALID_ID;
  if (result != nullptr) *result = value;
  return THR_ERR_OK;
}

// Returns as soon as one joinable thread has finished, not when all have. It polls them with
// ThrExitCode and sleeps a second between passes.
int ThrWaitAll(THR_ID* id, void** result) {
  if (id != nullptr) *id = THR_INVALID_ID;
  if (thr_threaded == 0) return THR_ERR_NOT_INITIALIZED;
  if (!ClaimWait()) return THR_ERR_DEADLOCK;
  THR_ID const self = Self();
  for (;;) {
    std::vector<THR_ID> ids;
    {
      Guard guard(&cs_thrtab);
      // The remaining one is taken to be the caller: with 3 threads, 1 of them detached, 2 are
      // left and it goes on; with 2 and 1 detached there is nobody to wait for.
      if (thr_id_count - thr_detached_count <= 1) {
        // This takes cs_thrinc while cs_thrtab is held, so the two must not be nested the other
        // way round.
        ReleaseWait();
        return THR_ERR_DEADLOCK;
      }
      for (ThrRecord* r = thr_head_ptr; r != nullptr; r = r->next)
        if (r->id != self && r->detached == 0) ids.push_back(r->id);
    }
    for (THR_ID candidate : ids) {
      void* value = nullptr;
      int const rc = ThrExitCode(candidate, &value);
      // An invalid id means that the thread was joined or removed since the list was copied, so
      // the next one is tried.
      if (rc == THR_ERR_ALIVE || rc == THR_ERR_INVALID_ID) continue;
      ReleaseWait();
      if (rc != THR_ERR_OK) return rc;
      if (id != nullptr) *id = candidate;
      if (result != nullptr) *result = value;
      return THR_ERR_OK;
    }
    ::sleep(1);
  }
}

void* ThrMalloc(std::size_t size) { return std::malloc(size); }

int ThrFree(void* pointer) {
  std::free(pointer);
  return THR_ERR_OK;
}

// The variable should start at -1 for a new key. If it already holds a listed key it is left alone
// and THR_ERR_EXISTS is returned, so when two threads race on one variable the second finds the
// key of the first.
int ThrKeyGet(THR_KEY* key, THR_DESTRUCTOR destructor) {
  if (key == nullptr) return THR_ERR_INVALID_PARAMETER;
  Guard guard(&cs_thrlib, thr_threaded != 0);
  if (guard.failed()) return THR_ERR_SYSTEM;
  for (KeyEntry* e = thr_dest_table; e != nullptr; e = e->next)
    if (e->key == *key) return THR_ERR_EXISTS;
  *key = -1;
  pthread_key_t made;
  if (pthread_key_create(&made, destructor) != 0) return THR_ERR_RESOURCES;
  *key = static_cast<THR_KEY>(made);
  auto* entry = static_cast<KeyEntry*>(std::malloc(sizeof(KeyEntry)));
  if (entry == nullptr) return THR_ERR_NO_MEMORY;
  *entry = {destructor, *key, thr_dest_table};
  thr_dest_table = entry;
  return THR_ERR_OK;
}

int ThrKeyDel(THR_KEY* key) {
  if (key == nullptr) return THR_ERR_INVALID_PARAMETER;
  Guard guard(&cs_thrlib, thr_threaded != 0);
  if (guard.failed()) return THR_ERR_SYSTEM;
  if (*key == -1) return THR_ERR_INVALID_PARAMETER;
  if (pthread_key_delete(static_cast<pthread_key_t>(*key)) != 0) return THR_ERR_INVALID_KEY;
  // Walks the links rather than the entries, so the head needs no special case. Values that
  // threads still store under the key are not destroyed.
  for (KeyEntry** link = &thr_dest_table; *link != nullptr; link = &(*link)->next) {
    if ((*link)->key != *key) continue;
    KeyEntry* gone = *link;
    *link = gone->next;
    std::free(gone);
    break;
  }
  *key = -1;
  return THR_ERR_OK;
}

int ThrKeyVarSet(THR_KEY* key, void* value) {
  if (key == nullptr) return THR_ERR_INVALID_PARAMETER;
  // An unset key is created on the way, without a destructor, so stored memory is not freed at
  // thread end. THR_ERR_EXISTS means another thread was quicker and the key is usable.
  if (*key == -1) {
    int const rc = ThrKeyGet(key, nullptr);
    if (rc != THR_ERR_OK && rc != THR_ERR_EXISTS) return rc;
  }
  int const rc = pthread_setspecific(static_cast<pthread_key_t>(*key), value);
  if (rc == 0) return THR_ERR_OK;
  return rc == ENOMEM ? THR_ERR_NO_MEMORY : rc == EINVAL ? THR_ERR_INVALID_KEY : THR_ERR_SYSTEM;
}

void* ThrKeyVarGet(THR_KEY* key) {
  if (key == nullptr) return nullptr;
  if (*key == -1) {
    int const rc = ThrKeyGet(key, nullptr);
    if (rc != THR_ERR_OK && rc != THR_ERR_EXISTS) return nullptr;
  }
  return pthread_getspecific(static_cast<pthread_key_t>(*key));
}

// The three ThrVar functions exclude one another through cs_thrinc once threading is on. The
// return value is read before the guard releases it, so it is the value this call produced.
std::int64_t ThrVarSet(std::int64_t* variable, std::int64_t value) {
  Guard guard(&cs_thrinc, thr_threaded != 0);
  return *variable = value;
}

std::int64_t ThrVarIncrement(std::int64_t* variable) {
  Guard guard(&cs_thrinc, thr_threaded != 0);
  return ++*variable;
}

std::int64_t ThrVarDecrement(std::int64_t* variable) {
  Guard guard(&cs_thrinc, thr_threaded != 0);
  return --*variable;
}

}  // extern "C"
