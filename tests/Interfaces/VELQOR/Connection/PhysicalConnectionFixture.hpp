/*
 * Lets tests drive a PhysicalConnection without a full logical connection around it. Owner answers
 * the questions a session asks of its logical connection, mostly from plain fields a test can set
 * beforehand, and supplies the request buffers. Session bundles an Owner with a LocationManager,
 * an Error and one PhysicalConnection. Constructing it only prepares the connection; open() has to
 * succeed before logon() or any other exchange. Both helpers share the process-wide client runtime
 * and report through the same Error object.
 */
#pragma once
// A logical connection as its physical connections see it, over the request
// packets' test connection: connect properties, client info and a packet
// buffer for the logon; and a session to the test server's first port.

#include <cstring>
#include <string>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Connection/ClientInfo.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnectionOwner.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnectionFixture.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"

namespace physical_test {

using namespace VELQOR;
using request_test::alloc;

// Both bases declare some of the same virtual functions. The overrides below settle each of them
// once, either by forwarding to TestConnection or by returning one of its fields, so a test
// changes the behaviour by changing the field.
class Owner : public request_test::TestConnection, public PhysicalConnectionOwner {
 public:
  Owner() : properties(alloc()), clientInfo(alloc()) {}

  // RequestConnection is reached through the test connection.
  RequestSession* findPhysicalConnection(int id) override { return TestConnection::findPhysicalConnection(id); }
  RequestSession* firstPhysicalConnection() override { return TestConnection::firstPhysicalConnection(); }
  int getAnchorConnectionId() const override { return anchorId; }
  int getPrimaryConnection() const override { return primaryId; }
  bool isSessionContextHandlingNecessary() const override {
    return TestConnection::isSessionContextHandlingNecessary();
  }
  bool isSessionContextSent() const override { return sessionContextSent; }
  void setSessionContextSent() override { sessionContextSent = true; }
  bool isQueryTimeoutSupported() const override { return true; }
  bool ignoresUnknownParts() const override { return profile; }
  bool isClientInfoNullValueSupported() const override { return nullValues; }
  std::vector<ClientInfoEntry> getClientInfo() const override { return TestConnection::getClientInfo(); }
  bool hasClientInfoFailure() const override { return clientInfoFailed; }
  StatementContextInfo& getStatementSequenceInfo() override { return info; }
  void releasePacket(void* buffer, std::uint64_t size) override { TestConnection::releasePacket(buffer, size); }
  // No tracer is attached, so code that traces through the owner has to cope with null.
  Tracer* getTracer() const override { return nullptr; }
  bool isIgnoredServerWarning(int code) const override { return TestConnection::isIgnoredServerWarning(code); }
  bool isCesu8Sql() const override { return cesu8; }

  const ConnectProperties& getConnectProperties() const override { return properties; }
  const ClientInfo& getConnectionClientInfo() const override { return clientInfo; }
  bool isSessionContextOnSecondary() const override { return contextOnSecondary; }
  // A size of 0 asks for the default of 65536 bytes; any other size is taken as it is. This
  // version cannot fail, which is why the Error parameter has no name.
  VELQOR_Retcode getRequestPacket(RequestPacket& packet, Error&, std::uint32_t size) override {
    const std::uint32_t bytes = size == 0 ? 65536 : size;
    // The cast goes by way of PhysicalConnectionOwner to fix which base path leads to
    // RequestConnection, since the test connection offers a path of its own.
    packet.lendFrom(*static_cast<RequestConnection*>(static_cast<PhysicalConnectionOwner*>(this)),
                    alloc().allocate(bytes), bytes);
    return VELQOR_OK;
  }

  ConnectProperties properties;
  ClientInfo clientInfo;
  bool contextOnSecondary = false;
};

// Each call wraps the same global runtime and its allocator, so objects made from different items
// still share memory and settings.
inline RuntimeItem runtimeItem() {
  Runtime* runtime = GetClientRuntime();
  return RuntimeItem(runtime, nullptr, &runtime->global_allocator());
}

inline mion::smart_ptr<Location> location(const char* host, unsigned short port) {
  mion::smart_ptr<Location> l;
  new (mion::smartptr_mem_ref(l), alloc()) Location(Location::String(host, alloc()), port, alloc());
  return l;
}

// A session to one port, with its manager and error object.
struct Session {
  // The order of the members matters. The connection is built from the manager and the error
  // object, so they come before it, and as members are destroyed in reverse, its reference is
  // released while they and the owner still exist.
  LocationManager manager{*GetClientRuntime()};
  Error error{alloc()};
  Owner owner;
  mion::shared_ptr<PhysicalConnection> connection;

  // Nothing is sent yet. The session gets an empty variable cache delta and is not marked as
  // hint-routed.
  Session(const char* host, unsigned short port, int id = 1) {
    new (mion::sharedptr_mem_ref(connection), alloc()) PhysicalConnection(
        id, runtimeItem(), manager, location(host, port), mion::shared_ptr<SessionVariableCacheDelta>(), false, error);
  }

  // The stopwatch starts with the call, so the timeout covers this open alone and not the time
  // since the session was built.
  VELQOR_Retcode open(unsigned timeout = 10000) { return connection->open(owner, error, StopWatch(timeout), false); }

  // Runs the authentication with the test server's own user unless a test passes another one. The
  // default budget of 20 seconds begins at the call, separate from the one for open().
  VELQOR_Retcode logon(ReplyPacket& reply, const StopWatch& watch = StopWatch(20000),
                       const char* user = qesa::test::TestServer::kUser,
                       const char* password = qesa::test::TestServer::kPassword) {
    EncodedString name(user, VELQOR_StringEncodingType::Ascii, alloc(), false);
    const EncodedString secret(password, VELQOR_StringEncodingType::Ascii, alloc(), false);
    char cookie[32] = {};
    return connection->authenticate(owner, name, secret, cookie, 0, reply, watch, error, false, nullptr, nullptr);
  }
};

}  // namespace physical_test
