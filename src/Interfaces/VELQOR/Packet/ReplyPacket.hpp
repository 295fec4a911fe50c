#pragma once
// A received reply buffer together with whoever must take it back: the owning
// connection's packet cache or, without one, the allocator.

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

  void release();
  // Releases what it held, then takes buffer; a lender takes it back, else the allocator.
  void adopt(void* buffer, std::uint32_t bufferSize, mion::allocator* allocator, RequestConnection* lender,
             int physicalConnectionId);
  void movePacketMemoryTo(ReplyPacket& target);

  int getPhysicalConnectionId() const noexcept { return m_physicalConnectionId; }
  std::uint32_t getBufferSize() const noexcept { return m_bufferSize; }

 private:
  mion::allocator* m_allocator = nullptr;
  RequestConnection* m_owningConnection = nullptr;
  int m_physicalConnectionId = 0;
  std::uint32_t m_bufferSize = 0;
};

}  // namespace VELQOR
