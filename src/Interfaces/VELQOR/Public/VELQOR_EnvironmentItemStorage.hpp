#pragma once
// The hidden object behind an environment handle: the implementation
// environment and the list of its connection handles' storages, which the
// environment's profile walks to collect the counters of open connections.

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/VELQOR/Connection/EnvironmentProfile.hpp"
#include "Interfaces/VELQOR/Connection/Profile.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemStorage.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Profile.hpp"

namespace VELQOR {

class Environment;

class VELQOR_EnvironmentItemStorage : public ProfileConnectionStorage {
 public:
  // Registers the list with the environment's profile.
  explicit VELQOR_EnvironmentItemStorage(Environment* environment) noexcept;
  ~VELQOR_EnvironmentItemStorage() override;
  VELQOR_EnvironmentItemStorage(const VELQOR_EnvironmentItemStorage&) = delete;
  VELQOR_EnvironmentItemStorage& operator=(const VELQOR_EnvironmentItemStorage&) = delete;

  void forEachConnectionProfile(void (*visit)(ConnectionProfile&, void*), void* context) override;

  Environment* m_environment;
  VELQOR_ListLink m_connections;  // anchor of VELQOR_ConnectionItemStorageForConnection::m_environmentLink
  Synchronization::SystemMutex m_mutex;
  // The totals getProfile's view reads: what collections through this handle gathered.
  Profile m_profile;
  VELQOR_Profile m_profileView;
};

}  // namespace VELQOR
