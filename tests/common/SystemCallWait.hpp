#pragma once
// Whether another thread of the test sits in a system call: the thread that
// blocks on a lock the test holds (a file lock, a stream's lock).

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

namespace qesa::test {

// Waits until the thread whose id lands in tid is in the system call `call`
// (SYS_...). The bound is against a hang, not a timing check.
inline bool waitsInSystemCall(const std::atomic<pid_t>& tid, long call) {
  for (int i = 0; i < 20000; ++i) {
    if (tid.load() != 0) {
      std::ifstream state("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
      long now = -1;
      if (state >> now && now == call) return true;
    }
    ::usleep(1000);
  }
  return false;
}

}  // namespace qesa::test
