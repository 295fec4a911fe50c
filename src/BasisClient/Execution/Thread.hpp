// A named thread object: a class derives from it and implements run(). Started
// joinable or detached, optionally suspended; joined (collecting the exit
// value) or forgotten. Exactly one of join/forget and the ending thread hands
// the object to destroy().
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"

namespace Execution {

class Thread : public Context {
 public:
  enum CreationFlags : std::uint32_t { StartSuspended = 1, Detached = 2, ProcessScope = 4 };
  static constexpr unsigned NameSize = 32;

  explicit Thread(const char* name);
  ~Thread() override;

  const void* getContextID() const override {
    return reinterpret_cast<const void*>(static_cast<std::intptr_t>(m_threadID.load(std::memory_order_acquire)));
  }
  void suspendForSynchronization(bool) override;
  bool timedSuspendForSynchronization(std::uint64_t timeoutUs, bool) override;
  void resumeForSynchronization(Context& waker) override;
  void resumeForSynchronizationShared(Context& waker) override;

  // The body; true yields a null exit value, false leaves result as set (all ones if untouched).
  virtual bool run(void*& result) = 0;
  virtual void destroyObject() {}
  virtual void destroy() { destroyObject(); }
  // Copies at most 31 characters into the thread's own name buffer.
  virtual void setExecutionContextName(const char* name);

  bool start(std::uint32_t flags = 0);
  bool join(void*& result);
  void forget();
  bool isAlive();
  void setThreadName() {}

  static std::int64_t getCurrentThreadID() noexcept;
  static std::int64_t getSystemThreadID() noexcept { return getCurrentThreadID(); }
  static Thread* selfPtr();
  static Thread* selfFast();
  static void doMilliSleep(std::uint64_t ms) { milliSleep(ms); }
  void initContext() { initializeExecutionContext(); }
  // Ends the calling thread at once with the given exit value.
  [[noreturn]] void endThread(void* result);
  void destroyObjectImpl(bool deferred);
  static void* staticMain(void* arg);

  const char* getName() const noexcept { return m_name; }
  bool isSuspended() const noexcept { return m_suspended.load(std::memory_order_acquire); }
  std::int64_t getThreadID() const noexcept { return m_threadID.load(std::memory_order_acquire); }

 private:
  [[noreturn]] void staticMainImp();
  [[noreturn]] void endSequence_(void* result);
  // With m_mutex held: marks the thread detached, once; a second call unlocks and
  // throws. Answers whether the thread has ended.
  bool markDetachedLocked();

  Synchronization::SystemMutex m_mutex;
  pthread_t m_thrHnd;
  std::atomic<bool> m_hasHandle;
  char m_name[NameSize];
  std::atomic<bool> m_ended;
  bool m_startSuspended;
  std::atomic<bool> m_suspended;
  std::atomic<std::int32_t> m_detached;
  std::atomic<std::int64_t> m_threadID;
  Synchronization::SystemTimedSemaphore m_park;
};

}  // namespace Execution
