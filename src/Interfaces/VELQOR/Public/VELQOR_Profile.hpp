#pragma once
// Public view of the process's profile counters, given out by the
// environment handle. No lock and no check: callers serialise its use.

#include <cstdint>

#include "Interfaces/VELQOR/Public/PublicExport.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_ProfileCountValues.hpp"

namespace VELQOR {

class Profile;

class VELQOR_EXPORT VELQOR_Profile {
 public:
  explicit VELQOR_Profile(Profile* profile = nullptr) noexcept : m_profile(profile) {}

  // Collects, then sets every total to 0.
  void resetCounters();
  // Adds what every environment counted since the last collection.
  void collectCounters();
  // 0 outside the counter set.
  [[nodiscard]] std::uint64_t getCounter(VELQOR_ProfileCountValues index) const noexcept;

  void setProfile(Profile* profile) noexcept { m_profile = profile; }

 private:
  Profile* m_profile;
};

}  // namespace VELQOR
