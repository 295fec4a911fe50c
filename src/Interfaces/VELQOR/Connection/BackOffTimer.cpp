/*
 * Spaces out retries after failures: backOff records the moment and lengthens the delay, isRetryOk
 * compares the time since then with it, and reset starts over.
 */
#include "Interfaces/VELQOR/Connection/BackOffTimer.hpp"

#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"
#include "Interfaces/VELQOR/Transport/StopWatch.hpp"

namespace VELQOR {

BackOffTimer::BackOffTimer(const ConnectProperties& properties)
    : m_minimumDelay(properties.getUInt4Property("HINTROUTINGBACKOFFMIN", DefaultMinimumSeconds)),
      m_maximumDelay(properties.getUInt4Property("HINTROUTINGBACKOFFMAX", DefaultMaximumSeconds)) {
  // One bad limit replaces both: a minimum of 400 with the maximum left at 300 gives 5 and 300.
  if (m_maximumDelay < DefaultMinimumSeconds || m_minimumDelay > m_maximumDelay ||
      m_minimumDelay < DefaultMinimumSeconds) {
    m_minimumDelay = DefaultMinimumSeconds;
    m_maximumDelay = DefaultMaximumSeconds;
  }
}

std::uint64_t BackOffTimer::nowMillis() noexcept { return StopWatch::nowMillis(); }

void BackOffTimer::backOff(std::uint64_t nowMs) noexcept {
  m_lastBackOff = nowMs;
  if (m_currentDelay == 0) {
    m_currentDelay = m_minimumDelay;
  } else {
    // With the defaults the delays run 5, 10, 20, 40, 80, 160, 300 and stay there.
    m_currentDelay = m_currentDelay * 2 < m_maximumDelay ? m_currentDelay * 2 : m_maximumDelay;
  }
}

void BackOffTimer::reset() noexcept {
  m_currentDelay = 0;
  m_lastBackOff = 0;
}

bool BackOffTimer::isRetryOk(std::uint64_t nowMs) const noexcept {
  if (m_lastBackOff == 0) return true;
  // The delay must be exceeded: at 5 s, 5000 ms is refused and 5001 passes.
  return nowMs - m_lastBackOff > m_currentDelay * 1000;
}

}  // namespace VELQOR
