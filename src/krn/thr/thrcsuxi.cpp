/*
 * Implements plain and recursive mutexes, critical sections, events, counting semaphores and
 * read-write locks on POSIX mutexes and condition variables. An event is a flag guarded by a mutex
 * and a condition; semaphores and read-write locks keep their counters under a mutex of their own
 * and sleep on such events, checking the counters again after each wake-up. Critical sections
 * initialise themselves on first lock, serialised by one global mutex. Many operations return
 * success without locking until ThrProcInit has set thr_threaded, so threading must not be
 * switched on between a lock and its unlock.
 */
#include "krn/thr/thrcsuxi.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "krn/thr/thrxx.hpp"

namespace {

// Any other marker value counts as not initialised, so a zero-filled static section can be passed
// straight to ThrCSLock.
constexpr std::uint32_t kDone = 0x444F4E45U;  // "DONE"
pthread_mutex_t cs_mutex = PTHREAD_MUTEX_INITIALIZER;

bool threaded() { return thr_threaded != 0; }

// The acquire load pairs with the release store in ThrCSInit2: whoever sees kDone also sees the
// finished mutex, count and tag.
std::uint32_t marker(const THR_CRITICAL_SECTION* s) { return __atomic_load_n(&s->marker, __ATOMIC_ACQUIRE); }

// The copy belongs to the lock object and is freed by its delete function. A failed copy leaves
// null, which panic prints as "not set".
char* copyTag(const char* tag) { return tag != nullptr ? ::strdup(tag) : nullptr; }

int initRecursive(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return THR_ERR_SYSTEM;
  int rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  return rc == 0 ? THR_ERR_OK : THR_ERR_SYSTEM;
}

[[noreturn]] void panic(const char* function, const char* tag) {
  std::fprintf(stderr, "%s: PANIC: #unlock > #lock, tag: \"%s\"\n", function, tag != nullptr ? tag : "not set");
  std::abort();
}

// Waits for the event's flag; `reset` clears it afterwards.
int waitEvent(THR_EVENT* event, long milliseconds, bool reset) {
  // A negative time waits without limit, 0 just tests the flag, and a positive time sets a
  // deadline. Without threads the call succeeds whatever the flag says.
  if (!threaded()) return THR_ERR_OK;
  timespec deadline{};
  if (milliseconds > 0) {
    // The condition is created with default attributes and therefore measures deadlines on
    // CLOCK_REALTIME. Being absolute, the deadline is not extended by spurious wake-ups.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (milliseconds % 1000) * 1000000L;
    // Nanoseconds must stay below one second: 2500 ms from x.7 s gives x+2 s and 1200000000 ns,
    // which becomes x+3 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  if (pthread_mutex_lock(&event->mutex) != 0) return THR_ERR_SYSTEM;
  int rc = THR_ERR_OK;
  while (event->set == 0) {
    if (milliseconds == 0) {
      rc = THR_ERR_TIMEOUT;
      break;
    }
    int const w = milliseconds < 0 ? pthread_cond_wait(&event->condition, &event->mutex)
                                   : pthread_cond_timedwait(&event->condition, &event->mutex, &deadline);
    if (w == ETIMEDOUT) {
      // The flag can be set just as the time runs out; that still counts as success.
      rc = event->set != 0 ? THR_ERR_OK : THR_ERR_TIMEOUT;
      break;
    }
    if (w != 0) {
      rc = THR_ERR_SYSTEM;
      break;
    }
  }
  // Cleared while the mutex is still held, so one set releases one resetting waiter.
  if (rc == THR_ERR_OK && reset) event->set = 0;
  pthread_mutex_unlock(&event->mutex);
  return rc;
}

// Destroys both parts even if the first fails. It does not look at thr_init_done, so the init
// functions can use it to undo their work.
int destroyEvent(THR_EVENT* event) {
  int const a = pthread_mutex_destroy(&event->mutex);
  int const b = pthread_cond_destroy(&event->condition);
  return a == 0 && b == 0 ? THR_ERR_OK : THR_ERR_SYSTEM;
}

}  // namespace

extern "C" {

int ThrMtxInit(pthread_mutex_t* mutex) { return pthread_mutex_init(mutex, nullptr) == 0 ? 0 : THR_ERR_SYSTEM; }

int ThrMtxLock(pthread_mutex_t* mutex) {
  if (!threaded()) return THR_ERR_OK;
  return pthread_mutex_lock(mutex) == 0 ? 0 : THR_ERR_SYSTEM;
}

int ThrMtxUnlock(pthread_mutex_t* mutex) {
  if (!threaded()) return THR_ERR_OK;
  return pthread_mutex_unlock(mutex) == 0 ? 0 : THR_ERR_SYSTEM;
}

int ThrMtxTryLock(pthread_mutex_t* mutex) {
  if (!threaded()) return THR_ERR_OK;
  // A mutex that is merely busy also gives THR_ERR_NOT_OWNER.
  return pthread_mutex_trylock(mutex) == 0 ? 0 : THR_ERR_NOT_OWNER;
}

int ThrMtxDelete(pthread_mutex_t* mutex) {
  if (thr_init_done == 0) return THR_ERR_NOT_INITIALIZED;
  return pthread_mutex_destroy(mutex) == 0 ? 0 : THR_ERR_SYSTEM;
}

int ThrRecMtxInit(THR_REC_MUTEX* mutex, const char* tag) {
  if (initRecursive(&mutex->mutex) != 0) return THR_ERR_SYSTEM;
  mutex->count = 0;
  mutex->owner = -1;
  mutex->tag = copyTag(tag);
  return THR_ERR_OK;
}

// Locks even when threading is off, unlike ThrMtxLock. The count is changed only while the mutex
// is held.
int ThrRecMtxLock(THR_REC_MUTEX* mutex) {
  if (pthread_mutex_lock(&mutex->mutex) != 0) return THR_ERR_INVALID_PARAMETER;
  ++mutex->count;
  return THR_ERR_OK;
}

int ThrRecMtxUnlock(THR_REC_MUTEX* mutex) {
  // The caller must still hold the mutex here. A count of 1 passes and becomes 0; one more unlock
  // finds 0 and aborts the process.
  if (mutex->count-- <= 0) panic("ThrRecMtxUnlock", mutex->tag);
  return pthread_mutex_unlock(&mutex->mutex) == 0 ? 0 : THR_ERR_INVALID_PARAMETER;
}

int ThrRecMtxDelete(THR_REC_MUTEX* mutex) {
  if (thr_init_done == 0) return THR_ERR_NOT_INITIALIZED;
  std::free(mutex->tag);
  mutex->tag = nullptr;
  return pthread_mutex_destroy(&mutex->mutex) == 0 ? 0 : THR_ERR_SYSTEM;
}

int ThrCSInit2(THR_CRITICAL_SECTION* section, const char* tag) {
  int const rc = ThrIProcInit();
  if (rc != 0) return rc;
  if (pthread_mutex_lock(&cs_mutex) != 0) return THR_ERR_SYSTEM;
  int result = THR_ERR_EXISTS;
  // Checked under cs_mutex, so of several threads arriving together one initialises and the others
  // get THR_ERR_EXISTS.
  if (marker(section) != kDone) {
    result = initRecursive(&section->mutex);
    if (result == THR_ERR_OK) {
      section->count = 0;
      section->owner = -1;
      section->tag = copyTag(tag);
      // Stored last, because ThrCSLock uses the section without cs_mutex as soon as it sees this
      // value.
      __atomic_store_n(&section->marker, kDone, __ATOMIC_RELEASE);
    }
  }
  pthread_mutex_unlock(&cs_mutex);
  return result;
}

int ThrCSLock(THR_CRITICAL_SECTION* section) {
  if (!threaded()) return THR_ERR_OK;
  int const rc = ThrIProcInit();
  if (rc != 0) return rc;
  // The result of the initialisation is ignored, since another thread may have been quicker; the
  // marker alone decides.
  if (marker(section) != kDone) {
    (void)ThrCSInit2(section, nullptr);
    if (marker(section) != kDone) return THR_ERR_INTERNAL;
  }
  if (pthread_mutex_lock(&section->mutex) != 0) return THR_ERR_INVALID_PARAMETER;
  ++section->count;
  return THR_ERR_OK;
}

int ThrCSUnlock(THR_CRITICAL_SECTION* section) {
  if (!threaded()) return THR_ERR_OK;
  if (thr_init_done == 0 || marker(section) != kDone) return THR_ERR_NOT_INITIALIZED;
  if (section->count-- <= 0) panic("ThrCSUnlock", section->tag);
  return pthread_mutex_unlock(&section->mutex) == 0 ? 0 : THR_ERR_INVALID_PARAMETER;
}

int ThrCSDelete(THR_CRITICAL_SECTION* section) {
  if (!threaded()) return THR_ERR_OK;
  if (thr_init_done == 0) return THR_ERR_NOT_INITIALIZED;
  if (pthread_mutex_lock(&cs_mutex) != 0) return THR_ERR_SYSTEM;
  int result = THR_ERR_NOT_INITIALIZED;
  if (marker(section) == kDone) {
    // With the marker cleared, a later ThrCSLock initialises the section anew. No thread may hold
    // or await it at this point.
    __atomic_store_n(&section->marker, 0U, __ATOMIC_RELEASE);
    std::free(section->tag);
    section->tag = nullptr;
    result = pthread_mutex_destroy(&section->mutex) == 0 ? 0 : THR_ERR_SYSTEM;
  }
  pthread_mutex_unlock(&cs_mutex);
  return result;
}

int ThrEvtInit(THR_EVENT* event) {
  if (pthread_cond_init(&event->condition, nullptr) != 0) return THR_ERR_SYSTEM;
  if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
    pthread_cond_destroy(&event->condition);
    return THR_ERR_SYSTEM;
  }
  event->set = 0;
  return THR_ERR_OK;
}

int ThrEvtSet(THR_EVENT* event) {
  if (!threaded()) return THR_ERR_OK;
  if (pthread_mutex_lock(&event->mutex) != 0) return THR_ERR_SYSTEM;
  // The flag keeps the event for a thread that starts waiting later. The signal need not wake more
  // than one waiter, so semaphores and shared locks set the event again to pass it on.
  event->set = 1;
  int const a = pthread_cond_signal(&event->condition);
  int const b = pthread_mutex_unlock(&event->mutex);
  return a == 0 && b == 0 ? THR_ERR_OK : THR_ERR_SYSTEM;
}

int ThrEvtReset(THR_EVENT* event) {
  if (!threaded()) return THR_ERR_OK;
  if (pthread_mutex_lock(&event->mutex) != 0) return THR_ERR_SYSTEM;
  event->set = 0;
  return pthread_mutex_unlock(&event->mutex) == 0 ? 0 : THR_ERR_SYSTEM;
}

int ThrEvtWait(THR_EVENT* event, long milliseconds) { return waitEvent(event, milliseconds, false); }
int ThrEvtWaitReset(THR_EVENT* event, long milliseconds) { return waitEvent(event, milliseconds, true); }

int ThrEvtDelete(THR_EVENT* event) {
  if (thr_init_done == 0) return THR_ERR_NOT_INITIALIZED;
  return destroyEvent(event);
}

int ThrSemInit(THR_SEMAPHORE* semaphore, int count) {
  if (pthread_mutex_init(&semaphore->mutex, nullptr) != 0) return THR_ERR_SYSTEM;
  if (ThrEvtInit(&semaphore->wakeUp) != 0) {
    pthread_mutex_destroy(&semaphore->mutex);
    return THR_ERR_SYSTEM;
  }
  semaphore->count = count;
  return THR_ERR_OK;
}

int ThrSemUp(THR_SEMAPHORE* semaphore, int n) {
  // Remembered once, so that the unlock matches the lock taken here.
  bool const locked = threaded();
  if (locked && pthread_mutex_lock(&semaphore->mutex) != 0) return THR_ERR_SYSTEM;
  // Setting the event before raising the count does no harm: a woken thread needs this mutex
  // before it can read the count.
  int const rc = ThrEvtSet(&semaphore->wakeUp);
  semaphore->count += n;
  if (locked) pthread_mutex_unlock(&semaphore->mutex);
  return rc;
}

int ThrSemDown(THR_SEMAPHORE* semaphore, int n) {
  // Taking several units at once is not supported.
  if (n != 1) return THR_ERR_NOT_SUPPORTED;
  bool const locked = threaded();
  if (locked && pthread_mutex_lock(&semaphore->mutex) != 0) return THR_ERR_SYSTEM;
  for (;;) {
    if (semaphore->count > 0) {
      --semaphore->count;
      if (locked) pthread_mutex_unlock(&semaphore->mutex);
      return THR_ERR_OK;
    }
    // Without threads nobody else can raise the count.
    if (!locked) return THR_ERR_DEADLOCK;
    // Must be released before sleeping, or ThrSemUp could not raise the count. An up that falls in
    // between is not lost, as the event stays set.
    pthread_mutex_unlock(&semaphore->mutex);
    int const rc = ThrEvtWaitReset(&semaphore->wakeUp, -1);
    if (rc != 0) return rc;
    if (pthread_mutex_lock(&semaphore->mutex) != 0) return THR_ERR_SYSTEM;
    // One set wakes one waiter, so it is passed on while units remain. After an up of 3 with three
    // waiters, the first sees 3 and the second 2, and both set it again; the third sees 1 and does
    // not.
    if (semaphore->count >= 2) ThrEvtSet(&semaphore->wakeUp);
  }
}

int ThrSemDelete(THR_SEMAPHORE* semaphore) {
  if (thr_init_done == 0) return THR_ERR_NOT_INITIALIZED;
  int const a = destroyEvent(&semaphore->wakeUp);
  int const b = pthread_mutex_destroy(&semaphore->mutex);
  return a == 0 && b == 0 ? THR_ERR_OK : THR_ERR_SYSTEM;
}

int ThrRwlInit(THR_RWLOCK* lock) {
  if (pthread_mutex_init(&lock->mutex, nullptr) != 0) return THR_ERR_SYSTEM;
  if (ThrEvtInit(&lock->readers) != 0) {
    pthread_mutex_destroy(&lock->mutex);
    return THR_ERR_SYSTEM;
  }
  if (ThrEvtInit(&lock->writers) != 0) {
    destroyEvent(&lock->readers);
    pthread_mutex_destroy(&lock->mutex);
    return THR_ERR_SYSTEM;
  }
  // Positive counts the readers, -1 marks a writer and 0 means free.
  lock->state = 0;
  lock->waitingWriters = 0;
  return THR_ERR_OK;
}

int ThrRwlSharedLock(THR_RWLOCK* lock, long milliseconds) {
  bool woken = false;
  for (;;) {
    if (pthread_mutex_lock(&lock->mutex) != 0) return THR_ERR_SYSTEM;
    // A waiting writer holds back new readers, so a steady stream of them cannot starve it.
    if (lock->state >= 0 && lock->waitingWriters == 0) {
      ++lock->state;
      pthread_mutex_unlock(&lock->mutex);
      if (woken) ThrEvtSet(&lock->readers);  // wake the next reader too
      return THR_ERR_OK;
    }
    pthread_mutex_unlock(&lock->mutex);
    if (milliseconds == 0) return THR_ERR_TIMEOUT;
    if (!threaded()) return THR_ERR_DEADLOCK;
    // The time limit applies to each wait; a reader that wakes but finds the lock taken starts a
    // fresh one.
    int const rc = ThrEvtWaitReset(&lock->readers, milliseconds);
    if (rc != 0) return rc;
    woken = true;
  }
}

int ThrRwlExclusiveLock(THR_RWLOCK* lock, long milliseconds) {
  if (pthread_mutex_lock(&lock->mutex) != 0) return THR_ERR_SYSTEM;
  // Announced before the first attempt so that new readers hold back. Success and giving up after
  // a failed attempt both take it back.
  ++lock->waitingWriters;
  pthread_mutex_unlock(&lock->mutex);
  int waitRc = THR_ERR_OK;
  for (;;) {
    if (pthread_mutex_lock(&lock->mutex) != 0) return THR_ERR_SYSTEM;
    if (lock->state == 0) {
      lock->state = -1;
      --lock->waitingWriters;
      pthread_mutex_unlock(&lock->mutex);
      return THR_ERR_OK;
    }
    // Tested after the state, so a wait that timed out still gets one last attempt at the lock.
    if (milliseconds == 0 || waitRc != 0 || !threaded()) {
      --lock->waitingWriters;
      pthread_mutex_unlock(&lock->mutex);
      if (milliseconds == 0) return THR_ERR_TIMEOUT;
      return waitRc != 0 ? waitRc : THR_ERR_DEADLOCK;
    }
    pthread_mutex_unlock(&lock->mutex);
    waitRc = ThrEvtWaitReset(&lock->writers, milliseconds);
  }
}

int ThrRwlUnlock(THR_RWLOCK* lock) {
  if (pthread_mutex_lock(&lock->mutex) != 0) return THR_ERR_SYSTEM;
  if (lock->state < 0) {
    lock->state = 0;
  } else if (lock->state > 0) {
    --lock->state;
  }
  // The last one out wakes a writer if one waits, otherwise a reader, who then wakes the next.
  // With two readers the first unlock leaves 1 and wakes nobody.
  if (lock->state == 0) ThrEvtSet(lock->waitingWriters > 0 ? &lock->writers : &lock->readers);
  pthread_mutex_unlock(&lock->mutex);
  return THR_ERR_OK;
}

int ThrRwlDelete(THR_RWLOCK* lock) {
  if (thr_init_done == 0) return THR_ERR_NOT_INITIALIZED;
  int const a = destroyEvent(&lock->readers);
  int const b = destroyEvent(&lock->writers);
  int const c = pthread_mutex_destroy(&lock->mutex);
  return a == 0 && b == 0 && c == 0 ? THR_ERR_OK : THR_ERR_SYSTEM;
}

}  // extern "C"
