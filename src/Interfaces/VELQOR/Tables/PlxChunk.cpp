/*
 * Packs one table chunk from the application's area into the data of a transfer part, and unpacks
 * such data into an area again. Both directions walk the table, box and string segments in the
 * same order and skip an empty one, so the lengths in the chunk header decide which length words
 * the data holds. Building accepts only a target as large as the worst case given by
 * serializedSizeBound. Placing settles the header checks before its first write; a segment found
 * bad after that leaves the area partly written. No state is kept between calls.
 */
#include "Interfaces/VELQOR/Tables/PlxChunk.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Tables/PlxCompress.hpp"

namespace VELQOR {

namespace {

using Byte = unsigned char;
constexpr std::uint64_t HeaderSize = sizeof(PlxChunkHeader_v0_0);

// offset + length when it ends inside size.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // Subtracting instead of adding keeps huge values from wrapping: with offset 8, length 2^64-4
  // and size 100 the sum would wrap to 4 and seem to fit, while the length is plainly above 92.
  return offset <= size && length <= size - offset;
}

// Length words follow compressed data of any length, so they may be unaligned; memcpy copes with
// that. The byte order is the host's.
void putWord(Byte* target, std::uint64_t value) { std::memcpy(target, &value, 8); }

std::uint64_t getWord(const Byte* source) {
  std::uint64_t value;
  std::memcpy(&value, source, 8);
  return value;
}

// The constant false result lets a check record its failure and leave in one statement. Only
// decoder failures pass an error other than 151.
bool fail(PlxChunkFailure& failure, const char* text, int error = 151, std::int32_t code = 0) {
  failure.error = error;
  failure.text = text;
  failure.code = code;
  return false;
}

// One row per segment, so that a single loop serves all three. The messages matter to place only;
// serialize leaves them empty.
struct Segment {
  std::uint64_t offset;
  std::uint64_t length;
  bool text;
  const char* sizeMissing;
  const char* dataMissing;
  const char* wrongSize;
};

// The largest end of the three segments (each known to fit the area).
std::uint64_t resultSize(const PlxChunkHeader_v0_0& h) {
  // With a table at 200 of 100 bytes, a box segment at 304 of 16 and an empty string segment at 0,
  // the ends are 300, 320 and 0, so the size is 320.
  std::uint64_t size = h.TAB_OFF + h.TAB_LEN;
  if (h.BOX_OFF + h.BOX_LEN > size) size = h.BOX_OFF + h.BOX_LEN;
  if (h.STR_OFF + h.STR_LEN > size) size = h.STR_OFF + h.STR_LEN;
  return size;
}

void traceIntake(ostream& os, const Byte* part, std::uint64_t partLength, const Byte* area, std::uint64_t areaSize,
                 std::uint64_t size, std::uint64_t boxPadding, std::uint64_t stringPadding) {
  const auto* data = static_cast<const void*>(part);
  os << "DECOMPRESS DATA FROM TCP BUFFER TO SHM SEGMENT\n  SHM\n    PTR:" << static_cast<const void*>(area)
     << "\n    OFFSET:0\n    SIZE:" << areaSize << "\n    writePos:" << static_cast<const void*>(area)
     << "\n    writeLimit:" << static_cast<const void*>(area + areaSize)
     << "\n  ITAB CHUNK PART\n    getReadData():" << data << "\n    getLength():" << partLength
     << "\n    readLimit:" << static_cast<const void*>(part + partLength)
     << "\n    getReadBufferPointer():" << static_cast<const void*>(part + 8)
     << " (readPos)\n    getChunkLength():" << getWord(part)
     << "\n  ANTICIPATE TABLE SEGMENT\n    ALIGNMENT:0\n  ANTICIPATE BOX SEGMENT\n    ALIGNMENT:" << boxPadding
     << "\n  ANTICIPATE STRING SEGMENT\n    ALIGNMENT:" << stringPadding << "\n  ANTICIPATED RESULT SIZE:" << size
     << "\n";
}

}  // namespace

// A valid header gives at least 8 + TAB_OFF, so 0 is free to mean that it does not fit. Offsets of
// empty box and string segments are not checked here.
std::uint64_t PlxChunk::serializedSizeBound(const PlxChunkHeader_v0_0& h, std::uint64_t areaSize) {
  if (h.TAB_OFF < HeaderSize || !fits(0, h.TAB_OFF, areaSize) || !fits(h.TAB_OFF, h.TAB_LEN, areaSize) ||
      (h.BOX_LEN > 0 && !fits(h.BOX_OFF, h.BOX_LEN, areaSize)) ||
      (h.STR_LEN > 0 && !fits(h.STR_OFF, h.STR_LEN, areaSize))) {
    return 0;
  }
  // Every term is below areaSize, so the sum cannot overflow for any real area.
  std::uint64_t size = 8 + h.TAB_OFF;
  if (h.TAB_LEN > 0) size += 8 + FillCompress::maxCompressedLength(h.TAB_LEN);
  if (h.BOX_LEN > 0) size += 8 + FillCompress::maxCompressedLength(h.BOX_LEN);
  if (h.STR_LEN > 0) size += 8 + UCS2Compress::maxCompressedLength(h.STR_LEN);
  return size;
}

std::uint64_t PlxChunk::serialize(const Byte* area, std::uint64_t areaSize, Offsets offsets, Byte* target,
                                  std::uint64_t targetSize) {
  if (areaSize < HeaderSize) return 0;
  // Checks and copying both use this local header, so the lengths that were checked are the
  // lengths that are read.
  PlxChunkHeader_v0_0 header;
  std::memcpy(&header, area, HeaderSize);
  const std::uint64_t bound = serializedSizeBound(header, areaSize);
  // The target is measured against the worst case before the first write, because the compressors
  // take no target size.
  if (bound == 0 || targetSize < bound) return 0;
  PlxChunkHeader_v0_0 sent = header;
  if (offsets == Offsets::Packed) {
    // With TAB_OFF 200, TAB_LEN 48 and BOX_LEN 16, the box segment is announced at 248 and the
    // string segment at 264. Only the sent header changes; the data is still read at the offsets
    // of the area.
    sent.BOX_OFF = header.BOX_LEN > 0 ? header.TAB_OFF + header.TAB_LEN : 0;
    sent.STR_OFF = header.STR_LEN > 0 ? header.TAB_OFF + header.TAB_LEN + header.BOX_LEN : 0;
  } else {
    if (header.BOX_LEN == 0) sent.BOX_OFF = 0;
    if (header.STR_LEN == 0) sent.STR_OFF = 0;
  }
  // The first 8 bytes stay free for the overall length, which is known only at the end and does
  // not count itself.
  std::uint64_t out = 8;
  // The metadata may be longer than the header, so everything up to the table is copied first and
  // the adjusted header is then laid over its start.
  std::memcpy(target + out, area, header.TAB_OFF);
  std::memcpy(target + out, &sent, HeaderSize);
  out += header.TAB_OFF;
  const Segment segments[] = {{header.TAB_OFF, header.TAB_LEN, false, "", "", ""},
                              {header.BOX_OFF, header.BOX_LEN, false, "", "", ""},
                              {header.STR_OFF, header.STR_LEN, true, "", "", ""}};
  for (const Segment& s : segments) {
    if (s.length == 0) continue;
    const std::uint64_t n = s.text ? UCS2Compress::compress(area + s.offset, s.length, target + out + 8)
                                   : FillCompress::compress(area + s.offset, s.length, target + out + 8);
    // The compressed length is known only now, so the data was written 8 bytes further on and its
    // length word goes into the gap.
    putWord(target + out, n);
    out += 8 + n;
  }
  putWord(target, out - 8);
  return out;
}

bool PlxChunk::place(const Byte* part, std::uint64_t partLength, Byte* area, std::uint64_t areaSize,
                     std::uint64_t& chunkSize, PlxChunkFailure& failure, ostream* trace) {
  chunkSize = 0;
  // The header is read before anything else: it must be there.
  if (partLength < 8 + HeaderSize) return fail(failure, "Incomplete metadata");
  PlxChunkHeader_v0_0 header;
  std::memcpy(&header, part + 8, HeaderSize);
  // This is 2^64-8, the last multiple of 8. A larger offset would wrap to 0 when rounded up below.
  constexpr std::uint64_t Last8 = ~std::uint64_t(0) - 7;
  if (header.BOX_OFF > Last8 || header.STR_OFF > Last8) return fail(failure, "Data size exceeds shared memory size");
  // Bytes up to the next multiple of 8: offset 150 leaves remainder 6 and gets 2, giving 152;
  // offset 160 gets 0.
  const std::uint64_t boxPadding = (8 - header.BOX_OFF % 8) % 8;
  const std::uint64_t stringPadding = (8 - header.STR_OFF % 8) % 8;
  header.BOX_OFF += boxPadding;
  header.STR_OFF += stringPadding;
  // The rounded offsets are tested, since these are where the data will go. An empty segment must
  // have its offset inside the area too.
  if (!fits(header.TAB_OFF, header.TAB_LEN, areaSize) || !fits(header.BOX_OFF, header.BOX_LEN, areaSize) ||
      !fits(header.STR_OFF, header.STR_LEN, areaSize)) {
    if (trace != nullptr) {
      // Each sum may wrap: say so rather than print a small size.
      const bool wraps =
          header.TAB_LEN > ~header.TAB_OFF || header.BOX_LEN > ~header.BOX_OFF || header.STR_LEN > ~header.STR_OFF;
      *trace << "Unexpected result: result data size (";
      if (wraps) {
        *trace << "beyond 2^64";
      } else {
        *trace << resultSize(header);
      }
      *trace << ") exceeds available shm size(" << areaSize << ")\n";
    }
    return fail(failure, "Data size exceeds shared memory size");
  }
  // The three sums cannot wrap here, as each segment has just been shown to end inside the area.
  const std::uint64_t size = resultSize(header);
  if (trace != nullptr) traceIntake(*trace, part, partLength, area, areaSize, size, boxPadding, stringPadding);
  // Metadata shorter than the header would leave the rows over it.
  if (header.TAB_OFF < HeaderSize || header.TAB_OFF > partLength - 8) return fail(failure, "Incomplete metadata");
  std::memcpy(area, part + 8, header.TAB_OFF);
  // The header goes in again with the rounded offsets, so that a reader of the area looks where
  // the segments are really put.
  std::memcpy(area, &header, HeaderSize);
  std::uint64_t pos = 8 + header.TAB_OFF;
  const Segment segments[] = {{header.TAB_OFF, header.TAB_LEN, false, "Incomplete table segment size",
                               "Incomplete compressed table segment", "Decompressed table segment size differs"},
                              {header.BOX_OFF, header.BOX_LEN, false, "Incomplete box segment size",
                               "Incomplete compressed box segment", "Decompressed box segment size differs"},
                              {header.STR_OFF, header.STR_LEN, true, "Incomplete string segment size",
                               "Incomplete compressed string segment", "Decompressed string segment size differs"}};
  for (const Segment& s : segments) {
    if (s.length == 0) continue;
    // pos never passes partLength, so these differences cannot wrap: it starts at most there and
    // moves on only after a check.
    if (partLength - pos < 8) return fail(failure, s.sizeMissing);
    const std::uint64_t n = getWord(part + pos);
    pos += 8;
    if (partLength - pos < n) return fail(failure, s.dataMissing);
    std::int32_t code = 0;
    // The decoder may write up to the end of the area; whether it produced the announced length is
    // checked after it returns.
    const std::uint64_t room = areaSize - s.offset;
    if (trace != nullptr) {
      *trace << (s.text ? "  UCS2Compress::safelyDecompress(" : "  FillCompress::safelyDecompress(")
             << static_cast<const void*>(part + pos) << ", " << n << ", " << static_cast<const void*>(area + s.offset)
             << ", " << room << ")\n    Compressed source\n"
             << tracebuffer{part + pos, std::size_t(n), 4};
    }
    // The string decoder yields whole two-byte units, so an announced length of 7 is met by 6
    // bytes.
    const std::uint64_t written = s.text ? UCS2Compress::safelyDecompress(part + pos, n, area + s.offset, room, code)
                                         : FillCompress::safelyDecompress(part + pos, n, area + s.offset, room, code);
    if (code != 0) {
      return fail(
          failure,
          s.text ? "UCS2Compress::safelyDecompress assert at line " : "FillCompress::safelyDecompress assert at line ",
          152, code);
    }
    // Fewer bytes than announced would leave the previous chunk's data in the segment.
    if (written != (s.text ? s.length / 2 * 2 : s.length)) return fail(failure, s.wrongSize);
    pos += n;
  }
  // Set only on full success; after a failure the caller finds 0.
  chunkSize = size;
  return true;
}

}  // namespace VELQOR
