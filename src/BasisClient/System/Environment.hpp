// Environment variables, the program's own path and the process id.
#pragma once

namespace System {

class Environment {
 public:
  // The value, or fallback when the variable is not set.
  static const char* getenv(const char* name, const char* fallback = nullptr);
  // True when the system accepted the assignment (kept by the environment, not copied).
  static bool putenv(char* assignment);
  // The path the program was started with; the part after the last '/' when
  // baseNameOnly (cached). Null when the process has no first argument.
  static const char* getExecutable(bool baseNameOnly);
  // DIR_GLOBAL when set and not empty, else ZYR_DIR_GLOBAL (possibly null).
  static const char* getGlobalDir();
};

class ProcessInformation {
 public:
  static long getProcessID();
};

}  // namespace System
