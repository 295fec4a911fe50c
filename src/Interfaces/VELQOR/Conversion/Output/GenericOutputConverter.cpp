/*
 * Reads the shape of a packed decimal host buffer and writes a digit string into it.
 * checkIndicatorAndLength splits a length word into precision, scale and byte length, and
 * translateDecimalOutputData takes those values, rejects integer parts that do not fit, then
 * places the digits and the sign nibble. Both report failures through raiseConversionError, while
 * lost fraction digits only change the return code.
 */
#include "Interfaces/VELQOR/Conversion/Output/GenericOutputConverter.hpp"

#include <charconv>
#include <cstring>

#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

constexpr std::uint32_t LengthWordMark = 0x4000;

bool hasLengthWord(std::int64_t word) noexcept { return ((std::uint32_t(word) >> 16) & 0xFFFF) == LengthWordMark; }

}  // namespace

void GenericOutputConverter::checkIndicatorAndLength(std::int64_t bufferSize, std::int64_t* lengthIndicator,
                                                     std::int64_t& precision, std::int64_t& scale,
                                                     std::int64_t& byteLength, const ConversionOptions& options) {
  byteLength = bufferSize;
  if (lengthIndicator == nullptr || hasLengthWord(bufferSize)) {
    if (!hasLengthWord(bufferSize)) {
      raiseConversionError(__FILE__, __LINE__, ERR_DECIMAL_INDICATOR_INVALID, options, false);
    }
    // Precision sits in bits 8 to 15 and scale in bits 0 to 7: 0x40000F03 gives precision 15,
    // scale 3 and (15 + 2) / 2 = 8 bytes.
    precision = (std::uint32_t(bufferSize) >> 8) & 0xFF;
    scale = std::uint32_t(bufferSize) & 0xFF;
    byteLength = (precision + 2) / 2;
    return;
  }
  if (!hasLengthWord(*lengthIndicator)) {
    raiseConversionError(__FILE__, __LINE__, ERR_DECIMAL_INDICATOR_INVALID, options, true);
  }
  precision = (std::uint32_t(*lengthIndicator) >> 8) & 0xFF;
  scale = std::uint32_t(*lengthIndicator) & 0xFF;
  // Only here is bufferSize a real byte count, so only here can the room be checked; byteLength
  // keeps that full size.
  if ((precision + 2) / 2 > bufferSize) {
    raiseConversionError(__FILE__, __LINE__, ERR_CONVERSION_FAILED, options, false);
  }
}

VELQOR_Retcode GenericOutputConverter::translateDecimalOutputData(const std::uint8_t* digits, std::uint64_t n,
                                                                  std::int32_t e, bool negative, HostValue& host,
                                                                  std::int64_t& precision, std::int64_t& scale,
                                                                  std::int64_t& byteLength,
                                                                  const ConversionOptions& options,
                                                                  bool ignoreTruncation) {
  const std::int64_t p = precision;
  const std::int64_t s = scale;
  const bool zero = n == 0 || (n == 1 && digits[0] == 0);
  if (!zero && p - s < std::int64_t(e)) {
    // The value's text for the message: -.digitsEexponent, kept short.
    char text[OutputConversionException::MaxValueText + 24];
    char* out = text;
    if (negative) {
      *out++ = '-';
    }
    *out++ = '.';
    for (std::uint64_t i = 0; i < n && i < OutputConversionException::MaxValueText; ++i) {
      *out++ = char('0' + digits[i]);
    }
    *out++ = 'E';
    out = std::to_chars(out, text + sizeof text - 1, e).ptr;
    *out = 0;
    raiseConversionError(__FILE__, __LINE__, ERR_NUMERIC_OVERFLOW_PRECISION_SCALE, options,
                         static_cast<const char*>(text), std::int32_t(p), std::int32_t(s), true);
  }
  // Excess digits are cut, not rounded: 12.345 has n = 5 and e = 2, so three fraction digits, and
  // a scale of 2 reports truncation.
  const VELQOR_Retcode result =
      (std::int64_t(n) > e && !ignoreTruncation && s < std::int64_t(n) - e) ? VELQOR_DATA_TRUNC : VELQOR_OK;
  unsigned char* buffer = static_cast<unsigned char*>(host.data);
  std::memset(buffer, 0, std::size_t(byteLength));
  if (!zero) {
    // Nibble of the first digit, counted from the high half of byte 0; an even precision leaves
    // one pad nibble in front. For 12.34 (digits 1234, e = 2) with P = 5 and S = 2, first is 1 and
    // the bytes become 01 23 4C.
    const std::int64_t first = p + 1 - (p % 2) - e - s;
    for (std::uint64_t i = 0; i < n && std::int64_t(i) < std::int64_t(e) + s; ++i) {
      const std::int64_t nibble = first + std::int64_t(i);
      unsigned char& byte = buffer[nibble / 2];
      byte |= (nibble % 2 == 0) ? static_cast<unsigned char>(digits[i] << 4) : digits[i];
    }
  }
  // The sign takes the low nibble of the last byte counted from the precision, because byteLength
  // may be larger.
  buffer[(p + 2) / 2 - 1] |= negative ? 0x0D : 0x0C;
  setLengthIndicator(host, (p + 2) / 2);
  return result;
}

}  // namespace Conversion
}  // namespace VELQOR
