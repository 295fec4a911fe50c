// Arbitrary ITAB RESULT CHUNK part data placed into a chunk area of a size
// taken from the input: nothing read outside the part or written outside the
// area (both exact heap blocks), and a placed chunk lies inside the area.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Interfaces/VELQOR/Tables/PlxChunk.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint64_t areaSize = (std::uint64_t(data[0]) << 8 | data[1]) + 1;
  std::vector<unsigned char> part(data + 2, data + size);
  std::vector<unsigned char> area(areaSize);
  VELQOR::PlxChunkFailure failure;
  std::uint64_t chunkSize = 0;
  const bool placed = VELQOR::PlxChunk::place(part.data(), part.size(), area.data(), areaSize, chunkSize, failure);
  if (placed && (chunkSize > areaSize || failure.error != 0)) std::abort();
  if (!placed && failure.error != 151 && failure.error != 152) std::abort();
  return 0;
}
