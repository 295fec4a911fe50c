#pragma once
// A received reply buffer together with whoever must take it back: the owning
// connection's packet cache or, without one, the allocator.

#include "Interfaces/VELQOR/Packet/ReplyPartIndex.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"

#include <cstdint>

namespace mion {
class allocator;
}

namespace VELQOR {

class RequestConnection;

class ReplyPacket : public Communication::Protocol::ReplyPacket {
 public:
  ReplyPacket() = default;
  // A reply without allocator owns nothing.
  ReplyPacket(void* buffer, std::uint32_t bufferSize, mion::allocator* allocator, RequestConnection* owner,
              int physicalConnectionId)
      : Communication::Protocol::ReplyPacket(static_cast<Communication::Protocol::RawPacket*>(buffer)),
        m_allocator(allocator),
        m_owningConnection(owner),
        m_physicalConnectionId(physicalConnectionId),
        m_bufferSize(bufferSize) {}
  ReplyPacket(const ReplyPacket&) = delete;
  ReplyPacket& operator=(const ReplyPacket&) = delete;
  ~ReplyPacket() { release(); }

  // Inline: the destructor and adopt mostly find nothing held.
  void release() {
    if (m_rawPacket != nullptr && m_allocator != nullptr) releaseHeld_();
  }
  // Releases what it held, then takes buffer; a lender takes it back, else the allocator.
  // Inline: once per reply, mostly into a packet that holds nothing.
  void adopt(void* buffer, std::uint32_t bufferSize, mion::allocator* allocator, RequestConnection* lender,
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
  void movePacketMemoryTo(ReplyPacket& target);

  int getPhysicalConnectionId() const noexcept { return m_physicalConnectionId; }

  // validate(received), and the parts of the first segment looked up once for
  // the readers below (dropped with the bytes), in one walk over the parts;
  // false (nothing indexed) for a malformed reply. Inline: once per reply.
  [[nodiscard]] bool validateAndIndexParts(unsigned received) noexcept {
    m_parts.clear();
    Communication::Protocol::ReplyPacket::PartListing listed = m_parts.listing();
    if (!validate(received, listed)) return false;
    // Without a segment nothing is indexed: the request cycle refuses such a reply.
    if (listed.count < 0) {
      m_parts.build(Communication::Protocol::Segment());
    } else {
      m_parts.buildListed(GetFirstSegment(), listed.count);
    }
    return true;
  }
  // The first part of the kind in the first segment; empty when it has none.
  [[nodiscard]] Communication::Protocol::Part findPart(Communication::Protocol::PartKindEnum kind) const {
    return m_parts.isBuilt() ? m_parts.find(kind) : findUnindexed_(kind);
  }
  // False only when the first segment carries no part of the kind.
  [[nodiscard]] bool mayCarry(Communication::Protocol::PartKindEnum kind) const {
    return m_parts.isBuilt() ? m_parts.mayCarry(kind) : !findUnindexed_(kind).isEmpty();
  }
  // The records of the first segment's STATEMENT CONTEXT part; null when it
  // has none or the parts were not indexed.
  [[nodiscard]] const StatementContextRecords* statementContextRecords() const noexcept {
    return m_parts.isBuilt() ? m_parts.statementContext() : nullptr;
  }
  std::uint32_t getBufferSize() const noexcept { return m_bufferSize; }

 private:
  [[nodiscard]] Communication::Protocol::Part findUnindexed_(Communication::Protocol::PartKindEnum kind) const;
  // Gives the buffer held back to its lender or allocator.
  void releaseHeld_();

  mion::allocator* m_allocator = nullptr;
  RequestConnection* m_owningConnection = nullptr;
  int m_physicalConnectionId = 0;
  std::uint32_t m_bufferSize = 0;
  ReplyPartIndex m_parts;
};

}  // namespace VELQOR
