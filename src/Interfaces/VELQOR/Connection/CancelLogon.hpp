#pragma once
// What cancel needs of its connection's logon, kept apart for it: cancel runs
// on another thread while the request's thread rewrites the originals (a reset
// adds to the connect properties, a reconnect logs on again). The request's
// thread stores a copy when a session is set up or reset; cancel copies it
// out. Both hold the record's own lock only for the copy, never across a wait.

#include <cstdint>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"
#include "Interfaces/VELQOR/Transport/SecretString.hpp"

namespace VELQOR {

class CancelLogon {
 public:
  // The settings a side connection takes over from its connection.
  struct Settings {
    bool useKnownTopology = false;
    bool cachedViewTimestamps = true;
    bool ignoreTopology = false;
    std::int32_t spatialTypes = 0;
  };

  explicit CancelLogon(mion::allocator& allocator);
  CancelLogon(const CancelLogon&) = delete;
  CancelLogon& operator=(const CancelLogon&) = delete;

  // The side connection's properties are these without KEY and with
  // DISTRIBUTION OFF: it logs on to the one process that runs the request.
  void store(const ConnectProperties& properties, const EncodedString& user, const SecretString& password,
             const Settings& settings);
  // After a disconnect: no logon data stays behind for nothing.
  void clear();

  // All of one store, under one hold; false when nothing is stored (never
  // connected, or disconnected).
  [[nodiscard]] bool copyLogon(ConnectProperties& properties, EncodedString& user, SecretString& password,
                               Settings& settings) const;

 private:
  mutable Synchronization::SystemMutex m_mutex;
  bool m_stored = false;
  ConnectProperties m_properties;
  EncodedString m_user;
  SecretString m_password;
  Settings m_settings;
};

}  // namespace VELQOR
