// CPU time (user + system) of the process or of the calling thread, for
// client-side costs measured while the peer runs on other threads of the
// same process or in a process of its own.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace qesa::bench {

inline std::int64_t nanoseconds(const timeval& t) {
  return std::int64_t(t.tv_sec) * 1000000000LL + std::int64_t(t.tv_usec) * 1000LL;
}

// who: RUSAGE_SELF or RUSAGE_THREAD.
inline std::int64_t cpuNanoseconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return nanoseconds(usage.ru_utime) + nanoseconds(usage.ru_stime);
}

inline std::int64_t threadCpuNanoseconds() { return cpuNanoseconds(RUSAGE_THREAD); }

// Where a thread's CPU goes: user and system time, page faults and context
// switches, to tell the client's own work from what the kernel does for it.
struct ThreadUsage {
  std::int64_t userNs = 0;
  std::int64_t systemNs = 0;
  std::int64_t minorFaults = 0;
  std::int64_t majorFaults = 0;
  std::int64_t voluntarySwitches = 0;
  std::int64_t involuntarySwitches = 0;

  static ThreadUsage now() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    ThreadUsage u;
    u.userNs = nanoseconds(usage.ru_utime);
    u.systemNs = nanoseconds(usage.ru_stime);
    u.minorFaults = usage.ru_minflt;
    u.majorFaults = usage.ru_majflt;
    u.voluntarySwitches = usage.ru_nvcsw;
    u.involuntarySwitches = usage.ru_nivcsw;
    return u;
  }

  ThreadUsage& operator+=(const ThreadUsage& o) {
    userNs += o.userNs;
    systemNs += o.systemNs;
    minorFaults += o.minorFaults;
    majorFaults += o.majorFaults;
    voluntarySwitches += o.voluntarySwitches;
    involuntarySwitches += o.involuntarySwitches;
    return *this;
  }
  friend ThreadUsage operator-(ThreadUsage a, const ThreadUsage& b) {
    a.userNs -= b.userNs;
    a.systemNs -= b.systemNs;
    a.minorFaults -= b.minorFaults;
    a.majorFaults -= b.majorFaults;
    a.voluntarySwitches -= b.voluntarySwitches;
    a.involuntarySwitches -= b.involuntarySwitches;
    return a;
  }
};

}  // namespace qesa::bench
