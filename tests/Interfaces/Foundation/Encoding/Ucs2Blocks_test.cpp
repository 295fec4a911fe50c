// The UCS-2 measure and CESU-8 writer, unit by unit and in blocks of 16
// units, against each unit encoded alone: the same length, the same bytes
// (written into a buffer of exactly that length), and for a surrogate
// without its partner or a cut unit the same refusal at the same offset.
// Texts are long enough for the blocks; the unit of interest stands at every
// place around the first block edges, a pair across each edge.

#include "Interfaces/Foundation/Encoding/Ucs2Blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace codec = support::codec;
using Units = std::vector<std::uint16_t>;
using UnitBytes = std::vector<unsigned char>;

UnitBytes unitBytes(const Units& units, bool littleEndian) {
  UnitBytes out;
  for (std::uint16_t u : units) {
    out.push_back(static_cast<unsigned char>(littleEndian ? u : u >> 8));
    out.push_back(static_cast<unsigned char>(littleEndian ? u >> 8 : u));
  }
  return out;
}

// CESU-8 writes every unit alone: 1, 2 or 3 bytes.
UnitBytes eachUnitAlone(const Units& units) {
  UnitBytes out;
  for (std::uint32_t u : units) {
    if (u < 0x80) {
      out.push_back(static_cast<unsigned char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<unsigned char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<unsigned char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<unsigned char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<unsigned char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

// Both ways measure and write the text as expected: malformedAt < 0 for a
// well-formed text, else the byte offset the refusal names.
void expectBothWays(const UnitBytes& text, bool littleEndian, bool pieceEdges, const UnitBytes& cesu8,
                    std::int64_t malformedAt) {
  for (const codec::Ucs2Path path : {codec::Ucs2Path::Units, codec::Ucs2Path::Blocks}) {
    SCOPED_TRACE(path == codec::Ucs2Path::Units ? "units" : "blocks");
    bool sevenBit = false;
    std::size_t at = 0;
    const std::int64_t n =
        codec::measureCESU8FromUCS2(path, text.data(), text.size(), littleEndian, pieceEdges, sevenBit, at);
    if (malformedAt >= 0) {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(std::int64_t(at), malformedAt);
      continue;
    }
    ASSERT_EQ(n, std::int64_t(cesu8.size()));
    EXPECT_EQ(sevenBit, cesu8.size() * 2 == text.size());
    std::vector<unsigned char> out(cesu8.size());
    unsigned char* end = codec::writeCESU8FromUCS2(path, text.data(), text.size(), littleEndian, out.data());
    EXPECT_EQ(end, out.data() + out.size());
    EXPECT_TRUE(out == cesu8);
  }
}

// A filler of one kind around the units of interest at every place of the
// first three blocks.
TEST(Ucs2Blocks, AgreeWithEachUnitAloneAroundBlockEdges) {
  const std::uint16_t fillers[] = {'a', 0x00E9, 0x4E2D};
  const struct {
    const char* name;
    Units units;
    std::int64_t malformedUnit;  // -1: well-formed; else which unit of the insert is refused
  } inserts[] = {
      {"seven-bit", {'z'}, -1},
      {"two bytes", {0x07FF}, -1},
      {"three bytes", {0x0800}, -1},
      {"pair", {0xD83D, 0xDE00}, -1},
      {"two pairs", {0xDBFF, 0xDFFF, 0xD800, 0xDC00}, -1},
      {"last below the surrogates", {0xD7FF, 0xE000, 0xFFFF}, -1},
      {"lone high", {0xD83D}, 0},
      {"high, then high", {0xD83D, 0xD83D, 0xDE00}, 0},
      {"lone low", {0xDE00}, 0},
      {"pair, then lone low", {0xD83D, 0xDE00, 0xDC00}, 2},
  };
  for (const auto& insert : inserts) {
    for (const std::uint16_t filler : fillers) {
      for (std::size_t before = 0; before <= 50; ++before) {
        Units units(before, filler);
        units.insert(units.end(), insert.units.begin(), insert.units.end());
        units.resize(before + insert.units.size() + 70, filler);
        for (const bool littleEndian : {true, false}) {
          SCOPED_TRACE(std::string(insert.name) + ", filler " + std::to_string(filler) + ", at unit " +
                       std::to_string(before) + (littleEndian ? " LE" : " BE"));
          const std::int64_t at = insert.malformedUnit < 0 ? -1 : 2 * std::int64_t(before) + 2 * insert.malformedUnit;
          expectBothWays(unitBytes(units, littleEndian), littleEndian, false, eachUnitAlone(units), at);
        }
      }
    }
  }
}

// A piece may begin with a low surrogate and end with a high one (the other
// half is in the piece before or after); anywhere else, and in a whole
// value, they stay refused. A cut unit at the end is refused at its offset.
TEST(Ucs2Blocks, PieceEdgesAndCutUnits) {
  const Units middle(100, 0x4E2D);
  const auto with = [&middle](std::initializer_list<std::uint16_t> head, std::initializer_list<std::uint16_t> tail) {
    Units units(head);
    units.insert(units.end(), middle.begin(), middle.end());
    units.insert(units.end(), tail);
    return units;
  };
  const struct {
    const char* name;
    Units units;
    std::int64_t wholeAt;  // offset refused in a whole value
    std::int64_t pieceAt;  // offset refused in a piece (-1: accepted)
  } cases[] = {
      {"low first", with({0xDE00}, {}), 0, -1},
      {"high last", with({}, {0xD83D}), 200, -1},
      {"both", with({0xDE00}, {0xD83D}), 0, -1},
      {"low second", with({'a', 0xDE00}, {}), 2, 2},
      {"high last but one", with({}, {0xD83D, 'a'}), 200, 200},
  };
  for (const auto& c : cases) {
    for (const bool littleEndian : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (littleEndian ? " LE" : " BE"));
      const UnitBytes text = unitBytes(c.units, littleEndian);
      expectBothWays(text, littleEndian, false, eachUnitAlone(c.units), c.wholeAt);
      expectBothWays(text, littleEndian, true, eachUnitAlone(c.units), c.pieceAt);
      UnitBytes cut = text;
      cut.push_back(0x41);
      expectBothWays(cut, littleEndian, true, {}, c.pieceAt >= 0 ? c.pieceAt : std::int64_t(text.size()));
    }
  }
}

}  // namespace
