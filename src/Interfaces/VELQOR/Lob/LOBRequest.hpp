// One LOB request (READLOB, FINDLOB, WRITELOB) of a statement or result set
// and its reply: a segment of the message type on the physical connection
// the LOB's locator is valid on, filled by the caller, sent and answered.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Lob/FetchCommandHost.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"

namespace VELQOR {

// Execution flags of every LOB request.
constexpr std::uint32_t LOBRequestFlags = 0x42;

// The request of a LOB request before its parts: the packet from the host,
// the segment on the session the locator belongs to (connectionID).
inline VELQOR_Retcode beginLOBRequest(FetchCommandHost& host, Communication::Protocol::MessageTypeEnum type,
                                      std::int32_t locatorConnection, RequestPacket& packet,
                                      Communication::Protocol::RequestSegment& segment, int& connectionID,
                                      Error& error) {
  const RuntimeItem runtime = host.getRuntimeItem();
  VELQOR_Retcode rc = host.getRequestPacket(packet, error);
  if (rc != VELQOR_OK) return rc;
  connectionID = host.joinToCurrentTransaction(locatorConnection, error);
  if (connectionID == 0) {
    packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  segment = packet.addSegment(type, host.isAutoCommit(), false, host.getRequestConnection(), connectionID, 0, false);
  if (segment.isEmpty()) {
    error.setRuntimeError(runtime.tracer, ERR_INVALID_REQUEST_PACKET);
    packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

// Sends a request begun so, releases its packet; the reply stays in reply.
inline VELQOR_Retcode sendLOBRequest(FetchCommandHost& host, int connectionID, RequestPacket& packet,
                                     ReplyPacket& reply, Error& error) {
  VELQOR_Retcode rc = host.sqlaexecute(connectionID, packet, reply, LOBRequestFlags, error);
  packet.destroy(true);
  if (rc == VELQOR_SUCCESS_WITH_INFO) rc = VELQOR_OK;
  if (rc == VELQOR_OK && error) rc = VELQOR_NOT_OK;
  return rc;
}

// fill(segment) adds the parts and answers false after recording its own
// error. The reply stays in reply for the caller.
template <class Fill>
VELQOR_Retcode exchangeLOBRequest(FetchCommandHost& host, Communication::Protocol::MessageTypeEnum type,
                                  std::int32_t locatorConnection, ReplyPacket& reply, Error& error, Fill&& fill) {
  RequestPacket packet(host.getRuntimeItem());
  Communication::Protocol::RequestSegment segment;
  int connectionID = 0;
  const VELQOR_Retcode rc = beginLOBRequest(host, type, locatorConnection, packet, segment, connectionID, error);
  if (rc != VELQOR_OK) return rc;
  if (!fill(segment)) {
    packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  return sendLOBRequest(host, connectionID, packet, reply, error);
}

}  // namespace VELQOR
