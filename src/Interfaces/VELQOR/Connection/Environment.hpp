#pragma once
// The factory and common home of logical connections over the client runtime:
// creates and releases connections, keeps the profile counters they hand in,
// owns the topology store its connections share, and passes trace options on
// to the runtime's trace. Connections must be released before it goes.

#include "Interfaces/VELQOR/Connection/EnvironmentProfile.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"

namespace mion {
class allocator;
}

class IdleThread;

namespace VELQOR {

class Connection;
class ConnectProperties;
class Runtime;

class Environment : public RuntimeItem {
 public:
  // Node of the process's list of environments.
  struct ListLink {
    ListLink* next = nullptr;
    ListLink* previous = nullptr;
    Environment* owner = nullptr;
  };

  explicit Environment(Runtime& runtime);
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Null when memory runs out.
  [[nodiscard]] Connection* getConnection();
  [[nodiscard]] Connection* getConnection(mion::allocator& allocator);
  void releaseConnection(Connection* connection);

  void setTraceOptions(const ConnectProperties& properties);
  void getTraceOptions(ConnectProperties& properties);
  void setTracewriter(void (*writer)(const char*, unsigned long));

  EnvironmentProfile& getProfile() noexcept { return m_profile; }
  // The topology store all connections of this environment share.
  LocationManager& getLocationManager() noexcept { return m_locationManager; }
  Runtime& getRuntime() const noexcept { return *runtime; }
  // Keeps the sessions of this environment's connections alive (heartbeat pings).
  IdleThread& getIdleThread() noexcept { return *m_idleThread; }

  // The environments of a runtime in creation order; under the list's mutex.
  static void forEachEnvironment(Runtime& runtime, void (*visit)(Environment&, void*), void* context);
  // What environments handed in when they went, per process.
  static std::uint64_t* getProcessProfileCounters() noexcept;
  // Adds those into target and zeroes them, under the list's mutex.
  static void submitProcessProfileCounters(std::uint64_t* target) noexcept;

 private:
  ListLink m_link;
  EnvironmentProfile m_profile;
  LocationManager m_locationManager;
  IdleThread* m_idleThread;  // made by the runtime's factory on the runtime's allocator
};

}  // namespace VELQOR
