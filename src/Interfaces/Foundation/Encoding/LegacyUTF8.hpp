// UTF-8 and CESU-8 codecs over caller buffers: to and from UCS-2 in either
// byte order, from and to single bytes (ISO-8859-1 or a code page), and the
// string measures of the two encodings. Every codec sets the stop positions
// (or the consumed and written counts) to exactly what it converted.
//
// Input is read strictly: only shortest forms; UTF-8 up to U+10FFFF without
// surrogate values; CESU-8 with sequences of at most 3 bytes whose surrogate
// halves come in pairs. Anything else is corrupted, never passed on.
#pragma once

#include <cstddef>

#include "Interfaces/Foundation/Encoding/LegacyUCS2.hpp"

namespace support {
namespace legacy {

enum tsp83UTF8_ConversionResult {
  sp83UTF8Convert_Success = 0,
  sp83UTF8Convert_SourceExhausted = 1,  // a sequence or surrogate pair is cut at the end
  sp83UTF8Convert_SourceCorrupted = 2,
  sp83UTF8Convert_TargetExhausted = 3,
};

// UCS-2 units (as bytes, in the given order) to UTF-8: a surrogate pair
// becomes one 4-byte sequence; a lone surrogate is corrupted.
tsp83UTF8_ConversionResult sp83UTF8ConvertFromUCS2(const unsigned char* srcBegin, const unsigned char* srcEnd,
                                                   const unsigned char** srcAt, bool srcIsLittleEndian,
                                                   unsigned char* dstBegin, unsigned char* dstEnd,
                                                   unsigned char** dstAt) noexcept;
// The same toward CESU-8: a pair becomes its two 3-byte halves.
tsp83UTF8_ConversionResult sp83CESU8ConvertFromUCS2(const unsigned char* srcBegin, const unsigned char* srcEnd,
                                                    const unsigned char** srcAt, bool srcIsLittleEndian,
                                                    unsigned char* dstBegin, unsigned char* dstEnd,
                                                    unsigned char** dstAt) noexcept;
// UTF-8 to UCS-2; a character above U+FFFF needs two free units.
tsp83UTF8_ConversionResult sp83UTF8ConvertToUCS2(const unsigned char* srcBegin, const unsigned char* srcEnd,
                                                 const unsigned char** srcAt, unsigned char* dstBegin,
                                                 unsigned char* dstEnd, unsigned char** dstAt,
                                                 bool dstIsLittleEndian) noexcept;
tsp83UTF8_ConversionResult sp83CESU8ConvertToUCS2(const unsigned char* srcBegin, const unsigned char* srcEnd,
                                                  const unsigned char** srcAt, unsigned char* dstBegin,
                                                  unsigned char* dstEnd, unsigned char** dstAt,
                                                  bool dstIsLittleEndian) noexcept;

// ISO-8859-1 bytes to UTF-8 (also valid CESU-8).
tsp83UTF8_ConversionResult sp83UTF8fromASCII(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                             std::size_t dstSize, std::size_t* written) noexcept;
// UTF-8 or CESU-8 to single bytes: U+0000-U+00FF become their byte (or,
// with a code page, the byte that maps to them); any other character becomes
// the replacement byte, counted in *replaced. Without a replacement byte such
// a character is corrupted.
tsp83UTF8_ConversionResult sp83UTF8toASCII(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                           std::size_t dstSize, char replacement, std::size_t* replaced,
                                           std::size_t* written) noexcept;
tsp83UTF8_ConversionResult sp83CESU8toASCII(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                            std::size_t dstSize, char replacement, std::size_t* replaced,
                                            std::size_t* written) noexcept;
tsp83UTF8_ConversionResult sp83UTF8toASCIICp(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                             std::size_t dstSize, char replacement, std::size_t* replaced,
                                             std::size_t* written, const tsp81_CodePage* codePage) noexcept;
// The code page is not used for CESU-8.
tsp83UTF8_ConversionResult sp83CESU8toASCIICp(const void* src, std::size_t srcLength, std::size_t* consumed, void* dst,
                                              std::size_t dstSize, char replacement, std::size_t* replaced,
                                              std::size_t* written, const tsp81_CodePage* codePage) noexcept;

bool sp83UTF8StringInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                        std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept;
bool sp83CESU8StringInfo(const void* text, std::size_t length, bool lengthIsInBytes, std::size_t* charLength,
                         std::size_t* byteLength, bool* isTerminated, bool* isCorrupted, bool* isExhausted) noexcept;
// Trims an unfinished sequence (and continuation bytes without a lead) off
// the end; true when something was trimmed.
bool sp83UTF8StringComplete(const void* text, std::size_t length, std::size_t* completeLength) noexcept;

}  // namespace legacy
}  // namespace support
