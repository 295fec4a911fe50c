/*
 * Builds the transport's objects in memory from the allocator the caller passes and hands them out
 * as their abstract types, so that callers need no concrete class. Nothing is kept between calls:
 * the runtime, the tracer and the URI an object works with come in as arguments.
 */
#include "Interfaces/VELQOR/Transport/ClientFactory.hpp"

#include "Interfaces/VELQOR/Transport/AddrInfoList.hpp"
#include "Interfaces/VELQOR/Transport/FactoryObject.hpp"
#include "Interfaces/VELQOR/Transport/IdleThread.hpp"
#include "Interfaces/VELQOR/Transport/NonBlockingSocket.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "Interfaces/VELQOR/Transport/SocketCommunication.hpp"

namespace VELQOR {

AbstractContainer<addrinfo>* ClientFactory::createAddrInfoList(mion::allocator& allocator, const char* host,
                                                               const char* service, const addrinfo* hints) {
  return createOn<Network::AddrInfoList>(allocator, host, service, hints);
}

SocketDescriptor* ClientFactory::createNonBlockingSocket(Runtime& runtime, mion::allocator& allocator, int family) {
  return createOn<NonBlockingSocket>(allocator, RuntimeItem(&runtime, runtime.getTracer(), &runtime.global_allocator()),
                                     family);
}

ClientCommunication* ClientFactory::createSocketCommunication(const ConnectionURI& uri, Runtime& runtime,
                                                              mion::allocator& allocator, Tracer* tracer) {
  // The allocator goes in twice: first as the source of the object's own memory, then as a
  // constructor argument.
  return createOn<SocketCommunication>(allocator, uri, runtime, allocator, tracer);
}

void ClientFactory::createSharedSocketCommunication(const ConnectionURI& uri, Runtime& runtime,
                                                    mion::allocator& allocator, Tracer* tracer,
                                                    mion::shared_ptr<ClientCommunication>& out) {
  // The pointer has the concrete type first, because the placement form below constructs a
  // SocketCommunication in the memory tied to it; the finished object is then converted to the
  // base type. If the constructor throws, out keeps its former value.
  mion::shared_ptr<SocketCommunication> made;
  new (mion::sharedptr_mem_ref(made), allocator) SocketCommunication(uri, runtime, allocator, tracer);
  out = made;
}

IdleThread* ClientFactory::createIdleThread(mion::allocator& allocator) {
  return createOn<IdleThread>(allocator, allocator);
}

}  // namespace VELQOR
