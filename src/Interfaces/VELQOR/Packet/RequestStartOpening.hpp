/*
 * Lets a statement's next request open as a copy of its kept start instead of being written part
 * by part. opensWithFixedPartsOnly rules out tracing and anything the session still has to send;
 * openFromImage then checks the packet, makes the copy and renews the sequence info. The second
 * repeats neither the session check nor the comparison of inputs, so both must hold before it is
 * called.
 */
#pragma once
// The opening of a request's first segment from a statement's kept start:
// the check and the copy, inline where a statement opens its requests, as
// they run once per execute.

#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnection.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestStartImage.hpp"

#include <cstring>

namespace VELQOR {

inline bool RequestPacket::opensWithFixedPartsOnly(const Tracer* tracer, RequestSession* session,
                                                   int physicalConnectionId, const RequestConnection& connection,
                                                   bool sessionContextSent) {
  if (g_isAnyTracingEnabled.load(std::memory_order_relaxed)) {
    return false;
  }
  if (tracer != nullptr && tracer->getTraceLevelWord() != 0) {
    return false;
  }
  if (session == nullptr) {
    return false;
  }
  // addSegment sends the session context first.
  if (physicalConnectionId != 0 && (session->primarySessionChanged || !sessionContextSent) &&
      connection.isSessionContextHandlingNecessary()) {
    return false;
  }
  return session->lazyDropQueue.empty() && !session->clientInfoChanged &&
         !session->getVariableCacheDelta().hasChanges();
}

inline RequestPacket::RequestSegment RequestPacket::openFromImage(const RequestStartImage& image,
                                                                  const StatementContextInfo& info, bool withProfile) {
  using namespace Communication::Protocol;
  // Every refusal returns an empty segment before the first write, so the packet is still as it
  // was found.
  if (m_rawPacket == nullptr || isSwapped() || image.length() == 0) {
    return RequestSegment();
  }
  // A fresh packet with room for the request's own parts behind the copy.
  const unsigned char* header = bytes();
  // The sum is taken in 64 bits so that it cannot wrap: an image of 200 bytes needs a VarpartSize
  // of at least 200 plus MinimumRoomBehindSegment.
  if (detail::load<short>(header + PacketHeader::NoOfSegments) != 0 ||
      detail::load<unsigned>(header + PacketHeader::VarpartLength) != 0 ||
      std::uint64_t(detail::load<unsigned>(header + PacketHeader::VarpartSize)) <
          std::uint64_t(image.length()) + MinimumRoomBehindSegment) {
    return RequestSegment();
  }
  // The image has a gap of fixed size for the sequence info; another length would shift every part
  // behind it.
  if (info.length != image.contextLength() || image.withProfile() != withProfile) {
    return RequestSegment();
  }
  unsigned char* start = bytes() + PacketHeader::Size;
  std::memcpy(start, image.bytes(), image.length());
  if (info.length != 0) {
    // Replaces the sequence info copied with the image, which may be outdated, and notes which
    // version this packet carries.
    std::memcpy(start + image.contextOffset(), info.buffer, static_cast<std::size_t>(info.length));
    m_statementContextVersion = info.changeCount;
  }
  detail::store<short>(bytes() + PacketHeader::NoOfSegments, 1);
  detail::store<unsigned>(bytes() + PacketHeader::VarpartLength, image.length());
  // Image offsets count from the segment, m_profileOffset from the packet, hence the added header
  // size; 0 must stay 0, as it means no PROFILE part.
  m_profileOffset = image.profileOffset() != 0 ? PacketHeader::Size + image.profileOffset() : 0;
  return RequestSegment(reinterpret_cast<RawSegment*>(start));
}

}  // namespace VELQOR
