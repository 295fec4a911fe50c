/*
 * Pulls the counters of open connections up into the environment's, letting each connection gather
 * from its statements first so one pass moves them all.
 */
#include "Interfaces/VELQOR/Connection/EnvironmentProfile.hpp"

namespace VELQOR {

void EnvironmentProfile::collectCounters() {
  if (m_connectionStorage == nullptr) {
    return;
  }
  m_connectionStorage->forEachConnectionProfile(
      [](ConnectionProfile& connection, void* context) {
        connection.collectCounters();
        connection.submitCounters(static_cast<EnvironmentProfile*>(context)->m_counters);
      },
      this);
}

}  // namespace VELQOR
