// Arbitrary bytes through both chunk decoders with a room taken from the input:
// no read or write outside the buffers (ASan sees both, they are exact heap
// blocks), codes and counts consistent, and every decoded text re-encodes to
// a form that decodes to the same bytes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Interfaces/VELQOR/Tables/PlxCompress.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <class Codec>
void roundTrip(const unsigned char* data, std::size_t size, std::uint64_t capacity) {
  std::vector<unsigned char> source(data, data + size);
  std::vector<unsigned char> target(capacity ? capacity : 1);
  std::int32_t code = -1;
  const std::uint64_t written =
      Codec::safelyDecompress(source.empty() ? nullptr : source.data(), size, target.data(), capacity, code);
  check(written <= capacity);
  if (code != 0) return;
  // What decoded re-encodes and decodes back to itself.
  std::vector<unsigned char> packed(Codec::maxCompressedLength(written));
  const std::uint64_t packedLength = Codec::compress(target.data(), written, packed.data());
  check(packedLength <= packed.size());
  if (packedLength == 0) return;  // text of less than one unit
  std::vector<unsigned char> again(written ? written : 1);
  std::int32_t againCode = -1;
  const std::uint64_t againLength =
      Codec::safelyDecompress(packed.data(), packedLength, again.data(), written, againCode);
  check(againCode == 0 && againLength == written && std::memcmp(again.data(), target.data(), written) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Two bytes choose the room: up to 64 KiB, so that room checks fail as often as they pass.
  const std::uint64_t capacity = std::uint64_t(data[0]) << 8 | data[1];
  const bool text = capacity & 1;
  data += 2;
  size -= 2;
  if (text)
    roundTrip<UCS2Compress>(data, size, capacity);
  else
    roundTrip<FillCompress>(data, size, capacity);
  return 0;
}
