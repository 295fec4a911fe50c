#pragma once
// A chunk of a table as it travels in an ITAB RESULT CHUNK part: its length
// word, the chunk metadata (header first), then the table, box and string
// segments, each compressed behind its own length word. Building reads only
// inside the application's chunk area; placing writes only inside it and
// checks every offset and length of the part first.

#include <cstdint>

#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"

namespace VELQOR {

// Why a chunk could not be placed: error 151 with `text`, or 152 with `text`
// and the decoder's `code`.
struct PlxChunkFailure {
  int error = 0;
  const char* text = "";
  std::int32_t code = 0;
};

class PlxChunk {
 public:
  // How the header's box and string offsets go out: as they are (0 for an
  // empty segment), or packed one behind the other after the table.
  enum class Offsets { AsInArea, Packed };

  // Bytes a part needs for the chunk described by header; 0 when the header
  // does not fit an area of areaSize bytes.
  [[nodiscard]] static std::uint64_t serializedSizeBound(const PlxChunkHeader_v0_0& header, std::uint64_t areaSize);
  // The part data for the chunk at the start of area; its length, or 0 when
  // the header does not fit the area or the target is too small.
  static std::uint64_t serialize(const unsigned char* area, std::uint64_t areaSize, Offsets offsets,
                                 unsigned char* target, std::uint64_t targetSize);
  // The chunk of a part (length word first) decompressed into area; the
  // chunk's size in the area, or false with the failure. trace: the debug
  // lines of the placement.
  static bool place(const unsigned char* part, std::uint64_t partLength, unsigned char* area, std::uint64_t areaSize,
                    std::uint64_t& chunkSize, PlxChunkFailure& failure, ostream* trace = nullptr);
};

}  // namespace VELQOR
