// Lock objects of the kernel thread layer over POSIX mutexes and condition
// variables. Results are the thread layer's codes (krn/thr/thrxx.hpp).
// Critical sections and recursive mutexes count locks across threads; one
// unlock more than locks is fatal. Time limits are milliseconds: -1 waits
// without limit, 0 does not wait.
#pragma once

#include <pthread.h>

#include <cstdint>

extern "C" {

struct THR_REC_MUTEX {
  std::int32_t count;
  long owner;
  pthread_mutex_t mutex;
  char* tag;
};

// A zeroed section with a statically initialised mutex is set up by its first lock.
struct THR_CRITICAL_SECTION {
  std::uint32_t marker;
  std::int32_t count;
  long owner;
  pthread_mutex_t mutex;
  char* tag;
};
#define THR_CRITICAL_SECTION_INITIALIZER \
  { 0, 0, -1, PTHREAD_MUTEX_INITIALIZER, nullptr }

struct THR_EVENT {
  pthread_cond_t condition;
  pthread_mutex_t mutex;
  std::int32_t set;
};

struct THR_SEMAPHORE {
  pthread_mutex_t mutex;
  THR_EVENT wakeUp;
  std::int32_t count;
};

// Writers go first: a waiting writer holds back new readers.
struct THR_RWLOCK {
  pthread_mutex_t mutex;
  THR_EVENT readers;
  THR_EVENT writers;
  std::int32_t state;  // readers, -1 for a writer, 0 free
  std::int32_t waitingWriters;
};

int ThrMtxInit(pthread_mutex_t* mutex);
int ThrMtxLock(pthread_mutex_t* mutex);
int ThrMtxUnlock(pthread_mutex_t* mutex);
int ThrMtxTryLock(pthread_mutex_t* mutex);
int ThrMtxDelete(pthread_mutex_t* mutex);

int ThrRecMtxInit(THR_REC_MUTEX* mutex, const char* tag);
int ThrRecMtxLock(THR_REC_MUTEX* mutex);
int ThrRecMtxUnlock(THR_REC_MUTEX* mutex);
int ThrRecMtxDelete(THR_REC_MUTEX* mutex);

int ThrCSInit2(THR_CRITICAL_SECTION* section, const char* tag);
int ThrCSLock(THR_CRITICAL_SECTION* section);
int ThrCSUnlock(THR_CRITICAL_SECTION* section);
int ThrCSDelete(THR_CRITICAL_SECTION* section);

int ThrEvtInit(THR_EVENT* event);
int ThrEvtSet(THR_EVENT* event);
int ThrEvtReset(THR_EVENT* event);
int ThrEvtWait(THR_EVENT* event, long milliseconds);
int ThrEvtWaitReset(THR_EVENT* event, long milliseconds);
int ThrEvtDelete(THR_EVENT* event);

int ThrSemInit(THR_SEMAPHORE* semaphore, int count);
int ThrSemUp(THR_SEMAPHORE* semaphore, int n);
int ThrSemDown(THR_SEMAPHORE* semaphore, int n);
int ThrSemDelete(THR_SEMAPHORE* semaphore);

int ThrRwlInit(THR_RWLOCK* lock);
int ThrRwlSharedLock(THR_RWLOCK* lock, long milliseconds);
int ThrRwlExclusiveLock(THR_RWLOCK* lock, long milliseconds);
int ThrRwlUnlock(THR_RWLOCK* lock);
int ThrRwlDelete(THR_RWLOCK* lock);

}  // extern "C"
