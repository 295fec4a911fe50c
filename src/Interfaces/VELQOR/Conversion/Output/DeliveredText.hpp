// How far a piecewise read of character data moved: the read position counts
// CESU-8 sequences of the value (a supplementary character, a surrogate pair,
// counts two), so what a delivery into UTF-8 or CESU-8 held must be counted
// the same way, and only over the bytes the delivery wrote.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Conversion/Output/ConversionTypes.hpp"

namespace VELQOR {
namespace Conversion {

// Read positions of the whole characters of CESU-8 text that a delivery of
// at most `room` bytes holds (characters are written while they fit, in the
// target's own size: a supplementary character takes 4 bytes in UTF-8 and 6
// in CESU-8).
[[nodiscard]] std::int64_t countDeliveredPositions(const unsigned char* text, std::int64_t length, std::int64_t room,
                                                   bool cesu8Target) noexcept;

// The same for the character value a conversion with these options read
// (from options.readOffset on); -1 when the value is not character data.
[[nodiscard]] std::int64_t countDeliveredPositions(const DatabaseValue& value, std::int64_t room, bool cesu8Target,
                                                   const ConversionOptions& options);

// Read positions of n bytes of delivered UTF-8 or CESU-8 host text; a stray
// or cut sequence counts once and ends the walk.
[[nodiscard]] std::int64_t countHostPositions(const unsigned char* p, std::int64_t n, bool cesu8) noexcept;

}  // namespace Conversion
}  // namespace VELQOR
