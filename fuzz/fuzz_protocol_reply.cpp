// Arbitrary bytes as a received reply: validation first, then every segment and
// part the validated reply offers, through every reader.

#include "fuzz_protocol_walk.hpp"

#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

#include <cstdlib>
#include <cstring>

using namespace Communication::Protocol;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size >= 0x80000000u) {
    return 0;
  }
  // Exactly the received bytes, so that any read behind them is caught.
  auto* buffer = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) {
    std::memcpy(buffer, data, size);
  }
  ReplyPacket packet(size >= PacketHeader::Size ? reinterpret_cast<RawPacket*>(buffer) : nullptr);
  if (packet.validate(static_cast<unsigned>(size))) {
    const short segments = packet.getNumberOfSegments();
    ReplySegment segment = packet.GetFirstSegment();
    for (short s = 0; s < segments && !segment.isEmpty(); ++s) {
      fuzz_protocol::g_sink = fuzz_protocol::g_sink + segment.getSize() + segment.getRemainingBytes() +
                              static_cast<unsigned>(segment.getFunctionCode().raw());
      const short parts = segment.getNumberOfParts();
      Part part = segment.getFirstPart();
      for (short p = 0; p < parts && !part.isEmpty(); ++p) {
        fuzz_protocol::walkPart(part);
        part = segment.GetNextPart(part);
      }
      PartKind kinds[3] = {PartKind(PartKindEnum::Error), PartKind(PartKindEnum::TransactionFlags),
                           PartKind(PartKindEnum::StatementContext)};
      Part found[3];
      segment.FindParts(3, kinds, found);
      segment = packet.GetNextSegment(segment);
    }
  }
  // The same bytes as a reply of the other byte order, and as a recorded request.
  if (size != 0) {
    std::memcpy(buffer, data, size);
    ReplyPacket swapped(size >= PacketHeader::Size ? reinterpret_cast<RawPacket*>(buffer) : nullptr, OtherByteOrder);
    if (swapped.changeByteOrderAndValidate(static_cast<unsigned>(size))) {
      // Converting back and forth walks the same parts again.
      swapped.swapFromNative();
      swapped.swapToNative();
    }
    std::memcpy(buffer, data, size);
    RequestPacket request(size >= PacketHeader::Size ? reinterpret_cast<RawPacket*>(buffer) : nullptr);
    if (request.validate(static_cast<unsigned>(size), false)) {
      request.swapFromNative();
      request.changeByteOrderAndValidate(static_cast<unsigned>(size));
    }
  }
  std::free(buffer);
  return 0;
}
