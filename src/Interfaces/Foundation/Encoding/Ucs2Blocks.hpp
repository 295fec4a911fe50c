// Large UCS-2 (UTF-16) texts measured, checked and turned into CESU-8 in
// blocks: one unit at a time a bound value of megabytes costs several times
// its copy. CESU-8 writes every unit alone (a surrogate pair as two
// three-byte sequences), so the writer never looks at pairs; the measure
// checks that every surrogate has its partner.
#pragma once

#include <cstddef>
#include <cstdint>

namespace support {
namespace codec {

// The ways of the measure and the writer: unit by unit, or in blocks of 16
// units where the processor has the instructions. The functions below take
// the fastest for texts of some length; the tests take each.
enum class Ucs2Path { Units, Blocks };
[[nodiscard]] Ucs2Path fastestUcs2Path() noexcept;

// The CESU-8 length of UTF-16 text with units in the given order, and
// whether every unit is below U+0080; -1 for malformed text, with the byte
// offset of the first unit that is no character in malformedAt: a surrogate
// without its partner, or a cut unit at the end. With pieceEdges the text may
// begin with a low surrogate and end with a high one (a pair split between
// two pieces).
std::int64_t measureCESU8FromUCS2(Ucs2Path path, const unsigned char* data, std::size_t length, bool littleEndian,
                                  bool pieceEdges, bool& sevenBit, std::size_t& malformedAt) noexcept;
inline std::int64_t measureCESU8FromUCS2(const unsigned char* data, std::size_t length, bool littleEndian,
                                         bool pieceEdges, bool& sevenBit, std::size_t& malformedAt) noexcept {
  return measureCESU8FromUCS2(length >= 128 ? fastestUcs2Path() : Ucs2Path::Units, data, length, littleEndian,
                              pieceEdges, sevenBit, malformedAt);
}

// Writes the CESU-8 form of the whole units of the text (the measure
// accepted it); the end of what was written. Writes nothing behind that end.
unsigned char* writeCESU8FromUCS2(Ucs2Path path, const unsigned char* data, std::size_t length, bool littleEndian,
                                  unsigned char* out) noexcept;
inline unsigned char* writeCESU8FromUCS2(const unsigned char* data, std::size_t length, bool littleEndian,
                                         unsigned char* out) noexcept {
  return writeCESU8FromUCS2(length >= 128 ? fastestUcs2Path() : Ucs2Path::Units, data, length, littleEndian, out);
}

}  // namespace codec
}  // namespace support
