// Conversion between any two of the seven encodings: the entry
// sp78convertString and the 7 x 7 matrix of routines behind it. Counts are
// bytes; consumed and written always say exactly how far the conversion got,
// and a character is converted whole or not at all.
#pragma once

#include <cstddef>

#include "Interfaces/Foundation/Encoding/LegacyEncoding.hpp"
#include "Interfaces/Foundation/Encoding/LegacyUCS2.hpp"

namespace support {
namespace legacy {

enum tsp78ConversionResult : int {
  sp78_Ok = 0,                   // all of the source converted
  sp78_SourceExhausted = 1,      // the source ends inside a character; everything before it converted
  sp78_SourceCorrupted = 2,      // invalid source; stopped at the offending character
  sp78_TargetExhausted = 3,      // stopped before the first character that did not fit
  sp78_TargetNotTerminated = 4,  // the text fitted, the requested terminator did not
  sp78_BadSourceEncoding = 5,    // pair of encodings or character not supported
  sp78_BadTargetEncoding = 6,    // target encoding not supported
  sp78_NullArgument = 7,         // a required argument is missing
};

using tsp78ConvertFunc = tsp78ConversionResult (*)(const tsp77encoding* srcEncoding, const void* src,
                                                   std::size_t srcLength, std::size_t* srcBytesParsed,
                                                   const tsp77encoding* dstEncoding, void* dst, std::size_t dstSize,
                                                   std::size_t* dstBytesWritten, const tsp81_CodePage* codePage);

// 0 ASCII, 1 UCS-2 BE, 2 UCS-2 LE, 3 UTF-8, 4 UCS-4 BE, 5 UCS-4 LE, 6 CESU-8;
// -1 for any other descriptor.
[[nodiscard]] int sp78getConvertFuncIndex(const tsp77encoding* encoding) noexcept;

// [source index][target index].
extern const tsp78ConvertFunc sp78Converter[7][7];

tsp78ConversionResult sp78convertString(const tsp77encoding* dstEncoding, void* dst, std::size_t dstSize,
                                        std::size_t* dstBytesWritten, bool addZeroTerminator,
                                        const tsp77encoding* srcEncoding, const void* src, std::size_t srcLength,
                                        std::size_t* srcBytesParsed) noexcept;
tsp78ConversionResult sp78convertStringCp(const tsp77encoding* dstEncoding, void* dst, std::size_t dstSize,
                                          std::size_t* dstBytesWritten, bool addZeroTerminator,
                                          const tsp77encoding* srcEncoding, const void* src, std::size_t srcLength,
                                          std::size_t* srcBytesParsed, const tsp81_CodePage* codePage) noexcept;

#define QESA_SP78_ROUTINE(name)                                                                        \
  tsp78ConversionResult name(const tsp77encoding* srcEncoding, const void* src, std::size_t srcLength, \
                             std::size_t* srcBytesParsed, const tsp77encoding* dstEncoding, void* dst, \
                             std::size_t dstSize, std::size_t* dstBytesWritten,                        \
                             const tsp81_CodePage* codePage) noexcept

QESA_SP78_ROUTINE(sp78_CallFromSame);
QESA_SP78_ROUTINE(sp78_CallFromSameUCS2);
QESA_SP78_ROUTINE(sp78_CallFromSwapped);
QESA_SP78_ROUTINE(sp78_CallFromAsciiToUCS2);
QESA_SP78_ROUTINE(sp78_CallFromAsciiToUTF8);
QESA_SP78_ROUTINE(sp78_CallFromAsciiToUCS4);
QESA_SP78_ROUTINE(sp78_CallFromUCS2);
QESA_SP78_ROUTINE(sp78_CallFromUCS2Swapped);
QESA_SP78_ROUTINE(sp78_CallFromUCS2toUCS4);
QESA_SP78_ROUTINE(sp78_CallFromUCS2toCESU8);
QESA_SP78_ROUTINE(sp78_CallFromUCS2SwappedtoCESU8);
QESA_SP78_ROUTINE(sp78_CallFromUTF8toAscii);
QESA_SP78_ROUTINE(sp78_CallFromUTF8toUCS2);
QESA_SP78_ROUTINE(sp78_CallFromUTF8toUCS4);
QESA_SP78_ROUTINE(sp78_CallFromUTF8toCESU8);
QESA_SP78_ROUTINE(sp78_CallFromUCS4toAscii);
QESA_SP78_ROUTINE(sp78_CallFromUCS4toUCS2);
QESA_SP78_ROUTINE(sp78_CallFromUCS4toUTF8);
QESA_SP78_ROUTINE(sp78_CallFromUCS4toUCS4);
QESA_SP78_ROUTINE(sp78_CallFromUCS4toCESU8);
QESA_SP78_ROUTINE(sp78_CallFromCESU8toAscii);
QESA_SP78_ROUTINE(sp78_CallFromCESU8toUCS2);
QESA_SP78_ROUTINE(sp78_CallFromCESU8toUTF8);
QESA_SP78_ROUTINE(sp78_CallFromCESU8toUCS4);

#undef QESA_SP78_ROUTINE

// UCS-2 in either order toward ASCII, UTF-8 or CESU-8.
tsp78ConversionResult sp78_FromUCS2(const tsp77encoding* dstEncoding, const void* src, std::size_t srcLength,
                                    std::size_t* srcBytesParsed, bool srcIsBigEndian, void* dst, std::size_t dstSize,
                                    std::size_t* dstBytesWritten, const tsp81_CodePage* codePage) noexcept;

}  // namespace legacy
}  // namespace support
