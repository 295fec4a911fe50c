#pragma once
// Shared pieces of the client trace tests: a runtime, a scratch directory and
// file helpers.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/TraceRuntime.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "mio/base/impl/allocator.hpp"

namespace trace_test {

class TestRuntime : public VELQOR::TraceRuntime {
 public:
  mion::allocator& global_allocator() override { return mion::allocator::global_allocator(); }
  void lockSecureStore() override { ++locks; }
  void unlockSecureStore() override { --locks; }
  const mion::basic_string<char>& getOsUsername() override { return user; }
  int locks = 0;
  mion::basic_string<char> user{"tester", mion::allocator::global_allocator()};
};

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/qesa_trace_XXXXXX";
    m_path = ::mkdtemp(pattern);
  }
  ~ScratchDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// The process-wide tracing switch on while a test traces into `tracer`; on
// leaving, the tracer's options are cleared and the switch is as it was found.
class TracingOn {
 public:
  explicit TracingOn(VELQOR::Tracer& tracer)
      : m_tracer(tracer), m_anyTracing(VELQOR::g_isAnyTracingEnabled.exchange(true)) {}
  ~TracingOn() {
    m_tracer.setTraceOptions(nullptr);
    VELQOR::g_isAnyTracingEnabled = m_anyTracing;
  }
  TracingOn(const TracingOn&) = delete;
  TracingOn& operator=(const TracingOn&) = delete;

 private:
  VELQOR::Tracer& m_tracer;
  bool m_anyTracing;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

inline unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

inline std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace trace_test
