#pragma once
// Shared pieces of the client trace tests: a runtime (one that counts what
// the trace holds), a scratch directory, file helpers and a bound for tests
// that would hang on a deadlock.

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/TraceRuntime.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "common/SystemCallWait.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/core_test_support.hpp"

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

// Counts the bytes live besides the blocks.
class ByteCountingAllocator : public coretest::CountingAllocator {
 public:
  std::atomic<long> liveBytes{0};

  void* allocateNoThrowImpl(unsigned long size, const void* hint) noexcept override {
    return counted(coretest::CountingAllocator::allocateNoThrowImpl(size, hint));
  }
  void* allocateAlignedNoThrowImpl(unsigned long size, unsigned long alignment, const void* hint) noexcept override {
    return counted(coretest::CountingAllocator::allocateAlignedNoThrowImpl(size, alignment, hint));
  }
  void deallocateImpl(void* p, const void* hint) noexcept override {
    if (p != nullptr) liveBytes -= static_cast<long>(::malloc_usable_size(p));
    coretest::CountingAllocator::deallocateImpl(p, hint);
  }

 private:
  void* counted(void* p) {
    if (p != nullptr) liveBytes += static_cast<long>(::malloc_usable_size(p));
    return p;
  }
};

// A runtime whose allocator shows what a writer holds; it outlives the writers made with it.
class CountingRuntime : public TestRuntime {
 public:
  mion::allocator& global_allocator() override { return allocator; }
  ByteCountingAllocator allocator;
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

// Waits until the thread sleeps on a lock (a futex): the thread that would
// take a stream's lock another one holds.
inline bool waitsOnALock(const std::atomic<pid_t>& tid) { return qesa::test::waitsInSystemCall(tid, SYS_futex); }

// Ends the process, failed, when the scope is not left within the limit: a
// deadlock fails the test instead of hanging the suite.
class DeadlockWatchdog {
 public:
  DeadlockWatchdog(std::chrono::seconds limit, std::string what) : m_what(std::move(what)) {
    m_thread = std::thread([this, limit] {
      std::unique_lock<std::mutex> hold(m_mutex);
      if (!m_done.wait_for(hold, limit, [this] { return m_left; })) {
        const std::string message =
            "DEADLOCK: " + m_what + ", still waiting after " + std::to_string(limit.count()) + " s\n";
        (void)!::write(2, message.data(), message.size());
        std::_Exit(1);
      }
    });
  }
  ~DeadlockWatchdog() {
    {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_left = true;
    }
    m_done.notify_all();
    m_thread.join();
  }
  DeadlockWatchdog(const DeadlockWatchdog&) = delete;
  DeadlockWatchdog& operator=(const DeadlockWatchdog&) = delete;

 private:
  std::string m_what;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_left = false;
  std::thread m_thread;
};

}  // namespace trace_test
