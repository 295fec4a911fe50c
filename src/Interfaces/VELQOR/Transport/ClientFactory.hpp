#pragma once
// The one factory, embedded in the client runtime; stateless.

#include "Interfaces/VELQOR/Transport/Factory.hpp"

namespace VELQOR {

class ClientFactory : public Factory {
 public:
  [[nodiscard]] AbstractContainer<addrinfo>* createAddrInfoList(mion::allocator& allocator, const char* host,
                                                                const char* service, const addrinfo* hints) override;
  // Traces into the runtime's tracer and allocates from its global allocator,
  // whatever allocator provides the object's memory.
  [[nodiscard]] SocketDescriptor* createNonBlockingSocket(Runtime& runtime, mion::allocator& allocator,
                                                          int family) override;
  [[nodiscard]] ClientCommunication* createSocketCommunication(const ConnectionURI& uri, Runtime& runtime,
                                                               mion::allocator& allocator, Tracer* tracer) override;
  void createSharedSocketCommunication(const ConnectionURI& uri, Runtime& runtime, mion::allocator& allocator,
                                       Tracer* tracer, mion::shared_ptr<ClientCommunication>& out) override;
  [[nodiscard]] IdleThread* createIdleThread(mion::allocator& allocator) override;
};

}  // namespace VELQOR
