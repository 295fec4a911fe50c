// CPU time (user + system) of the process or of the calling thread, for
// client-side costs measured while the peer runs on other threads of the
// same process or in a process of its own.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace qesa::bench {

// who: RUSAGE_SELF or RUSAGE_THREAD.
inline std::int64_t cpuNanoseconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return (std::int64_t(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000LL +
         (std::int64_t(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000LL;
}

inline std::int64_t threadCpuNanoseconds() { return cpuNanoseconds(RUSAGE_THREAD); }

}  // namespace qesa::bench
