#pragma once
// A logical connection logged on to the test server, and requests built the
// way the library builds them: a packet from the connection, one segment, a
// COMMAND part, then the request cycle.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace request_cycle_test {

using qesa::test::TestServer;
using VELQOR::Connection;
using VELQOR::Error;
using VELQOR::ReplyPacket;
using VELQOR::RequestPacket;

// Warnings of a request that lost its connection, and of one that got it back.
inline constexpr int kConnectionDown = -10807;
inline constexpr int kReconnected = -10108;

class RequestCycleTest : public ::testing::Test {
 protected:
  VELQOR::Environment environment{*VELQOR::GetClientRuntime()};
  Connection* connection = environment.getConnection();
  VELQOR::ConnectProperties properties{*connection->allocator};
  int connectionId = 0;

  void TearDown() override { environment.releaseConnection(connection); }

  VELQOR_Retcode connect(const TestServer& server, int port = -1) {
    const std::string hosts =
        std::string(server.host()) + ":" + std::to_string(port < 0 ? server.port() : static_cast<unsigned>(port));
    return connection->connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                               VELQOR_StringEncodingType::Ascii, properties, false, &connectionId);
  }

  // Before connect: a back-off of hint routing that outlasts the test. The
  // shortest one allowed (5 s) can run out while a loaded machine is still
  // between the failure and the check that the secondary is left alone.
  void holdHintRoutingBackOff() {
    properties.put("HINTROUTINGBACKOFFMIN", "3600");
    properties.put("HINTROUTINGBACKOFFMAX", "3600");
  }

  VELQOR::PhysicalConnection& anchor() {
    return *connection->m_physicalConnections.findConnection(connection->getAnchorConnectionId());
  }

  void addExecuteDirect(
      RequestPacket& request, const char* sql, int id,
      Communication::Protocol::MessageTypeEnum type = Communication::Protocol::MessageTypeEnum::ExecuteDirect) {
    namespace P = Communication::Protocol;
    P::RequestSegment segment = request.addSegment(type, connection->m_autoCommit, false, *connection, id, 0, false);
    ASSERT_FALSE(segment.isEmpty());
    const auto length = static_cast<unsigned>(std::strlen(sql));
    P::CommandPart command(segment.AddPart(P::PartKindEnum::Command, length));
    ASSERT_EQ(command.AddArgument(sql, static_cast<int>(length)), P::PI_OK);
    segment.ClosePart(command);
  }

  // One SQL text through the request cycle on session id (0: the primary).
  VELQOR_Retcode executeDirect(
      RequestPacket& request, ReplyPacket& reply, Error& error, const char* sql, int id,
      Connection::ExecutionFlags flags = Connection::ExecutionFlags(0x42),
      Communication::Protocol::MessageTypeEnum type = Communication::Protocol::MessageTypeEnum::ExecuteDirect) {
    if (connection->getRequestPacket(request, error, 0) != VELQOR_OK) return VELQOR_NOT_OK;
    const int target = id == 0 ? connection->getPrimaryConnection() : id;
    addExecuteDirect(request, sql, target, type);
    return connection->sqlaexecute(id, request, reply, flags, error);
  }

  VELQOR_Retcode run(const char* sql, Connection::ExecutionFlags flags = Connection::ExecutionFlags(0x42)) {
    RequestPacket request(*connection);
    ReplyPacket reply;
    Error error(*connection->allocator);
    const VELQOR_Retcode rc = executeDirect(request, reply, error, sql, 0, flags);
    lastError = error.getErrorCount() == 0 ? 0 : error.getErrorCode();
    return rc == VELQOR_OK && lastError != 0 ? VELQOR_NOT_OK : rc;
  }

  // Arms a fault of the test server for the following requests of the session.
  bool armFault(const std::string& fault) {
    std::string quoted;
    for (char c : fault) {
      quoted += c;
      if (c == '\'') quoted += '\'';
    }
    return run(("SET QESA FAULT '" + quoted + "'").c_str()) == VELQOR_OK;
  }

  // Rows in the first chunk of a query's result; -1 when it failed.
  int rowsOf(const char* sql) {
    namespace P = Communication::Protocol;
    RequestPacket request(*connection);
    ReplyPacket reply;
    Error error(*connection->allocator);
    if (executeDirect(request, reply, error, sql, 0) != VELQOR_OK || error.getErrorCount() != 0) return -1;
    const P::Part part = reply.GetFirstSegment().FindPart(P::PartKind(P::PartKindEnum::ResultSet));
    return part.isEmpty() ? -1 : part.getArgumentCount();
  }

  static int shutDownSendSide(std::uint16_t port) { return qesa::test::shutDownSendSide(port); }

  int lastError = 0;
};

}  // namespace request_cycle_test
