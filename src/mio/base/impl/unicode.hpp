// Converters between UTF-8, UTF-16, UCS-4 and Latin-1 over caller buffers.
//
// Every converter takes (input first, input last, input reached, output first,
// output last, output reached), sets both positions before it returns and
// answers a ConversionResult. Nothing is allocated or raised and no
// terminator is written, so callers can convert into fixed buffers piecewise:
// after targetExhausted the input position is at the first character that was
// not written, and converting again from there loses nothing.
//
// The UTF-8 reader takes sequences of up to six bytes but refuses overlong
// forms, missing continuation bytes and the bytes FE and FF. Surrogate values
// encoded in three bytes are accepted, so CESU-8 pairs become proper UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mion {
namespace UC {

enum ConversionResult {
  conversionOK = 0,     // all input converted
  sourceExhausted = 1,  // the input ends inside a character
  sourceIllegal = 2,    // invalid input
  targetExhausted = 3   // no room for the next character
};

// One UTF-16 code unit as two bytes; the kernel converters' flag gives the
// order: false big-endian (high byte first), true little-endian.
struct usc2_bytes {
  unsigned char bytes[2];
};

namespace impl {
// Sequence length by lead byte: 0 for continuation bytes, 1 to 6 otherwise.
extern const unsigned char UTF8_element_size[256];
// Marker bits of the lead byte, by sequence length 0 to 6.
extern const unsigned char UTF8_leading_byte_mark[7];
// Marker bits that accumulating a sequence of that length leaves in the value.
extern const std::uint32_t UTF8_offsets[7];
}  // namespace impl

ConversionResult convertFromUTF16(const char16_t* srcFirst, const char16_t* srcLast, const char16_t*& srcAt,
                                  char* dstFirst, char* dstLast, char*& dstAt);

ConversionResult kernelConvertFromUTF16(const usc2_bytes* srcFirst, const usc2_bytes* srcLast, const usc2_bytes*& srcAt,
                                        bool littleEndian, char* dstFirst, char* dstLast, char*& dstAt);

ConversionResult convertToUTF16(const char* srcFirst, const char* srcLast, const char*& srcAt, char16_t* dstFirst,
                                char16_t* dstLast, char16_t*& dstAt);

ConversionResult kernelConvertToUTF16(const char* srcFirst, const char* srcLast, const char*& srcAt,
                                      usc2_bytes* dstFirst, usc2_bytes* dstLast, usc2_bytes*& dstAt, bool littleEndian);

ConversionResult convertFromUCS4(const char32_t* srcFirst, const char32_t* srcLast, const char32_t*& srcAt,
                                 char* dstFirst, char* dstLast, char*& dstAt);

ConversionResult convertToUCS4(const char* srcFirst, const char* srcLast, const char*& srcAt, char32_t* dstFirst,
                               char32_t* dstLast, char32_t*& dstAt);

// Latin-1 bytes to UTF-8.
ConversionResult convertFromASCII(const char* srcFirst, const char* srcLast, const char*& srcAt, char* dstFirst,
                                  char* dstLast, char*& dstAt);

// UTF-8 to Latin-1. Characters above 255 become `replacement` (counted in
// `replacements`, which starts at 0) or, with replacement 0, stop the
// conversion as invalid. A sequence cut by the input end is invalid here.
ConversionResult convertToASCII(const char* srcFirst, const char* srcLast, const char*& srcAt, char* dstFirst,
                                char* dstLast, char*& dstAt, char replacement, std::size_t& replacements);

// Counts the complete characters and their bytes up to the input end or a
// zero byte; `at` stays at the byte that stopped the count.
ConversionResult bytelen(const char* first, const char* last, const char*& at, std::size_t& characters,
                         std::size_t& bytes);

}  // namespace UC
}  // namespace mion
