// What a connection takes from the server's CONNECT reply and from later
// replies: the connect options (versions, data format, features, the system
// id) and the topology lines. A fresh connection per input, since both
// change it for good.
// Input layout: see fuzz_velqor_frame.hpp.

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Connection/Location.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "fuzz_velqor_frame.hpp"
#include "mio/base/impl/exception.hpp"

using namespace VELQOR;
namespace P = Communication::Protocol;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  static Environment* environment = new Environment(*GetClientRuntime());
  Connection* connection = environment->getConnection();
  {
    mion::allocator& a = *connection->allocator;
    mion::smart_ptr<Location> location;
    new (mion::smartptr_mem_ref(location), a) Location(Location::String("localhost", a), 30015, a);
    mion::shared_ptr<PhysicalConnection> pc;
    new (mion::sharedptr_mem_ref(pc), a)
        PhysicalConnection(connection->nextPhysicalConnectionId(), *connection, environment->getLocationManager(),
                           location, connection->m_sessionVariableCache.createDelta(), false, connection->m_error);
    const fuzz_velqor::Frame frame(data, size);
    P::ConnectOptionsPart options(frame.segment().FindPart(P::PartKind(P::PartKindEnum::ConnectOptions)));
    int indexServers = 0;
    bool mismatch = false;
    // Raised errors end the connect or the routed open, whose callers catch them as here.
    try {
      (void)connection->evaluateConnectOptions(*pc, options, indexServers, mismatch, true);
      EncodedString dbsid(a, true);
      connection->setDBSIDFromConnectOptions(dbsid, options);
      (void)connection->updateTopology(*pc, frame.segment(), indexServers, nullptr);
    } catch (const mion::exception& e) {
      e.mark_processed();
    }
  }
  environment->releaseConnection(connection);
  return 0;
}
