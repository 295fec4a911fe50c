// Events over SystemMutex and SystemCondVariable. An auto-reset event releases
// one waiter per set and clears itself; a manual-reset event releases all
// waiters and stays set until reset. Time-outs: relative microseconds,
// 0 = no limit, true = the time ran out.
#pragma once

#include <cstdint>

#include "BasisClient/Synchronization/SystemCondVariable.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"

namespace Synchronization {

class SystemEvent {
 public:
  SystemEvent(bool autoReset, bool initiallySet);
  ~SystemEvent();

  bool set();    // true when it changed
  bool reset();  // true when it changed
  void wait();
  bool timedWait(std::uint64_t timeoutUs);
  // As wait / timedWait, but a successful wait always clears the event.
  void waitReset();
  bool timedWaitReset(std::uint64_t timeoutUs);
  bool isSet();

 private:
  bool timedWait_(std::uint64_t timeoutUs, std::int32_t after);
  std::int32_t m_state;
  std::int32_t m_valueAfterWait;
  SystemMutex m_mutex;
  SystemCondVariable m_cond;
};

// The same event; its timed wait takes the mutex once per pass instead of throughout.
class SimpleSystemEvent {
 public:
  SimpleSystemEvent(bool autoReset, bool initiallySet);
  ~SimpleSystemEvent();

  void set();
  void reset();
  void wait();
  bool timedWait(std::uint64_t timeoutUs);

 private:
  std::int32_t m_state;
  std::int32_t m_valueAfterWait;
  SystemMutex m_mutex;
  SystemCondVariable m_cond;
};

}  // namespace Synchronization
