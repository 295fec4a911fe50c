#pragma once
// The one process-wide object of the call interface: created by the first
// kintar_init, destroyed by the kintar_fini that balances the last one. The
// reference count and GlobalAPI are deliberately unlocked: applications call
// init and fini once, on one thread, outside every other call.

#include <cstdint>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR {
class Runtime;
class VELQOR_Environment;
}  // namespace VELQOR

struct kintar_connection;
struct kintar_stmt;

struct kintar_interface_context {
  static constexpr const char* APPLICATION_PREFIX = "CAPI";

  explicit kintar_interface_context(mion::allocator& allocator) noexcept : allocator(allocator) {}
  ~kintar_interface_context();
  kintar_interface_context(const kintar_interface_context&) = delete;
  kintar_interface_context& operator=(const kintar_interface_context&) = delete;

  // Builds the context for an application name (may be null); null when the
  // runtime, its environment or the memory for the name cannot be had.
  static kintar_interface_context* create(const char* applicationName) noexcept;
  static void destroy(kintar_interface_context* context) noexcept;

  // "CAPI", or "CAPI_" and the name given to kintar_init.
  const char* getApplicationName() const noexcept { return applicationName; }
  // Applications whose name mentions Node.js get their result columns described at every execute.
  bool isDescribeAfterExecute() const noexcept { return describeAfterExecute; }

  // A new connection at the head of the list; null without memory or public connection.
  kintar_connection* newConnection() noexcept;
  // Takes a connection off the list and destroys it (once a call that runs on
  // it has ended); an unknown pointer is ignored.
  void freeConnection(kintar_connection* connection) noexcept;
  // The connection whose call on the calling thread is making statement (see
  // kintar_connection::statementInTheMaking); null when there is none.
  kintar_connection* makerOnThisThread(const kintar_stmt* statement) noexcept;

  VELQOR::Runtime* runtime = nullptr;
  VELQOR::VELQOR_Environment* environment = nullptr;
  char* applicationName = nullptr;
  bool describeAfterExecute = false;
  mion::allocator& allocator;
  kintar_connection* connections = nullptr;
  kintar_stmt* statements = nullptr;
  Synchronization::SystemMutex connectionListMutex;
  Synchronization::SystemMutex statementListMutex;
};

// Exported: the one context, null while none exists.
extern "C" __attribute__((visibility("default"))) kintar_interface_context* GlobalAPI;

namespace kintar {

// Counts kintar_init calls not yet balanced by kintar_fini; not clamped.
std::int32_t initCount() noexcept;

// The life cycle behind kintar_init and kintar_fini.
kintar_interface_context* initialize(const char* applicationName) noexcept;
void finalize() noexcept;

// Copies the client version like strncpy: zero padding, no terminating zero
// when the buffer is not longer than the text. A null buffer gets nothing.
bool copyClientVersion(char* buffer, std::size_t size) noexcept;

}  // namespace kintar
