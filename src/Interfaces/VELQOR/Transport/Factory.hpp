#pragma once
// The runtime's object factory: every object through which the library reaches
// the network is made here, in memory from the allocator the caller names. The
// caller destroys it through its virtual destructor and returns the memory to
// that allocator (see FactoryObject.hpp).

#include <netdb.h>

#include "Interfaces/VELQOR/Transport/AbstractContainer.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/shared_ptr.hpp"

class IdleThread;
class SocketDescriptor;

namespace VELQOR {

class ConnectionURI;
class Runtime;
class Tracer;
class ClientCommunication;

class Factory {
 public:
  virtual ~Factory() = default;

  // getaddrinfo(host, service, hints); raises the host lookup errors.
  [[nodiscard]] virtual AbstractContainer<addrinfo>* createAddrInfoList(mion::allocator& allocator, const char* host,
                                                                        const char* service, const addrinfo* hints) = 0;
  // A non-blocking stream socket of the family; traces into the runtime's tracer.
  [[nodiscard]] virtual SocketDescriptor* createNonBlockingSocket(Runtime& runtime, mion::allocator& allocator,
                                                                  int family) = 0;
  [[nodiscard]] virtual ClientCommunication* createSocketCommunication(const ConnectionURI& uri, Runtime& runtime,
                                                                       mion::allocator& allocator, Tracer* tracer) = 0;
  // The same transport, built straight into a shared reference (out is
  // replaced; raises as the transport's constructor does).
  virtual void createSharedSocketCommunication(const ConnectionURI& uri, Runtime& runtime, mion::allocator& allocator,
                                               Tracer* tracer, mion::shared_ptr<ClientCommunication>& out) = 0;
  // Not started: the thread starts with its first work item.
  [[nodiscard]] virtual IdleThread* createIdleThread(mion::allocator& allocator) = 0;
};

}  // namespace VELQOR
