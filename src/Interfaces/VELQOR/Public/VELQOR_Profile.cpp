/*
 * A null-tolerant pass to the process's profile counters: with no profile set, resetting and
 * collecting do nothing and a counter reads 0.
 */
#include "Interfaces/VELQOR/Public/VELQOR_Profile.hpp"

#include "Interfaces/VELQOR/Connection/Profile.hpp"

namespace VELQOR {

void VELQOR_Profile::resetCounters() {
  if (m_profile != nullptr) m_profile->reset();
}

void VELQOR_Profile::collectCounters() {
  if (m_profile != nullptr) m_profile->collect();
}

std::uint64_t VELQOR_Profile::getCounter(VELQOR_ProfileCountValues index) const noexcept {
  return m_profile != nullptr ? m_profile->getCounter(index) : 0;
}

}  // namespace VELQOR
