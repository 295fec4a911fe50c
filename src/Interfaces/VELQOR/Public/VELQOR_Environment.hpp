#pragma once
// Public handle of an environment over the client runtime: makes and
// releases the connection handles and owns them until they are released or
// the environment goes. No connection lock; the connection list has its own.

#include <cstdint>

#include "Interfaces/VELQOR/Public/PublicExport.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectProperties.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Profile.hpp"

namespace VELQOR {

class Runtime;
class VELQOR_EnvironmentItemStorage;

class VELQOR_EXPORT VELQOR_Environment {
 public:
  // Without memory the handle stays empty: isValid() is false and createConnection gives null.
  explicit VELQOR_Environment(Runtime& runtime) noexcept;
  // Releases every connection still made by it.
  ~VELQOR_Environment();
  VELQOR_Environment(const VELQOR_Environment&) = delete;
  VELQOR_Environment& operator=(const VELQOR_Environment&) = delete;

  [[nodiscard]] bool isValid() const noexcept;

  // The compatibility version string of the library.
  [[nodiscard]] const char* getLibraryVersion() const noexcept;
  // A new, unconnected connection; null without environment or memory.
  VELQOR_Connection* createConnection();
  // Releases the handle and its implementation connection; null is ignored.
  void releaseConnection(VELQOR_Connection* connection);

  void setTraceOptions(const VELQOR_ConnectProperties& properties);
  void getTraceOptions(VELQOR_ConnectProperties& properties);
  void setTracewriter(void (*writer)(const char*, unsigned long));
  // The process's profile counters as collected through this environment; null without environment.
  VELQOR_Profile* getProfile();
  // The lowest and highest table-transfer version this library speaks, each
  // as the bytes of its major and minor number (major first).
  void getSupportedPlxVersions(std::uint32_t (&range)[2]) const noexcept;

 private:
  Runtime& m_runtime;
  VELQOR_EnvironmentItemStorage* m_storage = nullptr;
};

}  // namespace VELQOR
