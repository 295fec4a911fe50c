// Chunks built from an area and placed into another: the round trip in both
// offset forms, the alignment of placed segments, and every malformed part
// refused without touching memory outside the area.

#include "Interfaces/VELQOR/Tables/PlxChunk.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ServerCodec.hpp"

namespace VELQOR {
namespace {

using plx_test::Bytes;

// Both the size of the areas and the base of the out-of-range values below, so the limit cases
// stay right if it changes.
constexpr std::uint64_t AreaSize = 4096;

// Copies the header out of the raw bytes instead of casting the pointer. The area must hold at
// least a whole header.
PlxChunkHeader_v0_0 header(const Bytes& area) {
  PlxChunkHeader_v0_0 h;
  std::memcpy(&h, area.data(), sizeof h);
  return h;
}

// An area with 20 rows of 16 bytes (numbers, blanks, zeros), 24 box bytes and a UCS-2 text.
Bytes sampleArea() {
  // The filler is not zero, so the gaps at 400 to 407 and 432 to 439 differ from real segment
  // data, and a segment copied from a wrong offset shows up in the comparisons.
  Bytes area(AreaSize, 0xee);
  PlxChunkHeader_v0_0 h{};
  h.ROWCNT = 20;
  h.BOX_COMPL = 1;
  h.STR_COMPL = 1;
  // Rows take 80 to 399, the box 408 to 431 and the text 440 to 461. The gaps between them are
  // what the packed form removes.
  h.TAB_OFF = 80;  // 16 bytes of the application's own behind the header
  h.TAB_LEN = 320;
  h.BOX_OFF = 408;
  h.BOX_LEN = 24;
  h.STR_OFF = 440;
  // Ten characters and the terminator make 11 units of two bytes, the 22 bytes copied below.
  h.STR_LEN = 2 * 11;
  h.STR_TOTAL = 22;
  std::memcpy(area.data(), &h, sizeof h);
  for (int i = 64; i < 80; ++i) area[i] = std::uint8_t(i);
  // Each row is a 4-byte number, a word of two UCS-2 blanks, a zero word and a word with only its
  // first byte set, so literals and fill words alternate for the table compressor.
  for (int row = 0; row < 20; ++row) {
    unsigned char* r = area.data() + 80 + 16 * row;
    std::memcpy(r, &row, 4);
    std::memcpy(r + 4, "\x20\x00\x20\x00\x00\x00\x00\x00", 8);
    r[12] = std::uint8_t(row * 7);
    r[13] = r[14] = r[15] = 0;
  }
  for (int i = 0; i < 24; ++i) area[408 + i] = std::uint8_t(i % 3 == 0 ? 0 : 0x41 + i);
  const char16_t text[] = u"café table";
  std::memcpy(area.data() + 440, text, 22);
  return area;
}

// Reserves the upper bound first, then shrinks to the length serialize returns. A refused header
// gives 0 and thus an empty part.
Bytes serialize(const Bytes& area, PlxChunk::Offsets offsets) {
  Bytes part(PlxChunk::serializedSizeBound(header(area), area.size()));
  part.resize(PlxChunk::serialize(area.data(), area.size(), offsets, part.data(), part.size()));
  return part;
}

// Drops the placed size; tests that check it call PlxChunk::place themselves.
bool place(const Bytes& part, Bytes& area, PlxChunkFailure& failure) {
  std::uint64_t size = 0;
  return PlxChunk::place(part.data(), part.size(), area.data(), area.size(), size, failure);
}

TEST(PlxChunk, RoundTripInBothOffsetForms) {
  const Bytes source = sampleArea();
  for (auto offsets : {PlxChunk::Offsets::AsInArea, PlxChunk::Offsets::Packed}) {
    const Bytes part = serialize(source, offsets);
    // Must hold before the length word is read from the first 8 bytes.
    ASSERT_GT(part.size(), 8u);
    std::uint64_t length;
    std::memcpy(&length, part.data(), 8);
    // The leading word counts the bytes behind it, not itself.
    EXPECT_EQ(length, part.size() - 8);
    // A filler other than the source's 0xee, so bytes that were never written cannot pass for
    // copied ones.
    Bytes area(AreaSize, 0x55);
    PlxChunkFailure failure;
    std::uint64_t size = 0;
    ASSERT_TRUE(PlxChunk::place(part.data(), part.size(), area.data(), area.size(), size, failure)) << failure.text;
    const PlxChunkHeader_v0_0 placed = header(area);
    EXPECT_EQ(placed.ROWCNT, 20u);
    // Metadata and rows land where they were; the packed form moves box and strings up (aligned to 8).
    EXPECT_TRUE(std::equal(source.begin() + 64, source.begin() + 400, area.begin() + 64));
    // Packed, the box starts where the rows end, 80 + 320 = 400, and the text where the box ends,
    // 400 + 24 = 424. Both are multiples of 8 already, so no padding appears.
    const std::uint64_t box = offsets == PlxChunk::Offsets::Packed ? 400 : 408;
    const std::uint64_t text = offsets == PlxChunk::Offsets::Packed ? 424 : 440;
    EXPECT_EQ(placed.BOX_OFF, box);
    EXPECT_EQ(placed.STR_OFF, text);
    // The reported size is the end of the last segment, not the sum of the lengths: 424 + 22 = 446
    // packed, 440 + 22 = 462 otherwise.
    EXPECT_EQ(size, text + 22);
    EXPECT_TRUE(std::equal(source.begin() + 408, source.begin() + 432, area.begin() + long(box)));
    EXPECT_TRUE(std::equal(source.begin() + 440, source.begin() + 462, area.begin() + long(text)));
  }
}

TEST(PlxChunk, SameBytesAsTheServerEncoder) {
  // The server packs box and strings behind the rows as the table writer does.
  const Bytes source = sampleArea();
  // One request gives one answer, the server's part as hex digits.
  const std::vector<std::string> answers = plx_test::serverCodec({{"chunk", source}});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(plx_test::toHex(serialize(source, PlxChunk::Offsets::Packed)), answers[0]);
  Bytes area(AreaSize, 0);
  PlxChunkFailure failure;
  EXPECT_TRUE(place(plx_test::hex(answers[0]), area, failure)) << failure.text;
  // The server's part is packed, so the text from 440 is found at 424.
  EXPECT_TRUE(std::equal(source.begin() + 440, source.begin() + 462, area.begin() + 424));
}

TEST(PlxChunk, PlacedOffsetsRiseToMultiplesOfEight) {
  Bytes source = sampleArea();
  PlxChunkHeader_v0_0 h = header(source);
  // The rows now end at 96, which leaves 100 free for the box without overlap. 100 is no multiple
  // of 8, so the placed box must start at 104.
  h.BOX_OFF = 100;
  h.TAB_LEN = 16;  // rows end at 96
  std::memcpy(source.data(), &h, sizeof h);
  const Bytes part = serialize(source, PlxChunk::Offsets::AsInArea);
  Bytes area(AreaSize, 0);
  PlxChunkFailure failure;
  ASSERT_TRUE(place(part, area, failure)) << failure.text;
  EXPECT_EQ(header(area).BOX_OFF, 104u);
  // The data has to move with the offset: bytes 100 to 123 of the source arrive at 104 to 127.
  EXPECT_TRUE(std::equal(source.begin() + 100, source.begin() + 124, area.begin() + 104));
}

TEST(PlxChunk, MalformedPartsAreRefused) {
  const Bytes good = serialize(sampleArea(), PlxChunk::Offsets::Packed);
  // Changes only the header, which lies behind the 8-byte length word, in a copy of the good part.
  // The compressed segments stay as they were.
  auto withHeader = [&](auto change) {
    Bytes part = good;
    PlxChunkHeader_v0_0 h;
    std::memcpy(&h, part.data() + 8, sizeof h);
    change(h);
    std::memcpy(part.data() + 8, &h, sizeof h);
    return part;
  };
  // Where each compressed segment's length word lies in the good part.
  const std::uint64_t tableWord = 8 + 80;
  std::uint64_t tableBytes, boxBytes;
  std::memcpy(&tableBytes, good.data() + tableWord, 8);
  // Each segment is an 8-byte length word followed by that many compressed bytes, so the next word
  // is found by adding both. The order is table, box, strings.
  const std::uint64_t boxWord = tableWord + 8 + tableBytes;
  std::memcpy(&boxBytes, good.data() + boxWord, 8);
  const std::uint64_t textWord = boxWord + 8 + boxBytes;
  // A part cut at `at`, then the given length word and compressed bytes, then the rest from `from`.
  auto spliced = [&](std::uint64_t at, const Bytes& compressed, std::uint64_t from) {
    Bytes part(good.begin(), good.begin() + long(at));
    const std::uint64_t n = compressed.size();
    part.insert(part.end(), reinterpret_cast<const unsigned char*>(&n), reinterpret_cast<const unsigned char*>(&n) + 8);
    part.insert(part.end(), compressed.begin(), compressed.end());
    part.insert(part.end(), good.begin() + long(from), good.end());
    return part;
  };
  // Replaces the string segment: no literals, a run of two 7-bit units, then one byte too many,
  // which the decoder refuses with 243.
  const Bytes strayByte = spliced(textWord, {0x00, 0x02, 0x61, 0x62, 0x63}, good.size());
  // Valid for the decoder, but it yields one word of 4 bytes where TAB_LEN announces 320. The box
  // and string segments follow unchanged, so only the size comparison can fail.
  const Bytes shortRun = spliced(tableWord, {0x00, 0x01, 0x41, 0x41, 0x41, 0x41}, boxWord);

  // Error 151 stands for a part whose structure or sizes do not fit, with code 0. Error 152 stands
  // for a decoder's refusal, with the decoder's own number in code. In the wrapping case, STR_OFF
  // is 2^64 - 4 and adding 22 gives 18, which would look in range if only the sum were checked.
  const struct {
    const char* what;
    Bytes part;
    int error;
    const char* text;
    std::int32_t code;
  } cases[] = {
      {"no header", Bytes(good.begin(), good.begin() + 40), 151, "Incomplete metadata", 0},
      {"rows one byte past the area", withHeader([](auto& h) { h.TAB_LEN = AreaSize - h.TAB_OFF + 1; }), 151,
       "Data size exceeds shared memory size", 0},
      {"offset wraps around", withHeader([](auto& h) { h.STR_OFF = ~std::uint64_t(0) - 3; }), 151,
       "Data size exceeds shared memory size", 0},
      {"length wraps around", withHeader([](auto& h) { h.BOX_LEN = ~std::uint64_t(0) - 100; }), 151,
       "Data size exceeds shared memory size", 0},
      {"metadata shorter than the header", withHeader([](auto& h) { h.TAB_OFF = 16; }), 151, "Incomplete metadata", 0},
      {"metadata past the part", Bytes(good.begin(), good.begin() + 80), 151, "Incomplete metadata", 0},
      {"table size word cut", Bytes(good.begin(), good.begin() + long(tableWord) + 4), 151,
       "Incomplete table segment size", 0},
      {"table data cut", Bytes(good.begin(), good.begin() + long(tableWord) + 12), 151,
       "Incomplete compressed table segment", 0},
      {"box size word cut", Bytes(good.begin(), good.begin() + long(boxWord)), 151, "Incomplete box segment size", 0},
      {"string data cut", Bytes(good.begin(), good.end() - 1), 151, "Incomplete compressed string segment", 0},
      {"stray string byte", strayByte, 152, "UCS2Compress::safelyDecompress assert at line ", 243},
      {"fewer rows than announced", shortRun, 151, "Decompressed table segment size differs", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes area(AreaSize, 0x55);
    PlxChunkFailure failure;
    EXPECT_FALSE(place(c.part, area, failure));
    EXPECT_EQ(failure.error, c.error);
    // The decoder's text ends after "line " because the number is carried in failure.code.
    EXPECT_STREQ(failure.text, c.text);
    EXPECT_EQ(failure.code, c.code);
  }
  // Every cut of a good part fails cleanly; only the whole part is placed.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    Bytes area(AreaSize, 0);
    PlxChunkFailure failure;
    std::uint64_t size;
    // Passes the cut as the length while the buffer stays whole, starting with a length of 0. The
    // assertion stops at the first cut that is accepted and names it.
    ASSERT_FALSE(PlxChunk::place(good.data(), cut, area.data(), area.size(), size, failure)) << cut;
  }
}

TEST(PlxChunk, SerializeRefusesAHeaderOutsideTheArea) {
  Bytes source = sampleArea();
  PlxChunkHeader_v0_0 h = header(source);
  // 4086 + 22 = 4108, 12 bytes past the end of the area.
  h.STR_OFF = AreaSize - 10;  // 22 bytes of text would pass the end
  std::memcpy(source.data(), &h, sizeof h);
  // Both functions report a refusal by returning 0, so callers must test for it before using the
  // result.
  EXPECT_EQ(PlxChunk::serializedSizeBound(h, AreaSize), 0u);
  // Twice the area's size, so the refusal comes from the header and not from lack of room.
  Bytes target(8192);
  EXPECT_EQ(
      PlxChunk::serialize(source.data(), source.size(), PlxChunk::Offsets::AsInArea, target.data(), target.size()), 0u);
}

}  // namespace
}  // namespace VELQOR
