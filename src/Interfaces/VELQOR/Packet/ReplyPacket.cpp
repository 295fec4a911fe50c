#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"

#include "Interfaces/VELQOR/Packet/RequestConnection.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

void ReplyPacket::release() {
  if (m_rawPacket == nullptr || m_allocator == nullptr) {
    return;
  }
  if (m_owningConnection != nullptr) {
    m_owningConnection->releasePacket(m_rawPacket, m_bufferSize);
  } else {
    m_allocator->deallocate(m_rawPacket);
  }
  m_rawPacket = nullptr;
  m_endianness = Communication::Protocol::HostByteOrder;
  m_parts.clear();
}

void ReplyPacket::adopt(void* buffer, std::uint32_t bufferSize, mion::allocator* allocator, RequestConnection* lender,
                        int physicalConnectionId) {
  release();
  m_rawPacket = static_cast<Communication::Protocol::RawPacket*>(buffer);
  m_endianness = Communication::Protocol::HostByteOrder;
  m_allocator = allocator;
  m_owningConnection = lender;
  m_physicalConnectionId = physicalConnectionId;
  m_bufferSize = bufferSize;
  m_parts.clear();
}

void ReplyPacket::movePacketMemoryTo(ReplyPacket& target) {
  if (&target == this) {
    return;
  }
  target.release();
  target.m_rawPacket = m_rawPacket;
  target.m_endianness = Communication::Protocol::HostByteOrder;
  target.m_allocator = m_allocator;
  target.m_owningConnection = m_owningConnection;
  target.m_physicalConnectionId = m_physicalConnectionId;
  target.m_bufferSize = m_bufferSize;
  target.m_parts = m_parts;
  m_parts.clear();
  m_rawPacket = nullptr;
  m_endianness = Communication::Protocol::HostByteOrder;
  m_allocator = nullptr;
  m_owningConnection = nullptr;
  m_physicalConnectionId = 0;
  m_bufferSize = 0;
}

void ReplyPacket::indexParts() noexcept {
  m_parts.build(isEmpty() ? Communication::Protocol::Segment() : GetFirstSegment());
}

bool ReplyPacket::validateAndIndexParts(unsigned received) noexcept {
  m_parts.clear();
  Communication::Protocol::ReplyPacket::PartListing listed = m_parts.listing();
  if (!validate(received, listed)) return false;
  // Without a segment the first one is read where it would lie, as indexParts reads it.
  if (listed.count < 0) {
    indexParts();
  } else {
    m_parts.buildListed(GetFirstSegment(), listed.count);
  }
  return true;
}

Communication::Protocol::Part ReplyPacket::findUnindexed_(Communication::Protocol::PartKindEnum kind) const {
  if (isEmpty()) return Communication::Protocol::Part();
  return GetFirstSegment().FindPart(Communication::Protocol::PartKind(kind));
}

}  // namespace VELQOR
