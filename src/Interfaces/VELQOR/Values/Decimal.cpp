/*
 * Converts decimal128 numbers, held as two 64-bit words in BID form, from and to binary floating
 * point, DPD and decimal64 images, packed decimal, text and integers. The high word packs the sign
 * in bit 63, the biased exponent in bits 49 to 62 and the top 49 coefficient bits; the low word
 * holds the rest. Rounding and re-encoding go through DecimalLibrary, while text and packed input
 * build the coefficient here in 128-bit arithmetic. Text output deals with infinity and null
 * first, then takes the digits from getDigits and places the point by digit count plus exponent.
 */
#include "Interfaces/VELQOR/Values/Decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "Interfaces/VELQOR/Values/DecimalDigits.hpp"
#include "Interfaces/VELQOR/Values/DecimalLibrary.hpp"
#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

namespace {

__extension__ typedef unsigned __int128 uint128;
__extension__ typedef __int128 int128;

using DecimalLibrary::BID_UINT128;

// A finite value has a biased exponent from 0 (-6176) to 12287 (6111), which is 0x2FFF. That stays
// below the 0x3000 isInfinity tests for and the 0x3800 bits NullMask covers, so a number built
// within these limits cannot read as a special value. Thirty-four nines are below 2^113 and so fit
// the 49 + 64 coefficient bits.
constexpr int MaxCoefficientDigits = 34;
constexpr int MinExponent = -6176;
constexpr int MaxExponent = 6111;
constexpr std::uint64_t ExponentMask = 0x3FFFULL << 49;

bool isBlank(char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

enum class ExponentText { Valid, Invalid, TooLarge };

// Reads what follows the mantissa up to the NUL: blanks, then nothing (exponent 0) or an E part.
// The exponent is set at the very end, so it is 0 for Invalid and TooLarge.
ExponentText parseExponent(const char* p, int& exponent) noexcept {
  exponent = 0;
  while (isBlank(*p)) {
    ++p;
  }
  if (*p == 0) {
    return ExponentText::Valid;
  }
  if (*p != 'E' && *p != 'e') {
    return ExponentText::Invalid;
  }
  ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (*p == 0) {
    return ExponentText::Invalid;
  }
  while (*p == '0') {
    ++p;
  }
  int magnitude = 0;
  bool tooLarge = false;
  for (; isDigit(*p); ++p) {
    // Adding stops once the magnitude reaches 32768, so a long digit string cannot overflow the
    // int. The digits are still consumed, because the text behind them decides first: "E99999x" is
    // Invalid, not TooLarge.
    if (!tooLarge) {
      magnitude = magnitude * 10 + (*p - '0');
      tooLarge = magnitude >= 32768;
    }
  }
  while (isBlank(*p)) {
    ++p;
  }
  if (*p != 0) {
    return ExponentText::Invalid;
  }
  if (tooLarge) {
    return ExponentText::TooLarge;
  }
  exponent = negative ? -magnitude : magnitude;
  return ExponentText::Valid;
}

BID_UINT128 toBid(const Decimal& value) noexcept { return BID_UINT128{{value.low(), value.high()}}; }

// coefficient 1 with the given exponent: the quantum of a quantize.
BID_UINT128 quantum(int exponent) noexcept {
  // The exponent must lie within MinExponent to MaxExponent; a value outside would spill into the
  // sign bit or form a special pattern.
  return BID_UINT128{{1, std::uint64_t(exponent + Decimal::ExponentBias) << 49}};
}

std::uint64_t load64(const unsigned char* in) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, in, 8);
  return word;
}

void store64(unsigned char* out, std::uint64_t word) noexcept { std::memcpy(out, &word, 8); }

// Writes "-"? "0." digits "E" exponent, NUL-terminated; the length.
int scientific(char* out, bool negative, const unsigned char* digits, int count, int e) noexcept {
  // The value is 0.digits x 10^e, so callers pass digit count plus exponent: 12345 x 10^-2 has e =
  // 3 and gives "0.12345E3". With 34 digits the longest text is 3 + 34 + 1 + 5 = 43 characters,
  // which with the NUL fills MaxSimpleStringLength.
  char* p = out;
  if (negative) {
    *p++ = '-';
  }
  *p++ = '0';
  *p++ = '.';
  for (int i = 0; i < count; ++i) {
    *p++ = char('0' + digits[i]);
  }
  *p++ = 'E';
  // The end given to to_chars keeps one byte back for the NUL.
  p = std::to_chars(p, out + Decimal::MaxSimpleStringLength - 1, e).ptr;
  *p = 0;
  return int(p - out);
}

}  // namespace

Decimal::Decimal(double value, bool& failed) noexcept {
  failed = false;
  // An infinity cannot be a DECIMAL: refused like a NaN rather than turned
  // into the NULL pattern.
  if (!std::isfinite(value)) {
    failed = true;
    return;
  }
  unsigned status = 0;
  const BID_UINT128 converted = DecimalLibrary::internal_binary64_to_bid128(value, status);
  if ((status & DecimalLibrary::StatusInvalid) != 0) {
    failed = true;
    return;
  }
  // The conversion yields up to 34 digits, and the quantum is chosen so that 17 remain. 0.1
  // converts to 1000000000000000055511151231257827 x 10^-34; k is 34, the quantum exponent is -34
  // + 34 - 17 = -17, and the result is 10000000000000001 x 10^-17.
  const Decimal exact(converted.w[0], converted.w[1]);
  const std::int64_t k = getDigitCount(exact.coefficientHigh(), exact.low());
  const BID_UINT128 rounded =
      DecimalLibrary::internal_bid128_quantize(converted, quantum(exact.exponent() + int(k) - 17), status);
  m_low = rounded.w[0];
  m_high = rounded.w[1];
}

Decimal::Decimal(float value, bool& failed) noexcept {
  failed = false;
  unsigned status = 0;
  const BID_UINT128 converted = DecimalLibrary::internal_binary32_to_bid128(value, status);
  if ((status & DecimalLibrary::StatusInvalid) != 0) {
    failed = true;
  }
  // The exponent is fixed at -7 whatever the size of the value: 0.5 becomes 5000000 x 10^-7. An
  // infinity also turns into a NaN here and is caught by the test below.
  const BID_UINT128 quantized = DecimalLibrary::internal_bid128_quantize(converted, quantum(-7), status);
  // From 10^27 on seven fraction digits do not fit: the quantize gives a NaN,
  // which must not pass for a value.
  if ((quantized.w[1] & NullMask) == NullMask) {
    failed = true;
    return;
  }
  m_low = quantized.w[0];
  m_high = quantized.w[1];
}

void Decimal::toBytes(unsigned char* out) const noexcept {
  store64(out, m_low);
  store64(out + 8, m_high);
}

VELQOR_Retcode Decimal::fromDPD128(const unsigned char* in) noexcept {
  const BID_UINT128 bid = DecimalLibrary::internal_bid_dpd_to_bid128(BID_UINT128{{load64(in), load64(in + 8)}});
  m_low = bid.w[0];
  m_high = bid.w[1];
  return VELQOR_OK;
}

// Two steps: the DPD image is first re-encoded as a BID decimal64, then widened, which is exact.
VELQOR_Retcode Decimal::fromDPD64(const unsigned char* in) noexcept {
  const BID_UINT128 bid =
      DecimalLibrary::internal_bid64_to_bid128(DecimalLibrary::internal_bid_dpd_to_bid64(load64(in)));
  m_low = bid.w[0];
  m_high = bid.w[1];
  return VELQOR_OK;
}

VELQOR_Retcode Decimal::fromSmallDecimal(const unsigned char* in) noexcept {
  const BID_UINT128 bid = DecimalLibrary::internal_bid64_to_bid128(load64(in));
  m_low = bid.w[0];
  m_high = bid.w[1];
  return VELQOR_OK;
}

void Decimal::toDPD128(unsigned char* out) const noexcept {
  const BID_UINT128 dpd = DecimalLibrary::internal_bid_to_dpd128(toBid(*this));
  store64(out, dpd.w[0]);
  store64(out + 8, dpd.w[1]);
}

namespace {

// Narrowed to decimal64 (round half even), in DPD or BID encoding; nothing
// written on overflow.
VELQOR_Retcode toDecimal64(const Decimal& value, unsigned char* out, bool densely) noexcept {
  // Overflow is the one flag looked at. A value with more than 16 digits is rounded to 16 and
  // still returns VELQOR_OK, so callers are not told of lost digits.
  unsigned status = 0;
  std::uint64_t narrowed = DecimalLibrary::internal_bid128_to_bid64(toBid(value), status);
  if ((status & DecimalLibrary::StatusOverflow) != 0) {
    return VELQOR_OVERFLOW;
  }
  store64(out, densely ? DecimalLibrary::internal_bid_to_dpd64(narrowed) : narrowed);
  return VELQOR_OK;
}

}  // namespace

VELQOR_Retcode Decimal::toDPD64(unsigned char* out) const noexcept { return toDecimal64(*this, out, true); }

VELQOR_Retcode Decimal::toSmallDecimal(unsigned char* out) const noexcept { return toDecimal64(*this, out, false); }

// A valid exponent lies within -32767 to 32767, so the cast to short keeps it. Invalid and too
// large both return 1 with exponent 0.
int Decimal::parseExponentfromString(const char* text, short& exponent) noexcept {
  int value = 0;
  const ExponentText result = parseExponent(text, value);
  exponent = static_cast<short>(value);
  return result == ExponentText::Valid ? 0 : 1;
}

// Splits the text into integer digits, fraction digits and exponent part, then joins both digit
// runs into one coefficient. "-0012.3400E2" leaves "12" and "34" after zeros are stripped on both
// ends, giving coefficient 1234 and exponent 2 - 2 = 0, so -1234. After VELQOR_OVERFLOW the object
// may already hold the new coefficient, so its value must not be used.
VELQOR_Retcode Decimal::fromString(const char* text) noexcept {
  const char* p = text;
  while (isBlank(*p)) {
    ++p;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (*p == 0) {
    return VELQOR_NOT_OK;
  }
  // The mantissa needs a digit: ".", "E5" and a sign before a blank are no numbers.
  const char* mantissa = p;
  while (isDigit(*mantissa)) {
    ++mantissa;
  }
  if (mantissa == p && !(*mantissa == '.' && isDigit(mantissa[1]))) {
    return VELQOR_NOT_OK;
  }
  // Leading zeros must go before digits are counted, or "000...01" would run into the limit of 34.
  // Text that ends here, such as "-000", becomes plain zero without a sign.
  while (*p == '0') {
    ++p;
  }
  if (*p == 0) {
    *this = Decimal();
    return VELQOR_OK;
  }
  const char* integerDigits = p;
  int integerCount = 0;
  const char* fractionDigits = nullptr;
  int fractionCount = 0;
  int fractionShift = 0;
  const char* rest = nullptr;
  // The search covers the whole remaining text, so in "12E5.3" it finds a point inside the
  // exponent part. The digit check below then meets the E and refuses the text.
  if (const char* point = std::strchr(p, '.')) {
    integerCount = int(point - p);
    if (integerCount > MaxCoefficientDigits) {
      return VELQOR_OVERFLOW;
    }
    for (const char* q = p; q < point; ++q) {
      if (!isDigit(*q)) {
        return VELQOR_NOT_OK;
      }
    }
    fractionDigits = point + 1;
    rest = fractionDigits;
    while (isDigit(*rest)) {
      ++rest;
    }
    int significant = int(rest - fractionDigits);
    while (significant > 0 && fractionDigits[significant - 1] == '0') {
      --significant;
    }
    // Zeros between the point and the first digit of a value below 1 only
    // move the exponent; counted as digits they would push the value out.
    int leadingZeros = 0;
    if (integerCount == 0) {
      while (leadingZeros < significant && fractionDigits[leadingZeros] == '0') {
        ++leadingZeros;
      }
    }
    // Fraction digits past the 34th are cut off, not rounded, and the return code does not tell.
    // For "0.00012" three leading zeros are skipped: coefficient 12, count 2, shift 3, and so
    // exponent -5.
    fractionCount = std::min(significant - leadingZeros, MaxCoefficientDigits - integerCount);
    fractionDigits += leadingZeros;
    fractionShift = leadingZeros;
  } else {
    rest = p;
    while (isDigit(*rest)) {
      ++rest;
    }
    integerCount = int(rest - p);
    if (integerCount > MaxCoefficientDigits) {
      return VELQOR_OVERFLOW;
    }
  }
  int exponentValue = 0;
  const ExponentText exponentText = parseExponent(rest, exponentValue);
  if (exponentText == ExponentText::Invalid) {
    return VELQOR_NOT_OK;
  }
  uint128 coefficient = 0;
  for (int i = 0; i < integerCount; ++i) {
    coefficient = coefficient * 10 + unsigned(integerDigits[i] - '0');
  }
  for (int i = 0; i < fractionCount; ++i) {
    coefficient = coefficient * 10 + unsigned(fractionDigits[i] - '0');
  }
  m_low = std::uint64_t(coefficient);
  m_high = (m_high & ExponentMask) | std::uint64_t(coefficient >> 64) | (negative ? std::uint64_t(1) << 63 : 0);
  const int exponentOfValue = exponentValue - fractionCount - fractionShift;
  // The coefficient is not padded to bring an exponent into range, so 1E6112 is an overflow. A
  // zero coefficient is held to the same limits.
  if (exponentText == ExponentText::TooLarge || exponentOfValue < MinExponent || exponentOfValue > MaxExponent) {
    return VELQOR_OVERFLOW;
  }
  m_high = (m_high & ~ExponentMask) | std::uint64_t(exponentOfValue + ExponentBias) << 49;
  return VELQOR_OK;
}

// Packed decimal has two digits to a byte, except the last, which holds one digit and the sign
// nibble. 12 34 5D with precision 5 and scale 2 gives 12345 x 10^-2 with sign D, so -123.45.
// All-zero bytes are taken as zero before the sign nibble is looked at, since 0 is no sign. After
// false the object's value must not be used.
bool Decimal::fromPackedDecimal(const unsigned char* data, unsigned long length, int precision, int scale) noexcept {
  if (data == nullptr || length == 0) {
    return false;
  }
  bool allZero = true;
  for (unsigned long i = 0; i < length && allZero; ++i) {
    allZero = data[i] == 0;
  }
  if (allZero) {
    *this = Decimal();
    return true;
  }
  // More than 34 digits do not fit a decimal128 coefficient; tested as the
  // digits come, so that no long digit string wraps the 128-bit sum.
  uint128 limit = 1;
  for (int i = 0; i < MaxCoefficientDigits; ++i) {
    limit *= 10;
  }
  uint128 coefficient = 0;
  const unsigned char last = data[length - 1];
  if (length > 1) {
    unsigned long first = 0;
    // The bytes have room for 2 * length - 1 digits. Three bytes hold 5, so with precision 4 the
    // first nibble is padding: in 01 23 4C only the 1 of the first byte counts. The nibble itself
    // is ignored.
    if (2 * length - 1 > static_cast<unsigned long>(precision)) {
      // A pad nibble in front of the first digit.
      if ((data[0] & 0x0F) > 9) {
        return false;
      }
      coefficient = data[0] & 0x0F;
      first = 1;
    }
    for (unsigned long i = first; i + 1 < length; ++i) {
      const unsigned high = data[i] >> 4;
      const unsigned low = data[i] & 0x0F;
      if (high > 9 || low > 9) {
        return false;
      }
      // The sum is below 10^34 before each step, so times 100 it stays below 10^36 and cannot wrap
      // 128 bits before the limit test.
      coefficient = coefficient * 100 + high * 10 + low;
      if (coefficient >= limit) {
        return false;
      }
    }
  }
  if ((last >> 4) > 9) {
    return false;
  }
  coefficient = coefficient * 10 + (last >> 4);
  if (coefficient >= limit) {
    return false;
  }
  m_low = std::uint64_t(coefficient);
  m_high = (m_high & ExponentMask) | std::uint64_t(coefficient >> 64);
  bool negative = false;
  switch (last & 0x0F) {
    case 0xA:
    case 0xC:
    case 0xE:
    case 0xF:
      break;
    case 0xB:
    case 0xD:
      negative = true;
      break;
    default:
      return false;
  }
  m_high = std::uint64_t(coefficient >> 64) | std::uint64_t(ExponentBias - scale) << 49 |
           (negative ? std::uint64_t(1) << 63 : 0);
  return true;
}

// An exact power of ten counts one less than its written digits: 999 and 1000 both give 3, 1001
// gives 4. Zero and 1 give 0. Sign and exponent bits in high are masked off, so a raw high word
// may be passed.
std::int64_t Decimal::getDigitCount(std::uint64_t high, std::uint64_t low) noexcept {
  high &= CoefficientHighMask;
  if (high == 0) {
    for (int k = 0; k < 19; ++k) {
      if (low <= LO_DIGIT_VALUE[k][1]) {
        return k;
      }
    }
    // 10^19 still fits 64 bits but 10^20 does not, so a coefficient without a high word needs 19
    // or 20.
    return 19 + (low > 10000000000000000000ULL ? 1 : 0);
  }
  for (int k = 20; k <= 38; ++k) {
    std::uint64_t powerHigh = 0;
    std::uint64_t powerLow = 0;
    DecimalDigits::powerOfTen(k, powerHigh, powerLow);
    if (high < powerHigh || (high == powerHigh && low <= powerLow)) {
      return k;
    }
  }
  return 38;
}

// Moves trailing zeros from the coefficient into the exponent without changing the value: 1200 x
// 10^-2 becomes 12 x 10^0.
void Decimal::normalizeMantissa() noexcept {
  uint128 coefficient = uint128(coefficientHigh()) << 64 | m_low;
  // Zero divides by ten forever, so it must leave before the loop; it keeps its exponent.
  if (coefficient == 0) {
    return;
  }
  int e = exponent();
  while (coefficient % 10 == 0) {
    coefficient /= 10;
    ++e;
  }
  m_low = std::uint64_t(coefficient);
  m_high =
      (m_high & (std::uint64_t(1) << 63)) | std::uint64_t(coefficient >> 64) | std::uint64_t(e + ExponentBias) << 49;
}

// Sets the exponent to -scale, rounding ties to even: 123.456 at scale 2 becomes 12346 x 10^-2
// with VELQOR_DATA_TRUNC. If the coefficient would need more than 34 digits the library flags it
// as invalid and the old value stays.
VELQOR_Retcode Decimal::rescale(int scale) noexcept {
  unsigned status = 0;
  const BID_UINT128 quantized = DecimalLibrary::internal_bid128_quantize(toBid(*this), quantum(-scale), status);
  if ((status & DecimalLibrary::StatusInvalid) != 0) {
    return VELQOR_OVERFLOW;
  }
  m_low = quantized.w[0];
  m_high = quantized.w[1];
  return (status & DecimalLibrary::StatusInexact) != 0 ? VELQOR_DATA_TRUNC : VELQOR_OK;
}

int Decimal::getDigits(unsigned char* digits) const noexcept {
  return DecimalDigits::split(coefficientHigh(), m_low, digits);
}

bool Decimal::special(char* out) const noexcept {
  if (isInfinity()) {
    std::memcpy(out, "inf", 4);
    return true;
  }
  if (isNull()) {
    std::memcpy(out, "null", 5);
    return true;
  }
  return false;
}

void Decimal::toSimpleString(char* out) const noexcept {
  if (special(out)) {
    return;
  }
  if (isZero()) {
    std::memcpy(out, isNegative() ? "-0" : "0", isNegative() ? 3 : 2);
    return;
  }
  unsigned char digits[MaxDigits + 4];
  const int n = getDigits(digits);
  scientific(out, isNegative(), digits, n, n + exponent());
}

// Must follow the branches of toFixedString, as callers size their buffer by it. With n digits and
// the point after e of them: 12 x 10^-5 has e = -3 and takes 2 + 3 + 2 = 7 ("0.00012"); 12345 x
// 10^-2 takes 5 + 1; 12 x 10^2 takes e = 4 ("1200").
std::int64_t Decimal::fixedStringLength() const noexcept {
  if (isInfinity()) {
    return 3;
  }
  if (isNull()) {
    return 4;
  }
  const std::int64_t sign = isNegative() ? 1 : 0;
  if (isZero()) {
    return sign + 1;
  }
  unsigned char digits[MaxDigits + 4];
  const std::int64_t n = getDigits(digits);
  const std::int64_t e = n + exponent();
  if (e <= 0) {
    return sign + 2 - e + n;
  }
  if (e < n) {
    return sign + n + 1;
  }
  return sign + e;
}

void Decimal::toFixedString(char* out) const noexcept {
  if (special(out)) {
    return;
  }
  char* p = out;
  if (isNegative()) {
    *p++ = '-';
  }
  if (isZero()) {
    *p++ = '0';
    *p = 0;
    return;
  }
  unsigned char digits[MaxDigits + 4];
  const int n = getDigits(digits);
  const int e = n + exponent();
  if (e <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -e; ++i) {
      *p++ = '0';
    }
    for (int i = 0; i < n; ++i) {
      *p++ = char('0' + digits[i]);
    }
  } else if (e < n) {
    for (int i = 0; i < n; ++i) {
      if (i == e) {
        *p++ = '.';
      }
      *p++ = char('0' + digits[i]);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      *p++ = char('0' + digits[i]);
    }
    for (int i = n; i < e; ++i) {
      *p++ = '0';
    }
  }
  *p = 0;
}

void Decimal::toSimpleString(ostream_type& out) const noexcept {
  char text[MaxSimpleStringLength];
  toSimpleString(text);
  try {
    out.write(text, std::streamsize(std::strlen(text)));
  } catch (...) {
    // Trace output: a failing stream loses the text, never the caller.
  }
}

// Same text as the buffer version, written in pieces: an exponent near either limit means
// thousands of zeros, so no local buffer holds the whole text. The short cases fit 8 bytes.
void Decimal::toFixedString(ostream_type& out) const noexcept {
  try {
    if (isInfinity() || isNull() || isZero()) {
      char text[8];
      toFixedString(text);
      out.write(text, std::streamsize(std::strlen(text)));
      return;
    }
    unsigned char digits[MaxDigits + 4];
    const int n = getDigits(digits);
    const int e = n + exponent();
    if (isNegative()) {
      out.write("-", 1);
    }
    char text[MaxDigits + 4];
    for (int i = 0; i < n; ++i) {
      text[i] = char('0' + digits[i]);
    }
    const auto zeros = [&out](int count) {
      for (int i = 0; i < count; ++i) {
        out.write("0", 1);
      }
    };
    if (e <= 0) {
      out.write("0.", 2);
      zeros(-e);
      out.write(text, n);
    } else if (e < n) {
      out.write(text, e);
      out.write(".", 1);
      out.write(text + e, n - e);
    } else {
      out.write(text, n);
      zeros(e - n);
    }
  } catch (...) {
  }
}

// Cuts toward zero: 12345 x 10^-2 has 5 - 2 = 3 integer digits and gives 123. On VELQOR_OVERFLOW
// and VELQOR_NOT_OK out is left untouched.
template <class T>
VELQOR_Retcode Decimal::to(T& out) const noexcept {
  if (isInfinity()) {
    return VELQOR_OVERFLOW;
  }
  if (isNull()) {
    return VELQOR_NOT_OK;
  }
  if (isZero()) {
    out = 0;
    return VELQOR_OK;
  }
  // Tested before any fraction is cut, so -0.5 is refused for an unsigned target. Negative zero
  // has already returned as 0.
  if (std::is_unsigned_v<T> && isNegative()) {
    return VELQOR_OVERFLOW;
  }
  unsigned char digits[MaxDigits + 4];
  const int n = getDigits(digits);
  const int q = exponent();
  // Digits that form the integer part, and whether fraction digits went.
  int integerCount = n + q;
  VELQOR_Retcode result = VELQOR_OK;
  if (q < 0) {
    result = VELQOR_DATA_TRUNC;
    if (integerCount <= 0) {
      out = 0;
      return result;
    }
  }
  // No 64-bit integer has more than 20 digits.
  if (integerCount > 20) {
    return VELQOR_OVERFLOW;
  }
  uint128 magnitude = 0;
  // Positions past the stored digits stand for the zeros of a positive exponent: 12 x 10^2 runs
  // over 1, 2, 0, 0.
  for (int i = 0; i < integerCount; ++i) {
    magnitude = magnitude * 10 + (i < n ? digits[i] : 0);
  }
  // Twenty digits stay far below 2^127, so the signed 128-bit value is exact and one range test
  // serves each target type, including the lowest negative value.
  const int128 value = isNegative() ? -int128(magnitude) : int128(magnitude);
  if (value < int128(std::numeric_limits<T>::min()) || value > int128(std::numeric_limits<T>::max())) {
    return VELQOR_OVERFLOW;
  }
  out = static_cast<T>(value);
  return result;
}

// The template body is visible in this file alone and the header declares these as extern, so a
// new target type needs a line in both places.
template VELQOR_Retcode Decimal::to(unsigned char&) const noexcept;
template VELQOR_Retcode Decimal::to(signed char&) const noexcept;
template VELQOR_Retcode Decimal::to(unsigned short&) const noexcept;
template VELQOR_Retcode Decimal::to(short&) const noexcept;
template VELQOR_Retcode Decimal::to(unsigned int&) const noexcept;
template VELQOR_Retcode Decimal::to(int&) const noexcept;
template VELQOR_Retcode Decimal::to(unsigned long long&) const noexcept;
template VELQOR_Retcode Decimal::to(long long&) const noexcept;

VELQOR_Retcode Decimal::to(double& out) const noexcept {
  if (isInfinity()) {
    return VELQOR_OVERFLOW;
  }
  if (isNull()) {
    return VELQOR_NOT_OK;
  }
  if (isZero()) {
    out = 0.0;
    return VELQOR_OK;
  }
  // The usual value: a coefficient below 2^53 and a power of ten up to 10^22
  // are both exact doubles, so one division (or multiplication) rounds once,
  // to the same double as the text path below.
  constexpr std::uint64_t ExactCoefficient = std::uint64_t(1) << 53;
  static constexpr double ExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int q = exponent();
  // 12345 x 10^-2 takes this path as 12345.0 / 100.0. Dividing matters: 10^-2 is not an exact
  // double, and multiplying by it would round twice.
  if (coefficientHigh() == 0 && m_low < ExactCoefficient && q >= -22 && q <= 22) {
    const double coefficient = double(m_low);
    const double magnitude = q < 0 ? coefficient / ExactPowersOfTen[-q] : coefficient * ExactPowersOfTen[q];
    out = isNegative() ? -magnitude : magnitude;
    return VELQOR_OK;
  }
  // Larger values go through text such as "12345e-30", which from_chars rounds correctly to the
  // nearest double.
  unsigned char digits[MaxDigits + 4];
  const int n = getDigits(digits);
  char text[64];
  char* p = text;
  if (isNegative()) {
    *p++ = '-';
  }
  for (int i = 0; i < n; ++i) {
    *p++ = char('0' + digits[i]);
  }
  *p++ = 'e';
  p = std::to_chars(p, text + sizeof text, q).ptr;
  // from_chars reads the text the same in every locale.
  double value = 0.0;
  const auto parsed = std::from_chars(text, p, value);
  if (parsed.ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small with the same error and leaves value as it was.
    // The size n + q tells them apart: 1 x 10^400 gives 401 and overflows, 1 x 10^-400 gives -399
    // and becomes a zero with the sign kept.
    if (n + q > 0) {
      return VELQOR_OVERFLOW;
    }
    value = isNegative() ? -0.0 : 0.0;
  } else if (std::isinf(value)) {
    return VELQOR_OVERFLOW;
  }
  out = value;
  return VELQOR_OK;
}

Decimal::ostream_type& operator<<(Decimal::ostream_type& out, const Decimal& value) {
  char text[Decimal::MaxSimpleStringLength];
  if (value.isInfinity()) {
    return out << "inf";
  }
  if (value.isNull()) {
    return out << "null";
  }
  unsigned char digits[Decimal::MaxDigits + 4];
  const int n = value.getDigits(digits);
  // Zero has no branch of its own here, unlike in toSimpleString: getDigits returns 0 and the
  // exponent still shows.
  scientific(text, value.isNegative(), digits, n, n + value.exponent());
  return out << text;
}

}  // namespace VELQOR
