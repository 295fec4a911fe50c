// The statement's way to the connection's request cycle: its own requests
// and the fetch, prefetch and close requests of its result sets.
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/ResultSetID.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"

namespace VELQOR {

VELQOR_Retcode Statement::runRequest_(int connectionID, RequestPacket& packet, ReplyPacket& reply, std::uint32_t flags,
                                      Error& error, bool requestFlag) {
  return connection().sqlaexecute(connectionID, packet, reply, Connection::ExecutionFlags(flags), error, requestFlag,
                                  true);
}

VELQOR_Retcode Statement::sqlaexecute(int connectionID, RequestPacket& packet, ReplyPacket& reply, std::uint32_t flags,
                                      Error& error) {
  return connection().sqlaexecute(connectionID, packet, reply, Connection::ExecutionFlags(flags), error, false, true);
}

VELQOR_Retcode Statement::sqlasend(int connectionID, RequestPacket& packet, std::uint32_t flags, Error& error) {
  const VELQOR_Retcode rc = connection().sqlasend(connectionID, packet, Connection::ExecutionFlags(flags), error);
  if (rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO) keepPrefetchPacket_(packet);
  return rc;
}

void Statement::keepPrefetchPacket_(RequestPacket& packet) {
  // The reply arrives in the request's buffer, and the sender frees its packet
  // right after the send: the buffer moves here until the reply is collected.
  // A lent buffer goes back to its lender with the size it was lent at, so
  // that the lender keeps or frees it by its real size.
  const unsigned long capacity =
      packet.lentSize() != 0 ? static_cast<unsigned long>(packet.lentSize()) : packet.getVarpartSize() + 32UL;
  m_prefetchPacketAutoCommit = packet.isAutoCommit();
  const RuntimeItem owner(packet);
  RequestConnection* lender = nullptr;
  void* buffer = packet.surrenderBuffer(lender);
  m_prefetchPacket.reset();
  if (buffer == nullptr) return;
  if (lender != nullptr) {
    m_prefetchPacket.emplace(owner);
    m_prefetchPacket->lendFrom(*lender, buffer, capacity);
  } else {
    m_prefetchPacket.emplace(buffer, capacity, owner);
  }
}

VELQOR_Retcode Statement::sqlareceive(int connectionID, ReplyPacket& reply, std::uint32_t flags,
                                      Communication::Protocol::MessageTypeEnum type, Error& error) {
  if (!m_prefetchPacket) m_prefetchPacket.emplace(static_cast<const RuntimeItem&>(*this));
  const VELQOR_Retcode rc =
      connection().sqlareceive(connectionID, *m_prefetchPacket, reply, Connection::ExecutionFlags(flags), type,
                               m_prefetchPacketAutoCommit, error);
  m_prefetchPacket.reset();
  return rc;
}

int Statement::joinToCurrentTransaction(int physicalConnectionID, Error& error) {
  return connection().joinHeldToCurrentTransaction(physicalConnectionID, error);
}

VELQOR_Retcode Statement::rollbackBeforeTimeout_() { return connection().rollback(); }

VELQOR_Retcode Statement::closeCursor(const ResultSetID& id, Error& error) {
  incrementCounter(VELQOR_DROPCURSORCOUNT);
  return connection().closeCursor(id, error, this);
}

}  // namespace VELQOR
