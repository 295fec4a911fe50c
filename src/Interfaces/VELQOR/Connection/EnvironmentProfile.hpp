#pragma once
// The profile counters of an environment: what its connections handed in.
// The public environment hands over its connection storage so that the
// counters of open connections can be collected.

#include <cstdint>

#include "Interfaces/VELQOR/Connection/ConnectionProfile.hpp"

namespace VELQOR {

// What the profile needs of the public environment's connection storage.
class ProfileConnectionStorage {
 public:
  virtual ~ProfileConnectionStorage() = default;
  // Under the storage's mutex, each connection's profile in list order.
  virtual void forEachConnectionProfile(void (*visit)(ConnectionProfile&, void*), void* context) = 0;
};

class EnvironmentProfile {
 public:
  EnvironmentProfile() noexcept = default;

  void resetCounters() noexcept {
    for (auto& counter : m_counters) counter = 0;
  }
  void submitCounters(std::uint64_t* target) noexcept { submitProfileCounters(m_counters, target); }
  // Statement to connection to environment, each level adding and zeroing.
  void collectCounters();

  void setConnectionStorage(ProfileConnectionStorage* storage) noexcept { m_connectionStorage = storage; }
  std::uint64_t getCounter(VELQOR_ProfileCountValues index) const noexcept { return m_counters[index]; }
  std::uint64_t* counters() noexcept { return m_counters; }

 private:
  ProfileConnectionStorage* m_connectionStorage = nullptr;
  std::uint64_t m_counters[PROFILE_COUNTER_COUNT] = {};
};

}  // namespace VELQOR
