// The output-parameter hash read from WORKLOAD REPLAY CONTEXT parts built byte
// by byte: where it is taken, what replaces it, and where the walk stops.

#include "Interfaces/VELQOR/ParameterData/OutputParameterHash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The option count that opens a line, low byte first: line(3) gives 3, 0. The cast to unsigned
// before the shift keeps a negative count from being sign-extended.
Bytes line(std::int16_t options) { return {std::uint8_t(options), std::uint8_t(std::uint16_t(options) >> 8)}; }
// Adds no length of its own. A number is passed as its bare bytes, a string as the result of
// text(), which brings its length along.
Bytes option(unsigned char key, unsigned char type, const Bytes& value) {
  Bytes out{key, type};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}
// The length is given apart from the characters so that it can lie: text("abc", 10) gives 10, 0
// and just three characters.
Bytes text(const std::string& s, std::int16_t length) {
  Bytes out{std::uint8_t(length), std::uint8_t(std::uint16_t(length) >> 8)};
  out.insert(out.end(), s.begin(), s.end());
  return out;
}
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A part of kind 72 holding data, its header claiming `lines` lines.
std::string readHash(const Bytes& data, std::int16_t lines, bool& found) {
  Bytes raw(16 + data.size() + 8, 0);
  raw[0] = 72;
  std::memcpy(&raw[2], &lines, 2);
  // The length covers the data alone and the size also the eight zero bytes behind them. For the
  // "empty value" case the data are 6 bytes, so length is 6, size 14 and raw 30 bytes long.
  const std::int32_t length = std::int32_t(data.size()), size = length + 8;
  std::memcpy(&raw[8], &length, 4);
  std::memcpy(&raw[12], &size, 4);
  std::memcpy(&raw[16], data.data(), data.size());
  Communication::Protocol::Part part(reinterpret_cast<Communication::Protocol::RawPart*>(raw.data()));
  mion::basic_string<char, mion::char_traits<char>> hash(mion::allocator::global_allocator());
  // A marker that shows whether the reader touched the string: where no hash is found, "old" must
  // still be there.
  hash.assign("old");
  found = VELQOR::readOutputParameterHash(part, hash);
  return std::string(hash.c_str(), hash.size());
}

// The walk has to know how long a value is to get past it. It can skip INT, BIGINT and STRING, but
// NSTRING and SMALLINT end it, even with a key 3 option right behind.
TEST(OutputParameterHash, TakenFromTheFirstKeyThreeOptionOfEachLine) {
  constexpr unsigned char Int = 3, BigInt = 4, SmallInt = 2, String = 29, NString = 30;
  const Bytes four(4, 0), eight(8, 0);
  struct Case {
    const char* name;
    Bytes data;
    std::int16_t lines;
    bool found;
    const char* hash;
  };
  // A string reaching past the part still counts as found, with an empty hash. In "a later line
  // replaces" the first line yields "a", then the second skips a four-byte INT and yields "bb". In
  // the unreadable line a BIGINT has only four of its eight bytes, so "x" from the line before
  // stays.
  const Case cases[] = {
      {"behind other options",
       join({line(3), option(1, Int, four), option(2, BigInt, eight), option(3, String, text("abc", 3))}), 1, true,
       "abc"},
      {"empty value", join({line(1), option(3, String, text("", 0))}), 1, true, ""},
      {"value past the part", join({line(1), option(3, String, text("abc", 10))}), 1, true, ""},
      {"a later line replaces",
       join(
           {line(1), option(3, String, text("a", 1)), line(2), option(5, Int, four), option(3, String, text("bb", 2))}),
       2, true, "bb"},
      {"an unreadable later line keeps it",
       join({line(1), option(3, String, text("x", 1)), line(1), option(4, BigInt, four)}), 2, true, "x"},
      {"the data end before a promised line", join({line(1), option(3, String, text("abc", 3))}), 2, true, "abc"},
      {"NSTRING stops the walk", join({line(2), option(1, NString, text("n", 1)), option(3, String, text("a", 1))}), 1,
       false, "old"},
      {"SMALLINT stops the walk", join({line(2), option(1, SmallInt, Bytes(2, 0)), option(3, String, text("a", 1))}), 1,
       false, "old"},
      {"no option 3", join({line(1), option(1, String, text("r", 1))}), 1, false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool found = false;
    EXPECT_EQ(readHash(c.data, c.lines, found), c.hash);
    EXPECT_EQ(found, c.found);
  }
  mion::basic_string<char, mion::char_traits<char>> hash(mion::allocator::global_allocator());
  // A default-constructed part has no bytes behind it and must give false like a part without the
  // option.
  EXPECT_FALSE(VELQOR::readOutputParameterHash(Communication::Protocol::Part(), hash));
}

}  // namespace
