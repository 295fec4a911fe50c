#pragma once
// Whether a helper process a test started has ended, without reaping it: the
// owner's own reap (and its kill before that) still finds the process.

#include <sys/types.h>
#include <sys/wait.h>

namespace qesa::test {

inline bool childEnded(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

}  // namespace qesa::test
