/*
 * Builds an environment with its storage and hands out connection handles that stay in the
 * storage's list until released. createConnection gets the implementation connection, wraps it in
 * a handle and links the handle's storage; releaseConnection undoes this, ending with the
 * implementation connection. The destructor drains the list through releaseConnection before it
 * frees the storage and the environment.
 */
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"

#include "Interfaces/VELQOR/Public/VELQOR_EnvironmentItemStorage.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"

namespace VELQOR {

namespace {

// The version string applications of the earlier library compare against.
constexpr const char* COMPATIBILITY_VERSION = "libVELQORQDX 2.07.026.1615432668";

}  // namespace

bool VELQOR_Environment::isValid() const noexcept {
  return m_storage != nullptr && m_storage->m_environment != nullptr;
}

VELQOR_Environment::VELQOR_Environment(Runtime& runtime) noexcept : m_runtime(runtime) {
  mion::allocator& allocator = m_runtime.global_allocator();
  Environment* environment = newOnAllocator<Environment>(allocator, m_runtime);
  if (environment == nullptr) return;
  m_storage = newOnAllocator<VELQOR_EnvironmentItemStorage>(allocator, environment);
  // Both objects or neither: if the storage cannot be had, the environment is given back and
  // m_storage stays null, which isValid() reports.
  if (m_storage == nullptr) deleteOnAllocator(allocator, environment);
}

VELQOR_Environment::~VELQOR_Environment() {
  if (m_storage == nullptr) return;
  // Looks up the first connection anew each round, as releaseConnection unlinks and frees it. The
  // lock is dropped before that call because releaseConnection takes m_mutex itself.
  for (;;) {
    m_storage->m_mutex.lock();
    VELQOR_ListLink* first = m_storage->m_connections.next;
    auto* storage = first != &m_storage->m_connections
                        ? static_cast<VELQOR_ConnectionItemStorageForConnection*>(first->owner)
                        : nullptr;
    m_storage->m_mutex.unlock();
    if (storage == nullptr) break;
    releaseConnection(storage->m_handle);
  }
  mion::allocator& allocator = m_runtime.global_allocator();
  // Saved before the storage goes. The storage's destructor still reaches the environment's
  // profile to clear its registration, so the environment has to be freed second.
  Environment* environment = m_storage->m_environment;
  deleteOnAllocator(allocator, m_storage);
  deleteOnAllocator(allocator, environment);
}

const char* VELQOR_Environment::getLibraryVersion() const noexcept { return COMPATIBILITY_VERSION; }

VELQOR_Connection* VELQOR_Environment::createConnection() {
  if (!isValid()) return nullptr;
  Environment& environment = *m_storage->m_environment;
  Connection* connection = environment.getConnection();
  if (connection == nullptr) return nullptr;
  auto* handle = newOnAllocator<VELQOR_Connection>(m_runtime.global_allocator(), connection);
  // A handle without storage has no link to put in the list, so it counts as a failure too, and
  // the connection already obtained is returned to the environment.
  if (handle == nullptr || handle->getStorage() == nullptr) {
    deleteOnAllocator(m_runtime.global_allocator(), handle);
    environment.releaseConnection(connection);
    return nullptr;
  }
  m_storage->m_mutex.lock();
  // Inserting before the anchor appends at the end: with A in the list, adding B gives anchor, A,
  // B. The destructor therefore releases connections in the order they were made.
  handle->getStorage()->m_environmentLink.insertBefore(m_storage->m_connections);
  m_storage->m_mutex.unlock();
  connection->m_publicConnection = handle;
  return handle;
}

void VELQOR_Environment::releaseConnection(VELQOR_Connection* handle) {
  if (handle == nullptr || !isValid()) return;
  VELQOR_ConnectionItemStorageForConnection* storage = handle->getStorage();
  // Read while the handle exists, since the connection is still needed after the handle is freed.
  Connection* connection = handle->getImplementation();
  if (storage != nullptr) {
    m_storage->m_mutex.lock();
    // Unlinked before the handle is freed, so a walk over the list under the same mutex cannot
    // meet a storage that is going away.
    storage->m_environmentLink.unlink();
    m_storage->m_mutex.unlock();
  }
  deleteOnAllocator(m_runtime.global_allocator(), handle);
  if (connection != nullptr) {
    // Cleared before the connection goes back to the environment, so it keeps no pointer to the
    // freed handle.
    connection->m_publicConnection = nullptr;
    m_storage->m_environment->releaseConnection(connection);
  }
}

VELQOR_Profile* VELQOR_Environment::getProfile() {
  if (!isValid()) return nullptr;
  // Points the view at the storage's own totals on each call. The returned address is a member of
  // the storage and ends with the environment handle.
  m_storage->m_profileView.setProfile(&m_storage->m_profile);
  return &m_storage->m_profileView;
}

void VELQOR_Environment::setTraceOptions(const VELQOR_ConnectProperties& properties) {
  if (isValid() && properties.getImplementation() != nullptr) {
    m_storage->m_environment->setTraceOptions(*properties.getImplementation());
  }
}

void VELQOR_Environment::getTraceOptions(VELQOR_ConnectProperties& properties) {
  if (isValid() && properties.getImplementation() != nullptr) {
    m_storage->m_environment->getTraceOptions(*properties.getImplementation());
  }
}

void VELQOR_Environment::setTracewriter(void (*writer)(const char*, unsigned long)) {
  if (isValid()) m_storage->m_environment->setTracewriter(writer);
}

void VELQOR_Environment::getSupportedPlxVersions(std::uint32_t (&range)[2]) const noexcept {
  // Version 0.0 only.
  const std::int16_t version[2] = {0, 0};
  // Copies the two 16-bit numbers as bytes into one 32-bit word, so the major number comes first
  // in memory on any byte order. Both ends of the range get the same word, which makes it a range
  // of one version.
  std::memcpy(&range[0], version, sizeof range[0]);
  range[1] = range[0];
}

}  // namespace VELQOR
