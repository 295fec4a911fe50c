/*
 * Converts fixed-point numbers, held as a signed 128-bit integer in two words, from and to text,
 * binary floating point, decimal images, packed decimal and ODBC numerics. The scale comes as an
 * argument: 12345 at scale 2 means 123.45. Text, packed and BID input are cut into digits that
 * fromDigits puts together at the wanted scale; output goes through magnitude and getDigits, or
 * through buildBid for the decimal formats. The arithmetic runs on the magnitude, and the sign is
 * applied last.
 */
#include "Interfaces/VELQOR/Values/Fixed16.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/DecimalDigits.hpp"
#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

namespace {

__extension__ typedef unsigned __int128 uint128;
__extension__ typedef __int128 int128;

// 2^127 - 1 is about 1.7 x 10^38, so a value can have 39 digits, but not each 39-digit number
// fits.
constexpr uint128 MaxMagnitude = (uint128(1) << 127) - 1;

// The cast turns a negative scale into a huge number, so one comparison refuses both ends.
bool badScale(int scale) noexcept { return static_cast<unsigned>(scale) > unsigned(Fixed16::MaxScale); }

uint128 words(std::uint64_t high, std::uint64_t low) noexcept { return uint128(high) << 64 | low; }

uint128 powerOfTen(int p) noexcept {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  DecimalDigits::powerOfTen(p, high, low);
  return words(high, low);
}

// Magnitude times 10^count, false when it would pass 2^127 - 1.
bool multiplyByTen(uint128& value, int count) noexcept {
  // The test comes before the multiplication, as the product could wrap. On false, value is left
  // partly multiplied and is of no use.
  for (int i = 0; i < count; ++i) {
    if (value > MaxMagnitude / 10) {
      return false;
    }
    value *= 10;
  }
  return true;
}

// Magnitude with its last count digits dropped.
uint128 dropDigits(uint128 value, int count) noexcept {
  unsigned char digits[Fixed16::DigitBufferSize];
  const int n = DecimalDigits::split(std::uint64_t(value >> 64), std::uint64_t(value), digits);
  uint128 result = 0;
  // Cuts without rounding: 1299 less two digits is 12. If count reaches the number of digits the
  // loop does not run and the result is 0.
  for (int i = 0; i < n - count; ++i) {
    result = result * 10 + digits[i];
  }
  return result;
}

}  // namespace

// Compares the magnitude with 10^n: for n = 3, 999 is false and 1000 is true. For n = 0 the answer
// is true even for value 0. Above 18 it is false, since 10^19 exceeds a signed 64-bit value.
bool Fixed8::hasMoreDigitThan(int n) const noexcept {
  if (n == 0) {
    return true;
  }
  if (n > 18) {
    return false;
  }
  // Negating in unsigned arithmetic is defined for the lowest int64 too, which gives 2^63.
  const std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
  return magnitude >= LO_DIGIT_VALUE[n][1];
}

Fixed16 Fixed16::fromBytes(const unsigned char* in) noexcept {
  Fixed16 value;
  std::memcpy(&value.m_low, in, 8);
  std::memcpy(&value.m_high, in + 8, 8);
  return value;
}

void Fixed16::toBytes(unsigned char* out) const noexcept {
  std::memcpy(out, &m_low, 8);
  std::memcpy(out + 8, &m_high, 8);
}

// The negation is unsigned, so -2^127 gives 2^127, which a signed result could not hold.
void Fixed16::magnitude(std::uint64_t& high, std::uint64_t& low) const noexcept {
  if (m_high < 0) {
    const uint128 value = 0 - words(std::uint64_t(m_high), m_low);
    high = std::uint64_t(value >> 64);
    low = std::uint64_t(value);
  } else {
    high = std::uint64_t(m_high);
    low = m_low;
  }
}

// Two's complement over both words. -2^127 has no positive counterpart and comes out unchanged.
void Fixed16::negate() noexcept {
  const uint128 value = 0 - words(std::uint64_t(m_high), m_low);
  m_high = std::int64_t(std::uint64_t(value >> 64));
  m_low = std::uint64_t(value);
}

// Stores digits x 10^exponent, where exponent already includes the target scale. k is the number
// of digits left of the cut. Digits 1 2 5 with exponent -1 have k = 2: 12 is kept and the 5 makes
// it 13 when round is set, otherwise it stays 12. The result has no sign; callers negate
// afterwards. Both words are cleared first, so a failure leaves 0.
VELQOR_Retcode Fixed16::fromDigits(const unsigned char* digits, int count, int exponent, bool round) noexcept {
  m_low = 0;
  m_high = 0;
  if (count < 0) {
    return VELQOR_NOT_OK;
  }
  if (count == 0) {
    return VELQOR_OK;
  }
  const int k = count + exponent;
  int used = count;
  int position = 0;
  if (exponent < 0) {
    // For k = 0 the code goes on, because the first digit can still round up: 5 with exponent -1
    // becomes 1. For k below 0 the value is under a tenth of a unit and can only be 0.
    if (k < 0) {
      return VELQOR_OK;
    }
    used = k;
  } else {
    position = exponent;
  }
  // Up to 38 digits stay below 10^38 and thus below 2^127, and keep position within the 0 to 37
  // that addDigit accepts. Zeros beyond that are still zero, not an overflow.
  if (k > 38) {
    for (int i = 0; i < count; ++i) {
      if (digits[i] != 0) {
        return VELQOR_OVERFLOW;
      }
    }
    return VELQOR_OK;
  }
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  // Runs from the last kept digit to the first while the power of ten rises; starting at a
  // positive exponent multiplies the value by that power.
  for (int i = used - 1; i >= 0; --i, ++position) {
    DecimalDigits::addDigit(high, low, digits[i], position);
  }
  if (exponent < 0 && round && digits[k] >= 5) {
    // A carry out of the low word shows as low becoming 0.
    ++low;
    high += low == 0 ? 1 : 0;
  }
  m_low = low;
  m_high = std::int64_t(high);
  return VELQOR_OK;
}

// Digits behind the scale are cut, not rounded. "12.345" at scale 2 stores five digits, three of
// them fraction, so the exponent is 2 - 3 = -1 and the result 1234. On failure the value is 0.
VELQOR_Retcode Fixed16::fromString(const char* text, std::size_t length, int scale, char separator) noexcept {
  m_low = 0;
  m_high = 0;
  if (badScale(scale)) {
    return VELQOR_NOT_OK;
  }
  const char* p = text;
  const char* const end = text + length;
  // Reads past the end as NUL, so the text needs no terminator and the loops need no bound of
  // their own. A NUL inside the text ends the number as well.
  auto at = [end](const char* q) { return q < end ? *q : '\0'; };
  auto blank = [](char c) { return c == ' ' || (c >= 9 && c <= 13); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (blank(at(p))) {
    ++p;
  }
  if (at(p) == 0 || static_cast<unsigned char>(at(p)) > 126) {
    return VELQOR_NOT_OK;
  }
  const bool negative = at(p) == '-';
  if (at(p) == '+' || at(p) == '-') {
    if (at(++p) == 0) {
      return VELQOR_NOT_OK;
    }
  }
  unsigned char digits[DigitBufferSize];
  int stored = 0;
  int beyond = 0;        // integer digits not stored
  int skippedZeros = 0;  // zeros right behind the point of a value below 1
  int fraction = 0;      // fraction digits stored
  bool anyDigit = false;
  for (; at(p) == '0'; ++p) {
    anyDigit = true;
  }
  for (; digit(at(p)); ++p) {
    anyDigit = true;
    if (stored <= MaxScale - scale) {
      digits[stored++] = static_cast<unsigned char>(*p - '0');
    } else {
      ++beyond;
    }
  }
  // A separator of 0 means none; without that test the NUL that at gives at the end of the text
  // would pass for a point.
  if (at(p) == '.' || (at(p) == separator && separator != 0)) {
    ++p;
    // With no digit stored yet, these zeros only move the exponent and would waste room. "0.0012"
    // at scale 4 skips two, stores 1 and 2, and ends with exponent 4 - 2 - 2 = 0, so 12.
    if (stored == 0) {
      for (; at(p) == '0'; ++p) {
        anyDigit = true;
        ++skippedZeros;
      }
    }
    for (; digit(at(p)); ++p) {
      anyDigit = true;
      // Fraction digits that find no room are read but not counted, so they are simply cut.
      if (stored < MaxScale + 1) {
        digits[stored++] = static_cast<unsigned char>(*p - '0');
        ++fraction;
      }
    }
  }
  // ".", "E5" and a lone sign are no number, not 0.
  if (!anyDigit) {
    return VELQOR_NOT_OK;
  }
  while (blank(at(p))) {
    ++p;
  }
  int exponent = 0;
  if (at(p) == 'E' || at(p) == 'e') {
    if (at(++p) == 0) {
      return VELQOR_NOT_OK;
    }
    const bool negativeExponent = at(p) == '-';
    if (at(p) == '+' || at(p) == '-') {
      if (at(++p) == 0) {
        return VELQOR_NOT_OK;
      }
    }
    while (at(p) == '0') {
      ++p;
    }
    for (; digit(at(p)); ++p) {
      exponent = exponent * 10 + (*p - '0');
      // Tested after each digit, which keeps the int from overflowing on a long exponent.
      if (exponent > 32767) {
        return VELQOR_OVERFLOW;
      }
    }
    if (negativeExponent) {
      exponent = -exponent;
    }
    while (blank(at(p))) {
      ++p;
    }
  }
  if (at(p) != 0) {
    return VELQOR_NOT_OK;
  }
  const VELQOR_Retcode rc = fromDigits(digits, stored, scale + beyond - skippedZeros - fraction + exponent, false);
  if (rc != VELQOR_OK) {
    m_low = 0;
    m_high = 0;
    return rc;
  }
  if (negative) {
    negate();
  }
  return VELQOR_OK;
}

namespace {

// 10^scale times a value given as sign and magnitude, within the signed 128-bit range.
VELQOR_Retcode scaleInteger(Fixed16& fixed, bool negative, std::uint64_t magnitude, int scale) noexcept {
  if (badScale(scale)) {
    return VELQOR_NOT_OK;
  }
  uint128 value = magnitude;
  // The negative side reaches one further, to 2^127. Testing against a tenth of the limit before
  // each multiplication keeps the product within it, and fixed is not touched on failure.
  const uint128 limit = (uint128(1) << 127) - (negative ? 0 : 1);
  for (int i = 0; i < scale; ++i) {
    if (value > limit / 10) {
      return VELQOR_OVERFLOW;
    }
    value *= 10;
  }
  if (value > limit) {
    return VELQOR_OVERFLOW;
  }
  if (negative) {
    value = 0 - value;
  }
  fixed = Fixed16(std::uint64_t(value), std::int64_t(std::uint64_t(value >> 64)));
  return VELQOR_OK;
}

}  // namespace

VELQOR_Retcode Fixed16::fromInteger(std::int64_t value, int scale) noexcept {
  const std::uint64_t bits = static_cast<std::uint64_t>(value);
  // The unsigned negation yields the right magnitude for the lowest int64 as well.
  return scaleInteger(*this, value < 0, value < 0 ? 0 - bits : bits, scale);
}

VELQOR_Retcode Fixed16::fromInteger(std::uint64_t value, int scale) noexcept {
  return scaleInteger(*this, false, value, scale);
}

bool Fixed16::fitsFixed12() const noexcept {
  // The high word is the sign extension of bit 95.
  const std::int64_t top = m_high >> 31;
  // Shifting by 31 rather than 32 keeps bit 95 in the test. 2^95 leaves 1 here and is refused,
  // because in 96 bits it would read as negative.
  return top == 0 || top == -1;
}

// The high word must be nothing but the sign of the low one: 2^63 has high word 0 but a low word
// that reads as negative, so it does not fit.
bool Fixed16::fitsFixed8() const noexcept { return m_high == (std::int64_t(m_low) < 0 ? -1 : 0); }

// Drops the upper 32 bits without a check, so fitsFixed12 has to be asked first. The shifts put
// the lowest byte first on any host.
Fixed12 Fixed16::toFixed12() const noexcept {
  Fixed12 fixed;
  const auto high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(m_high));
  for (int i = 0; i < 8; ++i) fixed.bytes[i] = static_cast<unsigned char>(m_low >> (8 * i));
  for (int i = 0; i < 4; ++i) fixed.bytes[8 + i] = static_cast<unsigned char>(high >> (8 * i));
  return fixed;
}

// Keeps just the low word; fitsFixed8 tells beforehand whether that preserves the value.
Fixed8 Fixed16::toFixed8() const noexcept {
  Fixed8 fixed;
  fixed.value = static_cast<std::int64_t>(m_low);
  return fixed;
}

VELQOR_Retcode Fixed16::fromBid(const BID_UINT128& bid, int scale, bool round) noexcept {
  if (badScale(scale)) {
    return VELQOR_NOT_OK;
  }
  // Infinity, NaN and the large-coefficient form (never produced for a
  // finite value in range) are no number to hold.
  if (((bid.w[1] >> 61) & 3) == 3) {
    return VELQOR_OVERFLOW;
  }
  const std::uint64_t coefficientHigh = bid.w[1] & ((std::uint64_t(1) << 49) - 1);
  const int biasedExponent = int((bid.w[1] >> 49) & 0x3FFF);
  unsigned char digits[DigitBufferSize];
  const int count = DecimalDigits::split(coefficientHigh, bid.w[0], digits);
  // -12345 x 10^-3 at scale 2 gives exponent -3 + 2 = -1: four digits stay, the 5 rounds 1234 up
  // to 1235, and the sign follows below as -1235. Rounding the magnitude first is what makes ties
  // go away from zero.
  const VELQOR_Retcode result = fromDigits(digits, count, biasedExponent - Decimal::ExponentBias + scale, round);
  if (result == VELQOR_OK && (bid.w[1] >> 63) != 0) {
    negate();
  }
  return result;
}

namespace {

// These two overloads let the template below serve double and float alike.
BID_UINT128 toBid128(double value, unsigned& status) noexcept {
  return DecimalLibrary::internal_binary64_to_bid128(value, status);
}
BID_UINT128 toBid128(float value, unsigned& status) noexcept {
  return DecimalLibrary::internal_binary32_to_bid128(value, status);
}

// Through decimal128, rounded half away from zero at the scale. A NaN or an
// infinity fits no column: overflow.
template <class Binary>
VELQOR_Retcode fromBinary(Fixed16& fixed, Binary value, int scale) noexcept {
  if (badScale(scale)) {
    return VELQOR_NOT_OK;
  }
  if (!std::isfinite(value)) {
    return VELQOR_OVERFLOW;
  }
  unsigned status = 0;
  const BID_UINT128 bid = toBid128(value, status);
  if ((status & DecimalLibrary::StatusInvalid) != 0) {
    return VELQOR_OVERFLOW;
  }
  return fixed.fromBid(bid, scale, true);
}

}  // namespace

VELQOR_Retcode Fixed16::fromDouble(const double& value, int scale) noexcept { return fromBinary(*this, value, scale); }

VELQOR_Retcode Fixed16::fromFloat(const float& value, int scale) noexcept { return fromBinary(*this, value, scale); }

void Fixed16::fromFixed12(const Fixed12& value) noexcept {
  std::int32_t high = 0;
  std::memcpy(&m_low, value.bytes, 8);
  std::memcpy(&high, value.bytes + 8, 4);
  // The assignment from 32 to 64 bits extends the sign, which is why high is a signed type.
  m_high = high;
}

void Fixed16::fromFixed8(const Fixed8& value) noexcept {
  m_low = std::uint64_t(value.value);
  m_high = value.value < 0 ? -1 : 0;
}

// The source is a 16-byte magnitude, low byte first, with a separate sign. Going to a smaller
// scale cuts digits without telling: 12345 at source scale 3 becomes 1234 at scale 2 with
// VELQOR_OK.
VELQOR_Retcode Fixed16::fromODBCNumeric(const SQL_NUMERIC_STRUCT* numeric, int sourceScale, int scale) noexcept {
  if (badScale(scale)) {
    return VELQOR_NOT_OK;
  }
  // A magnitude with the top bit set is at least 2^127 and would read as negative once stored.
  if ((numeric->val[15] & 0x80) != 0) {
    return VELQOR_OVERFLOW;
  }
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  std::memcpy(&low, numeric->val, 8);
  std::memcpy(&high, numeric->val + 8, 8);
  uint128 value = words(high, low);
  // 0x7fff as source scale means that the structure's own scale is used.
  const int from = sourceScale == 0x7fff ? int(numeric->scale) : sourceScale;
  const int d = scale - from;
  VELQOR_Retcode result = VELQOR_OK;
  if (d < 0) {
    value = dropDigits(value, -d);
  } else if (!multiplyByTen(value, d)) {
    result = VELQOR_OVERFLOW;
  }
  m_low = std::uint64_t(value);
  m_high = std::int64_t(std::uint64_t(value >> 64));
  if (result == VELQOR_OK && (numeric->sign == 0 || numeric->sign == 2)) {
    negate();
  }
  return result;
}

// Leading zero bytes are skipped so that long padded fields fit the digit buffer; if nothing is
// left the value is 0 and no sign is needed. 01 23 4D with source scale 2 and target scale 3 gives
// digits 1 2 3 4, exponent 3 - 2 = 1 and sign D, so -12340.
VELQOR_Retcode Fixed16::fromPackedDecimal(const unsigned char* bytes, long long length, int sourceScale,
                                          int scale) noexcept {
  if (length < 0) {
    return VELQOR_NOT_OK;
  }
  long long i = 0;
  while (i < length && bytes[i] == 0) {
    ++i;
  }
  if (i == length) {
    m_low = 0;
    m_high = 0;
    return VELQOR_OK;
  }
  unsigned char digits[DigitBufferSize];
  int count = 0;
  // A zero in front of the first digit is dropped so that it takes no place in the count. The last
  // byte is left out, as its low nibble is the sign, not a digit.
  if (length - i >= 2 && (bytes[i] >> 4) == 0) {
    digits[count++] = bytes[i] & 0x0F;
    ++i;
  }
  // The limit of 37 leaves room for this pair and the single digit stored after the loop, at most
  // 39 in all.
  while (i < length - 1 && count < 37) {
    digits[count++] = bytes[i] >> 4;
    digits[count++] = bytes[i] & 0x0F;
    ++i;
  }
  digits[count++] = bytes[i] >> 4;
  for (int d = 0; d < count; ++d) {
    if (digits[d] > 9) {
      return VELQOR_NOT_OK;
    }
  }
  // If the loop stopped early, byte i gave its high nibble above. What remains is its low nibble,
  // two digits from each byte in between and one from the last, which adds up to 2 * (length - 1 -
  // i).
  const long long uncollected = 2 * (length - 1 - i);
  bool negative = false;
  switch (bytes[length - 1] & 0x0F) {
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
      m_low = 0;
      m_high = 0;
      return VELQOR_NOT_OK;
  }
  // Uncollected digits only lift the exponent; more than 38 overflow anyway.
  const int extra = uncollected > 64 ? 64 : int(uncollected);
  const VELQOR_Retcode result = fromDigits(digits, count, scale - sourceScale + extra, false);
  if (result == VELQOR_OK && negative) {
    negate();
  }
  return result;
}

// split returns no digit for 0, but callers that print need one, so the count here is at least 1.
int Fixed16::getDigits(unsigned char* digits) const noexcept {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  magnitude(high, low);
  const int count = DecimalDigits::split(high, low, digits);
  if (count == 0) {
    digits[0] = 0;
    return 1;
  }
  return count;
}

// Shortens to the 34 digits a decimal128 coefficient holds and returns how many were dropped,
// which the caller adds to the exponent. 10^34 + 5 has 35 digits and becomes 10^33 + 1 with 1
// dropped. A shortened value is stored as magnitude, so the sign has to be put back by the caller.
int Fixed16::roundToNearest34Digits() noexcept {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  magnitude(high, low);
  if (!DecimalDigits::atLeastPowerOfTen(high, low, 34)) {
    return 0;
  }
  unsigned char digits[DigitBufferSize];
  const int count = DecimalDigits::split(high, low, digits);
  uint128 value = 0;
  for (int i = 0; i < 34; ++i) {
    value = value * 10 + digits[i];
  }
  int dropped = count - 34;
  if (digits[34] >= 5) {
    ++value;
    // 34 nines rounded up become 10^34: one more digit goes, the value
    // stays exact as 10^33 at the next exponent.
    if (value == powerOfTen(34)) {
      value = powerOfTen(33);
      ++dropped;
    }
  }
  m_low = std::uint64_t(value);
  m_high = std::int64_t(std::uint64_t(value >> 64));
  return dropped;
}

VELQOR_Retcode Fixed16::buildBid(BID_UINT128& out, int scale) const noexcept {
  if (badScale(scale)) {
    return VELQOR_NOT_OK;
  }
  // Rounds a copy that holds the magnitude; the sign goes straight into bit 63 at the end.
  Fixed16 shortened;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  magnitude(high, low);
  shortened.m_low = low;
  shortened.m_high = std::int64_t(high);
  const int dropped = shortened.roundToNearest34Digits();
  Decimal value(shortened.m_low,
                std::uint64_t(shortened.m_high) | std::uint64_t(Decimal::ExponentBias + dropped - scale) << 49);
  // Trailing zeros move into the exponent, so 1200 at scale 2 goes out as 12 x 10^0. Zero keeps
  // exponent -scale.
  value.normalizeMantissa();
  out.w[0] = value.low();
  out.w[1] = value.high() | (isNegative() ? std::uint64_t(1) << 63 : 0);
  return VELQOR_OK;
}

VELQOR_Retcode Fixed16::to(BID_UINT128& out, int scale) const noexcept { return buildBid(out, scale); }

VELQOR_Retcode Fixed16::toBID(unsigned char* out, int scale) const noexcept {
  BID_UINT128 bid;
  const VELQOR_Retcode result = buildBid(bid, scale);
  if (result == VELQOR_OK) {
    std::memcpy(out, &bid.w[0], 8);
    std::memcpy(out + 8, &bid.w[1], 8);
  }
  return result;
}

VELQOR_Retcode Fixed16::toDPD128(unsigned char* out, int scale) const noexcept {
  BID_UINT128 bid;
  const VELQOR_Retcode result = buildBid(bid, scale);
  if (result == VELQOR_OK) {
    const BID_UINT128 dpd = DecimalLibrary::internal_bid_to_dpd128(bid);
    std::memcpy(out, &dpd.w[0], 8);
    std::memcpy(out + 8, &dpd.w[1], 8);
  }
  return result;
}

VELQOR_Retcode Fixed16::toDPD64(unsigned char* out, int scale) const noexcept { return toDecimal64(out, scale, true); }

VELQOR_Retcode Fixed16::toSmallDecimal(unsigned char* out, int scale) const noexcept {
  return toDecimal64(out, scale, false);
}

// Narrowing may round to 16 digits, and that is not reported; overflow is. out is written on
// success alone.
VELQOR_Retcode Fixed16::toDecimal64(unsigned char* out, int scale, bool densely) const noexcept {
  BID_UINT128 bid;
  if (buildBid(bid, scale) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  unsigned status = 0;
  std::uint64_t narrowed = DecimalLibrary::internal_bid128_to_bid64(bid, status);
  if ((status & DecimalLibrary::StatusOverflow) != 0) {
    return VELQOR_OVERFLOW;
  }
  if (densely) {
    narrowed = DecimalLibrary::internal_bid_to_dpd64(narrowed);
  }
  std::memcpy(out, &narrowed, 8);
  return VELQOR_OK;
}

// out.scale is input: the caller sets the wanted scale before the call. 12345 at scale 2 becomes
// 123450 for out.scale 3 and 123 for out.scale 0, the cut digits unreported. On overflow val is
// not written.
VELQOR_Retcode Fixed16::to(SQL_NUMERIC_STRUCT& out, int scale) const noexcept {
  if (badScale(scale)) {
    return VELQOR_NOT_OK;
  }
  out.precision = 38;
  out.sign = isNegative() ? 0 : 1;
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  magnitude(high, low);
  uint128 value = words(high, low);
  const int d = int(out.scale) - scale;
  if (d < 0) {
    value = dropDigits(value, -d);
  } else if (!multiplyByTen(value, d)) {
    return VELQOR_OVERFLOW;
  }
  const std::uint64_t lowOut = std::uint64_t(value);
  const std::uint64_t highOut = std::uint64_t(value >> 64);
  std::memcpy(out.val, &lowOut, 8);
  std::memcpy(out.val + 8, &highOut, 8);
  return VELQOR_OK;
}

VELQOR_Retcode Fixed16::to(double& out, int scale) const noexcept {
  if (badScale(scale)) {
    return VELQOR_NOT_OK;
  }
  unsigned char digits[DigitBufferSize];
  const int count = getDigits(digits);
  char text[64];
  char* p = text;
  if (isNegative()) {
    *p++ = '-';
  }
  for (int i = 0; i < count; ++i) {
    *p++ = char('0' + digits[i]);
  }
  *p++ = 'e';
  // Builds text such as "12345e-2" and leaves the rounding to from_chars; dividing a converted
  // integer by a power of ten could round twice.
  p = std::to_chars(p, text + sizeof text, -scale).ptr;
  double value = 0.0;
  // Locale-free; at most 39 digits and a scale of 38 stay within range.
  std::from_chars(text, p, value);
  out = value;
  return VELQOR_OK;
}

VELQOR_Retcode Fixed16::to(float& out, int scale) const noexcept {
  double value = 0.0;
  if (to(value, scale) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  const double magnitude = std::fabs(value);
  if (magnitude >= 3.4028234663852886e38) {
    return VELQOR_OVERFLOW;
  }
  // Zero must leave before the lower bound below, which would take it for a value too small. Other
  // values at or under that bound return VELQOR_OVERFLOW instead of turning into 0.
  if (value == 0.0) {
    out = 0.0f;
    return VELQOR_OK;
  }
  if (magnitude <= 1.1754943508222875e-38) {
    return VELQOR_OVERFLOW;
  }
  out = static_cast<float>(value);
  return VELQOR_OK;
}

// Cuts toward zero and reports VELQOR_DATA_TRUNC only if a cut digit is not 0: at scale 2, 12300
// gives 123 with VELQOR_OK, 12345 gives 123 truncated. out is untouched on overflow.
template <class T>
VELQOR_Retcode Fixed16::to(T& out, int scale) const noexcept {
  unsigned char digits[DigitBufferSize];
  const int count = getDigits(digits);
  const int n = count - scale;
  VELQOR_Retcode result = VELQOR_OK;
  for (int i = n > 0 ? n : 0; i < count; ++i) {
    if (digits[i] != 0) {
      result = VELQOR_DATA_TRUNC;
      break;
    }
  }
  if (n <= 0) {
    out = 0;
    return result;
  }
  int128 value = 0;
  for (int i = 0; i < n; ++i) {
    // Adding with the sign lets the lowest value of T through, such as -128. The range test at
    // each step also keeps the 128-bit sum from overflowing.
    value = value * 10 + (isNegative() ? -int128(digits[i]) : int128(digits[i]));
    if (value < int128(std::numeric_limits<T>::min()) || value > int128(std::numeric_limits<T>::max())) {
      return VELQOR_OVERFLOW;
    }
  }
  out = static_cast<T>(value);
  return result;
}

template VELQOR_Retcode Fixed16::to(signed char&, int) const noexcept;
template VELQOR_Retcode Fixed16::to(short&, int) const noexcept;
template VELQOR_Retcode Fixed16::to(int&, int) const noexcept;
template VELQOR_Retcode Fixed16::to(long long&, int) const noexcept;

// CharT only sets the width of a character. Each one is stored as a single byte at offset within
// its unit and the other bytes stay 0, so with two-byte units offset 0 writes little-endian text
// and offset 1 big-endian.
template <class CharT>
VELQOR_Retcode Fixed16::toString(char* buffer, long long bufferLength, long long* lengthIndicator, bool terminate,
                                 int scale, int offset) const noexcept {
  if (badScale(scale)) {
    return VELQOR_NOT_OK;
  }
  constexpr long long width = sizeof(CharT);
  unsigned char digits[DigitBufferSize];
  const int count = getDigits(digits);
  const int n = count - scale;
  // The text: sign, integer digits (or 0), point and exactly scale digits.
  char text[DigitBufferSize * 2];
  int length = 0;
  if (isNegative()) {
    text[length++] = '-';
  }
  if (n > 0) {
    for (int i = 0; i < n; ++i) {
      text[length++] = char('0' + digits[i]);
    }
  } else {
    text[length++] = '0';
  }
  if (scale > 0) {
    text[length++] = '.';
    // Fills up to the scale when there are fewer digits than that: -5 at scale 2 has n = -1, one
    // zero is added, and the text is "-0.05".
    for (int i = n; i < 0; ++i) {
      text[length++] = '0';
    }
    for (int i = n > 0 ? n : 0; i < count; ++i) {
      text[length++] = char('0' + digits[i]);
    }
  }
  // The indicator gets the full length in bytes without terminator even when the text is cut, so a
  // call with no buffer room serves to ask for the size.
  if (lengthIndicator != nullptr) {
    *lengthIndicator = length * width;
  }
  if (bufferLength <= 0) {
    return length * width > 0 ? VELQOR_DATA_TRUNC : VELQOR_OK;
  }
  const long long zeroed = (length + 1) * width < bufferLength ? (length + 1) * width : bufferLength;
  std::memset(buffer, 0, std::size_t(zeroed));
  // One unit is held back for the terminator, which the memset above has already written. "-0.05"
  // in 4 bytes has limit 3 and leaves "-0." with VELQOR_DATA_TRUNC.
  const long long limit = terminate ? bufferLength - width : bufferLength;
  for (int i = 0; i < length; ++i) {
    const long long at = i * width + offset;
    if (at >= limit) {
      break;
    }
    buffer[at] = text[i];
  }
  return length * width > limit ? VELQOR_DATA_TRUNC : VELQOR_OK;
}

template VELQOR_Retcode Fixed16::toString<char>(char*, long long, long long*, bool, int, int) const noexcept;
template VELQOR_Retcode Fixed16::toString<signed char>(char*, long long, long long*, bool, int, int) const noexcept;
template VELQOR_Retcode Fixed16::toString<unsigned short>(char*, long long, long long*, bool, int, int) const noexcept;
template VELQOR_Retcode Fixed16::toString<unsigned int>(char*, long long, long long*, bool, int, int) const noexcept;

// Same rule as for Fixed8, up to 38, the highest power of ten atLeastPowerOfTen accepts.
bool Fixed16::hasMoreDigitThan(int n) const noexcept {
  if (n == 0) {
    return true;
  }
  if (n > 38) {
    return false;
  }
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  magnitude(high, low);
  return DecimalDigits::atLeastPowerOfTen(high, low, n);
}

// Prints the bare integer without a point, as no scale is given here: 123.45 at scale 2 shows as
// 12345.
Fixed16::ostream_type& operator<<(Fixed16::ostream_type& out, const Fixed16& value) {
  unsigned char digits[Fixed16::DigitBufferSize];
  const int count = value.getDigits(digits);
  char text[Fixed16::DigitBufferSize + 2];
  int length = 0;
  if (value.isNegative()) {
    text[length++] = '-';
  }
  for (int i = 0; i < count; ++i) {
    text[length++] = char('0' + digits[i]);
  }
  text[length] = 0;
  return out << text;
}

Fixed16::ostream_type& operator<<(Fixed16::ostream_type& out, const Fixed12& value) {
  Fixed16 wide;
  wide.fromFixed12(value);
  return out << wide;
}

Fixed16::ostream_type& operator<<(Fixed16::ostream_type& out, const Fixed8& value) {
  Fixed16 wide;
  wide.fromFixed8(value);
  return out << wide;
}

}  // namespace VELQOR
