// A POSIX mutex with a condition variable on the monotonic clock: the building
// block of the locks and semaphores that another thread than the locker may
// release (glibc mutexes and read-write locks must be released by their owner).
#pragma once

#include <pthread.h>
#include <time.h>

namespace Synchronization {
namespace impl {

class Monitor {
 public:
  Monitor() noexcept;
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Results are POSIX codes (0 success).
  int enter() noexcept { return ::pthread_mutex_lock(&m_mutex); }
  int leave() noexcept { return ::pthread_mutex_unlock(&m_mutex); }
  int wait() noexcept { return ::pthread_cond_wait(&m_cond, &m_mutex); }
  // ETIMEDOUT when the monotonic deadline passed.
  int waitUntil(const struct timespec& deadline) noexcept {
    return ::pthread_cond_timedwait(&m_cond, &m_mutex, &deadline);
  }
  int signal() noexcept { return ::pthread_cond_signal(&m_cond); }
  int broadcast() noexcept { return ::pthread_cond_broadcast(&m_cond); }
  pthread_mutex_t* mutex() noexcept { return &m_mutex; }
  int initResult() const noexcept { return m_initRc; }

 private:
  pthread_mutex_t m_mutex;
  pthread_cond_t m_cond;
  int m_initRc;
};

// Makes a condition variable that measures time-outs on the monotonic clock.
int initMonotonicCond(pthread_cond_t* cond) noexcept;

}  // namespace impl
}  // namespace Synchronization
