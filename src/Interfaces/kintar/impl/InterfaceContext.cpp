/*
 * Builds, shares and tears down the process-wide context of the call interface. initialize counts
 * callers and creates the context while there is none; finalize counts down and destroys it at
 * zero, then releases the process resources. In between, the context keeps its connections in a
 * singly linked list under connectionListMutex. That mutex covers only the list itself:
 * connections are created and destroyed outside it.
 */
#include "Interfaces/kintar/impl/InterfaceContext.hpp"

#include <cstdio>
#include <cstring>
#include <new>

#include "Interfaces/VELQOR/Public/ProcessResources.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/Versions.hpp"
#include "Interfaces/kintar/include/kintar.h"

kintar_interface_context* GlobalAPI = nullptr;

namespace {
std::int32_t refcount = 0;
}

kintar_interface_context::~kintar_interface_context() {
  // Destroyed outside the list mutex, as by freeConnection.
  connectionListMutex.lock();
  kintar_connection* first = connections;
  connections = nullptr;
  connectionListMutex.unlock();
  while (first != nullptr) {
    // Read before destroy, which ends the life of the node holding the link.
    kintar_connection* next = first->next;
    kintar_connection::destroy(first);
    first = next;
  }
  VELQOR::deleteOnAllocator(allocator, environment);
  if (applicationName != nullptr) allocator.deallocate(applicationName);
}

// The connection is complete before it is listed, so a walk of the list meets no half-built one,
// and a failed create leaves the list unchanged.
kintar_connection* kintar_interface_context::newConnection() noexcept {
  kintar_connection* connection = kintar_connection::create(*this);
  if (connection == nullptr) return nullptr;
  connectionListMutex.lock();
  connection->next = connections;
  connections = connection;
  connectionListMutex.unlock();
  return connection;
}

void kintar_interface_context::freeConnection(kintar_connection* connection) noexcept {
  if (connection == nullptr) return;
  bool known = false;
  bool insideCall = false;
  connectionListMutex.lock();
  // link points at the pointer that leads to the node, so removing the head and removing a later
  // node are the same assignment. The argument is only compared until it is found, so an unknown
  // pointer is not dereferenced.
  for (kintar_connection** link = &connections; *link != nullptr; link = &(*link)->next) {
    if (*link == connection) {
      insideCall = connection->isInsideCall();
      // A connection inside a call stays listed, so a later free can still find it.
      if (!insideCall) *link = connection->next;
      known = true;
      break;
    }
  }
  connectionListMutex.unlock();
  // The running call holds the connection: it stays while the refusal is set.
  if (insideCall) {
    (void)connection->refuseInsideCall("kintar_free_connection");
    return;
  }
  // The destruction waits for a call that runs on the connection: never with
  // the list mutex held, which a call (a warning callback's) may need.
  if (known) kintar_connection::destroy(connection);
}

kintar_connection* kintar_interface_context::makerOnThisThread(const kintar_stmt* statement) noexcept {
  kintar_connection* maker = nullptr;
  connectionListMutex.lock();
  for (kintar_connection* at = connections; at != nullptr && maker == nullptr; at = at->next) {
    // Matching the statement is not enough: isInsideCall restricts the answer to a connection
    // whose call belongs to the calling thread.
    if (at->statementInTheMaking.load(std::memory_order_relaxed) == statement && at->isInsideCall()) maker = at;
  }
  connectionListMutex.unlock();
  return maker;
}

// Each stage runs only if the one before it succeeded, and a failed stage leaves its pointer null.
// The single check at the end then undoes whatever was built.
kintar_interface_context* kintar_interface_context::create(const char* name) noexcept {
  mion::allocator& allocator = mion::allocator::internal_global_allocator();
  void* memory = allocator.allocateNoThrow(sizeof(kintar_interface_context));
  if (memory == nullptr) return nullptr;
  auto* context = new (memory) kintar_interface_context(allocator);
  try {
    char scratch[1024];
    context->runtime = VELQOR::GetClientRuntime(scratch, static_cast<int>(sizeof scratch));
  } catch (...) {
    context->runtime = nullptr;
  }
  if (context->runtime != nullptr) {
    context->environment = VELQOR::newOnAllocator<VELQOR::VELQOR_Environment>(allocator, *context->runtime);
    if (context->environment != nullptr && !context->environment->isValid()) {
      VELQOR::deleteOnAllocator(allocator, context->environment);
      // Reset so that the destructor does not delete the same environment again.
      context->environment = nullptr;
    }
  }
  if (context->environment != nullptr) {
    // Six extra bytes are the prefix "CAPI", the underscore and the terminating zero: the name
    // "app" needs 3 + 6 = 9 bytes for "CAPI_app". Without a name, five bytes hold "CAPI" and its
    // zero.
    const std::size_t size = name != nullptr ? std::strlen(name) + 6 : 5;
    context->applicationName = static_cast<char*>(allocator.allocateNoThrow(size));
    if (context->applicationName != nullptr) {
      if (name != nullptr) {
        std::snprintf(context->applicationName, size, "%s_%s", APPLICATION_PREFIX, name);
      } else {
        std::memcpy(context->applicationName, APPLICATION_PREFIX, 5);
      }
      context->describeAfterExecute = std::strstr(context->applicationName, "Node.js") != nullptr;
    }
  }
  if (context->environment == nullptr || context->applicationName == nullptr) {
    destroy(context);
    return nullptr;
  }
  return context;
}

void kintar_interface_context::destroy(kintar_interface_context* context) noexcept {
  if (context == nullptr) return;
  // Fetched first because the member may not be read once the destructor has run, while the memory
  // still has to go back to this allocator.
  mion::allocator& allocator = context->allocator;
  context->~kintar_interface_context();
  allocator.deallocate(context);
}

namespace kintar {

std::int32_t initCount() noexcept { return refcount; }

kintar_interface_context* initialize(const char* applicationName) noexcept {
  // Counts failed attempts too, so each call needs its finalize. Only the call that creates the
  // context has its name used; later names are ignored.
  ++refcount;
  if (GlobalAPI == nullptr) GlobalAPI = kintar_interface_context::create(applicationName);
  return GlobalAPI;
}

void finalize() noexcept {
  --refcount;
  if (refcount == 0 && GlobalAPI != nullptr) {
    kintar_interface_context* context = GlobalAPI;
    // Cleared before the destruction, so globalContext no longer hands out a context that is being
    // taken apart.
    GlobalAPI = nullptr;
    kintar_interface_context::destroy(context);
    VELQOR::releaseProcessResources();
  }
}

bool copyClientVersion(char* buffer, std::size_t size) noexcept {
  // A null buffer counts as success only when the caller also asked for zero bytes.
  if (buffer == nullptr) return size == 0;
  std::strncpy(buffer, CLIENT_VERSION, size);
  return true;
}

}  // namespace kintar
