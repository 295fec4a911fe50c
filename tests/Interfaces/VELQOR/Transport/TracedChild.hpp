#pragma once
// Runs work in a child process whose runtime traces into a fresh directory,
// with the options set through the trace environment variables, and hands
// back what the child left in its trace files. The child ends with exit(),
// so the runtime's exit handler is what flushes and closes the trace.

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Interfaces/Foundation/Tools/Configuration.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"

namespace qesa::test {

struct TracedChild {
  int exitStatus = -1;  // -1: the child did not exit normally
  std::string trace;    // all trace files, one after the other
};

// work returns the child's exit status.
inline TracedChild runTracedChild(const char* options, const std::function<int()>& work) {
  char pattern[] = "/tmp/qesa_rttrace_XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  TracedChild result;
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("QDX_VELQOR_TRACEFILE", (dir + "/client.trc").c_str(), 1);
    ::setenv("QDX_VELQOR_TRACEOPTS", options, 1);
    VELQOR::Configuration::resetClientTraceEnvVarsForTest();
    VELQOR_DetachDynamicLibrary();  // built anew, now reading the environment
    (void)VELQOR::GetClientRuntime();
    std::exit(work());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  }
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      if (entry->d_name[0] == '.') {
        continue;
      }
      std::ifstream in(dir + "/" + entry->d_name, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      result.trace += text.str();
    }
    ::closedir(d);
  }
  (void)std::system(("rm -rf '" + dir + "'").c_str());
  return result;
}

}  // namespace qesa::test
