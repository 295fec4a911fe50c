// Arbitrary bytes as one part: kind, attributes and 16-bit argument count from the
// first four bytes, the rest as its data. Reaches the payload readers without the
// packet framing in the way.

#include "fuzz_protocol_walk.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"

#include <cstdlib>
#include <cstring>

using namespace Communication::Protocol;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 4 || size > (1u << 24)) {
    return 0;
  }
  const std::size_t dataLength = size - 4;
  auto* buffer = static_cast<unsigned char*>(std::malloc(PartHeader::Size + dataLength));
  std::memset(buffer, 0, PartHeader::Size);
  buffer[PartHeader::Kind] = data[0];
  buffer[PartHeader::Attributes] = data[1];
  std::memcpy(buffer + PartHeader::ArgumentCount, data + 2, 2);
  // A count of -1 takes the big count; give it a value from the data length.
  detail::store<int>(buffer + PartHeader::BigArgumentCount, static_cast<int>(dataLength));
  detail::store<int>(buffer + PartHeader::BufferLength, static_cast<int>(dataLength));
  detail::store<int>(buffer + PartHeader::BufferSize, static_cast<int>(dataLength));
  std::memcpy(buffer + PartHeader::Size, data + 4, dataLength);
  fuzz_protocol::walkPart(Part(reinterpret_cast<RawPart*>(buffer)));
  // Removing options moves bytes within the data; it must stay inside it.
  ConnectOptionsPart options(reinterpret_cast<RawPart*>(buffer));
  // Results are of no interest here: only the memory accesses are.
  static_cast<void>(options.removeOption(static_cast<ConnectOptionsEnum>(data[0])));
  // Payload conversion in both directions stays within the data as well.
  Part::swapToNative(reinterpret_cast<RawPart*>(buffer));
  Part::swapFromNative(reinterpret_cast<RawPart*>(buffer));
  static_cast<void>(PlxRequestMetadata(reinterpret_cast<RawPart*>(buffer)).byteswap());
  static_cast<void>(PlxReplyMetadata(reinterpret_cast<RawPart*>(buffer)).byteswap());
  std::free(buffer);
  return 0;
}
