// CPU time of the calling thread (user + system), for client-side costs
// measured while the peer runs on other threads of the same process.
#pragma once

#include <sys/resource.h>

#include <cstdint>

namespace qesa::bench {

inline std::int64_t threadCpuNanoseconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return (std::int64_t(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000000LL +
         (std::int64_t(usage.ru_utime.tv_usec) + usage.ru_stime.tv_usec) * 1000LL;
}

}  // namespace qesa::bench
