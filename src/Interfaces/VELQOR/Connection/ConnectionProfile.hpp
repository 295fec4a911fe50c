#pragma once
// The profile counters of one logical connection. The public connection handle
// hands over its statement list so that the counters of open statements can be
// collected; the list walks itself under its own mutex. Cancels are counted
// apart and atomically, as cancel runs on another thread while the request's
// thread adds to the array; they join the array's count when it is read.

#include <atomic>
#include <cstdint>

#include "Interfaces/VELQOR/Connection/ProfileCounters.hpp"

namespace VELQOR {

class Statement;

// What the profile needs of the public handle's statement list.
class ProfileStatementList {
 public:
  virtual ~ProfileStatementList() = default;
  // Under the list's mutex: adds every statement's counters into target and zeroes them.
  virtual void submitStatementCounters(std::uint64_t* target) = 0;
  // Under the list's mutex: calls visit(statement, context) for every statement of the list.
  virtual void forEachStatement(void (*visit)(Statement&, void*), void* context) = 0;
};

class ConnectionProfile {
 public:
  ConnectionProfile() noexcept = default;

  void submitCounters(std::uint64_t* target) noexcept {
    m_counters[VELQOR_CANCELCOUNT] += m_cancels.exchange(0, std::memory_order_relaxed);
    submitProfileCounters(m_counters, target);
  }
  void resetCounters() noexcept {
    for (auto& counter : m_counters) counter = 0;
    m_cancels.store(0, std::memory_order_relaxed);
  }
  // Any thread.
  void countCancel() noexcept { m_cancels.fetch_add(1, std::memory_order_relaxed); }
  void collectCounters() {
    if (m_statementList != nullptr) m_statementList->submitStatementCounters(m_counters);
  }

  void setStatementList(ProfileStatementList* list) noexcept { m_statementList = list; }
  // Tells every statement of the public handle's list, when there is one.
  void forEachStatement(void (*visit)(Statement&, void*), void* context = nullptr) {
    if (m_statementList != nullptr) m_statementList->forEachStatement(visit, context);
  }
  std::uint64_t getCounter(VELQOR_ProfileCountValues index) const noexcept {
    const std::uint64_t count = m_counters[index];
    return index == VELQOR_CANCELCOUNT ? count + m_cancels.load(std::memory_order_relaxed) : count;
  }
  std::uint64_t* counters() noexcept { return m_counters; }

 protected:
  ProfileStatementList* m_statementList = nullptr;
  std::uint64_t m_counters[PROFILE_COUNTER_COUNT] = {};
  std::atomic<std::uint64_t> m_cancels{0};  // not yet in m_counters[VELQOR_CANCELCOUNT]
};

}  // namespace VELQOR
