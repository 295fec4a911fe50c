/*
 * Wraps the process environment and id, and finds the program's path from the kernel's copy of the
 * command line. The path and its base name are kept for the life of the process, so callers may
 * hold on to the pointers.
 */
#include "BasisClient/System/Environment.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "BasisClient/System/UX.hpp"

namespace System {

const char* Environment::getenv(const char* name, const char* fallback) {
  if (name == nullptr) return fallback;
  const char* v = ::getenv(name);
  return v != nullptr ? v : fallback;
}

bool Environment::putenv(char* assignment) { return ::putenv(assignment) == 0; }

namespace {

// The first element of the argument vector, read once from the kernel's copy.
const char* firstArgument() {
  static const char* argument = []() -> const char* {
    static char buffer[4096];
    int fd = UX::open("/proc/self/cmdline", O_RDONLY);
    if (fd < 0) return nullptr;
    // One byte stays free for the terminator. The kernel separates arguments with null bytes, so
    // the buffer read as a string ends after the first one.
    ssize_t n = UX::readFull(fd, buffer, sizeof buffer - 1);
    UX::close(fd);
    if (n <= 0) return nullptr;
    buffer[n] = '\0';
    return buffer;
  }();
  return argument;
}

}  // namespace

const char* Environment::getExecutable(bool baseNameOnly) {
  const char* path = firstArgument();
  if (!baseNameOnly || path == nullptr) return path;
  static std::atomic<const char*> baseName{nullptr};
  const char* b = baseName.load(std::memory_order_acquire);
  // Threads racing here compute the same pointer into the static buffer, so a second store changes
  // nothing.
  if (b == nullptr) {
    const char* slash = std::strrchr(path, '/');
    b = slash != nullptr ? slash + 1 : path;
    baseName.store(b, std::memory_order_release);
  }
  return b;
}

const char* Environment::getGlobalDir() {
  const char* v = getenv("DIR_GLOBAL", nullptr);
  // An empty value counts as not set.
  if (v != nullptr && *v != '\0') return v;
  return getenv("ZYR_DIR_GLOBAL", nullptr);
}

long ProcessInformation::getProcessID() { return static_cast<long>(UX::getpid()); }

}  // namespace System
