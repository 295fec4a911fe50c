// A condition variable bound to SystemMutex: a wait releases the mutex
// completely (whatever its recursion depth) and restores it afterwards.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace Synchronization {

class SystemMutex;

class SystemCondVariable {
 public:
  SystemCondVariable();
  ~SystemCondVariable();
  SystemCondVariable(const SystemCondVariable&) = delete;
  SystemCondVariable& operator=(const SystemCondVariable&) = delete;

  void signal();
  void broadcast();
  // The caller must hold mutex.
  void wait(SystemMutex& mutex);
  // Relative microseconds, 0 = no limit; true when the time ran out.
  bool timedWait(SystemMutex& mutex, std::uint64_t timeoutUs);

 private:
  bool wait_(SystemMutex& mutex, const struct timespec* deadline);
  pthread_cond_t m_cond;
};

}  // namespace Synchronization
