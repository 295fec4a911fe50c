// Helpers for the system-layer tests: turn fatal assertions into catchable
// exceptions for one scope, read expanded messages, measure elapsed time.
#pragma once

#include <chrono>
#include <string>

#include "BasisClient/Diagnose/AssertError.hpp"

namespace systest {

// While alive, an assertion on this thread throws the AssertError instead of crashing.
class ThrowingAsserts {
 public:
  ThrowingAsserts() : m_previous(Diagnose::AssertError::getAssertErrorHandler()) {
    Diagnose::AssertError::setAssertErrorHandler(&throwIt);
  }
  ~ThrowingAsserts() { Diagnose::AssertError::setAssertErrorHandler(m_previous); }
  ThrowingAsserts(const ThrowingAsserts&) = delete;
  ThrowingAsserts& operator=(const ThrowingAsserts&) = delete;

 private:
  static void throwIt(const Diagnose::AssertError& e) { throw e; }
  Diagnose::AssertError::Handler m_previous;
};

// The first error's message with its arguments filled in.
inline std::string expanded(const mion::exception& e) {
  char buf[1024];
  e.begin().expand(buf, sizeof buf);
  e.mark_processed();
  return buf;
}

inline std::string argument(const mion::exception& e, const char* name) {
  const char* v = e.get_msgarg_by_name(name);
  return v != nullptr ? v : "<none>";
}

class Stopwatch {
 public:
  Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
  long long elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
  }

 private:
  std::chrono::steady_clock::time_point m_start;
};

}  // namespace systest
