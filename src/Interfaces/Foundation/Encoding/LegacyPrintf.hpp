// printf-style formatting straight into a buffer of any encoding: the output
// encoding is a descriptor, and each string argument may name its own
// encoding with the "=" flag (an int encoding number before the pointer).
//
// Conversions: c, d, i, o, u, x, X, p, P, s, S, f, F, n and %%; any other
// conversion stops the formatting. Doubles: NaN prints "NaNQ", infinities
// "+Inf" or "-Inf", subnormal values "+Den"; "%f" rounds half up. Nothing
// depends on the process locale.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Interfaces/Foundation/Encoding/LegacyEncoding.hpp"

namespace support {
namespace legacy {

// Precision value of a format that gives none.
inline constexpr std::int32_t sp77NoPrecision = 0xFFFF;

// One conversion directive as read from the format.
struct t_sp77printfFormat {
  std::int32_t width;
  std::int32_t precision;
  std::int32_t lengthModifier;  // 0, 'L', 'h', 'l' or 'q'
  std::int32_t conversion;
  bool leftJustify;  // "-"
  bool plus;         // "+"
  bool blank;        // " "
  bool alternate;    // "#"
  bool zeroFill;     // "0"
  bool byteCount;    // "'": width and precision count bytes
  const tsp77encoding* argEncoding;
  const tsp77encoding* outEncoding;
};

// Formats into bufferSize bytes (terminator included, always written when it
// fits); the bytes written before the terminator, or -1 after a failure (an
// invalid descriptor, an unknown conversion, a format cut after "%", or an
// argument that could not be written whole). Output that runs out of room
// otherwise ends quietly. A bufferSize of 0 writes nothing and returns 0.
int sp77_vsprintfCommon(const tsp77encoding* outEncoding, void* buffer, std::size_t bufferSize, const char* format,
                        va_list args) noexcept;

int sp77vsprintfUnicode(const tsp77encoding* outEncoding, void* buffer, std::size_t bufferSize, const char* format,
                        va_list args) noexcept;
int sp77sprintfUnicode(const tsp77encoding* outEncoding, void* buffer, std::size_t bufferSize, const char* format,
                       ...) noexcept;
int sp77vsprintf(char* buffer, std::size_t bufferSize, const char* format, va_list args) noexcept;
int sp77sprintf(char* buffer, std::size_t bufferSize, const char* format, ...) noexcept;

}  // namespace legacy
}  // namespace support
