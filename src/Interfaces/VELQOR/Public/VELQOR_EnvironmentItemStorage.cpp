/*
 * Lets an environment's profile reach the open connections: the object registers itself on
 * construction, withdraws on destruction, and in between walks its list for the profile.
 */
#include "Interfaces/VELQOR/Public/VELQOR_EnvironmentItemStorage.hpp"

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"

namespace VELQOR {

VELQOR_EnvironmentItemStorage::VELQOR_EnvironmentItemStorage(Environment* environment) noexcept
    : m_environment(environment), m_profile(environment->getRuntime()) {
  if (m_environment != nullptr) m_environment->getProfile().setConnectionStorage(this);
}

VELQOR_EnvironmentItemStorage::~VELQOR_EnvironmentItemStorage() {
  if (m_environment != nullptr) m_environment->getProfile().setConnectionStorage(nullptr);
}

void VELQOR_EnvironmentItemStorage::forEachConnectionProfile(void (*visit)(ConnectionProfile&, void*), void* context) {
  // Held for the whole walk, so no connection can be unlinked during a visit. The visitor must not
  // create or release connections of this environment, as both take this mutex.
  m_mutex.lock();
  for (VELQOR_ListLink* link = m_connections.next; link != &m_connections; link = link->next) {
    auto* storage = static_cast<VELQOR_ConnectionItemStorageForConnection*>(link->owner);
    if (Connection* connection = storage->getConnection()) visit(*connection, context);
  }
  m_mutex.unlock();
}

}  // namespace VELQOR
