#include "Interfaces/VELQOR/Connection/Profile.hpp"

#include "Interfaces/VELQOR/Connection/Environment.hpp"

namespace VELQOR {

namespace {

struct Collection {
  std::uint64_t* totals;
  bool first = true;
};

}  // namespace

void Profile::collect() {
  Collection collection{m_counters};
  Environment::forEachEnvironment(
      m_runtime,
      [](Environment& environment, void* context) {
        auto& c = *static_cast<Collection*>(context);
        if (c.first) {
          // Allocations are a level, not a sum: the environments report them anew.
          c.totals[VELQOR_ALLOCATECOUNT] = 0;
          c.totals[VELQOR_DEALLOCATECOUNT] = 0;
          c.first = false;
        }
        EnvironmentProfile& profile = environment.getProfile();
        profile.collectCounters();
        profile.submitCounters(c.totals);
      },
      &collection);
  // Counts of environments already gone would otherwise be lost.
  Environment::submitProcessProfileCounters(m_counters);
}

void Profile::reset() {
  collect();
  for (auto& counter : m_counters) counter = 0;
}

std::uint64_t Profile::getCounter(VELQOR_ProfileCountValues index) const noexcept {
  const auto i = static_cast<int>(index);
  return i < 0 || i >= static_cast<int>(PROFILE_COUNTER_COUNT) ? 0 : m_counters[i];
}

}  // namespace VELQOR
