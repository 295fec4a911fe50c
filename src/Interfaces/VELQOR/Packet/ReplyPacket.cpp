/*
 * Gives a reply buffer back to its lender or allocator, moves it between packets together with
 * what is needed to return it, and searches the first segment directly while no part index is
 * built.
 */
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"

#include "Interfaces/VELQOR/Packet/RequestConnection.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

void ReplyPacket::releaseHeld_() {
  if (m_owningConnection != nullptr) {
    m_owningConnection->releasePacket(m_rawPacket, m_bufferSize);
  } else {
    m_allocator->deallocate(m_rawPacket);
  }
  m_rawPacket = nullptr;
  m_endianness = Communication::Protocol::HostByteOrder;
  m_parts.clear();
}

void ReplyPacket::movePacketMemoryTo(ReplyPacket& target) {
  if (&target == this) {
    return;
  }
  // What the target held goes back through the target's own lender or allocator, so this has to
  // come before those fields are overwritten.
  target.release();
  target.m_rawPacket = m_rawPacket;
  target.m_endianness = Communication::Protocol::HostByteOrder;
  target.m_allocator = m_allocator;
  target.m_owningConnection = m_owningConnection;
  target.m_physicalConnectionId = m_physicalConnectionId;
  target.m_bufferSize = m_bufferSize;
  // The copied part pointers stay valid because the buffer keeps its address and just changes
  // hands.
  target.m_parts = m_parts;
  m_parts.clear();
  m_rawPacket = nullptr;
  m_endianness = Communication::Protocol::HostByteOrder;
  m_allocator = nullptr;
  m_owningConnection = nullptr;
  m_physicalConnectionId = 0;
  m_bufferSize = 0;
}

Communication::Protocol::Part ReplyPacket::findUnindexed_(Communication::Protocol::PartKindEnum kind) const {
  if (isEmpty()) return Communication::Protocol::Part();
  return GetFirstSegment().FindPart(Communication::Protocol::PartKind(kind));
}

}  // namespace VELQOR
