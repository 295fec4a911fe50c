/*
 * Turns one bound parameter value into the canonical text of its column type, then either hashes
 * that text or hands it over for comparison with range bounds. computeHash is the entry: it lets
 * the indicator settle the row if it can, otherwise dispatch picks a rule by column letter and
 * host type. The rules share a Sink, which knows whether hash or text is wanted, and they answer
 * false when the value has no canonical form here. integerDigitsHash is a shorter way for integers
 * that hash as plain decimal digits; decimalHashHostLimit says which host types may take it, and
 * both must stay in step with dispatch.
 */
#include "Interfaces/VELQOR/Statement/PartitionValue.hpp"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Interfaces/VELQOR/Conversion/Translators/DateTimeText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/HostText.hpp"
#include "Interfaces/VELQOR/Statement/DecimalDigitsHash.hpp"
#include "Interfaces/VELQOR/Statement/ValueHash.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

namespace L = PartitionTypeLetter;

// Stands for the scale when there is no metadata. Under FIXED, integers and packed decimals then
// count as scale 0, while character values are refused because the number of fraction digits is
// unknown.
constexpr std::uint32_t NoScale = 0x7fff;
// decimalText copies a counted piece out of this array and PointZeros, so its limit of 39 on the
// scale is tied to their lengths. Raising the limit alone would read past their ends.
constexpr char Zeros[] = "0000000000000000000000000000000000000000";
constexpr char PointZeros[] = ".000000000000000000000000000000000000000";
// Used only by integerRule. Its length is the reason why dispatch caps the scale at 34.
constexpr char PointZeros34[] = ".0000000000000000000000000000000000";

// Where a canonical text goes: its hash, or the caller's text.
struct Sink {
  // Bound to a local of computeHash, so a rule that fails half way leaves the caller's hash as it
  // was.
  std::uint32_t& hash;
  // The result in text mode. In hash mode stringText still uses it as conversion space, so callers
  // cannot expect its old content to survive.
  RoutingText& text;
  bool hashWanted;

  // Answers true in both modes, so a rule can end with it. The bytes are hashed or copied before
  // it returns, which lets rules pass local buffers.
  bool emit(const char* bytes, std::size_t length) const {
    if (hashWanted) {
      hash = ValueHash::getHash(bytes, static_cast<long long>(length));
    } else {
      text.assign(bytes, length);
    }
    return true;
  }
  // Text mode for a negative value: the empty text, which ranges put below all others.
  bool negativeInTextMode() const {
    text.clear();
    return true;
  }
};

bool isBlank(unsigned char c) noexcept { return c == 9 || c == 10 || c == 13 || c == 32; }
bool isDigit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }
bool isSignOrDigit(unsigned char c) noexcept { return isDigit(c) || c == '+' || c == '-'; }

// Relies on the integer host codes forming one run from UINT1 to INT8. The FLOAT branch of
// dispatch and decimalHashHostLimit also cut that run at INT4, so renumbering the codes would
// change which hosts are accepted.
bool isIntegerHost(int host) noexcept { return host >= VELQOR_HOSTTYPE_UINT1 && host <= VELQOR_HOSTTYPE_INT8; }
bool isSignedHost(int host) noexcept {
  return host == VELQOR_HOSTTYPE_INT1 || host == VELQOR_HOSTTYPE_INT2 || host == VELQOR_HOSTTYPE_INT4 ||
         host == VELQOR_HOSTTYPE_INT8;
}

// The decimal digits of m, with a minus sign when negative, written to end
// backwards; answers where the text starts. Two digits a step: this runs for
// every routed row of a batch.
template <class Unsigned>
char* digitsOf(Unsigned m, char* at) noexcept {
  // The two digits of k stand at 2k and 2k + 1: 42 is read from places 84 and 85.
  static constexpr char Pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  // For 12345 the first step writes 45 and leaves 123, the second writes 23 and leaves 1, which
  // the code after the loop writes as a single digit.
  while (m >= 100) {
    const unsigned pair = unsigned(m % 100) * 2;
    m /= 100;
    *--at = Pairs[pair + 1];
    *--at = Pairs[pair];
  }
  // What is left is below 100. A single digit gets no leading zero, and m = 0 still yields "0"
  // rather than an empty text.
  if (m >= 10) {
    *--at = Pairs[m * 2 + 1];
    *--at = Pairs[m * 2];
  } else {
    *--at = char('0' + m);
  }
  return at;
}

// end is one past the last byte to fill, and nothing checks the room in front of it. At most 20
// characters are written: the 20 digits of the largest unsigned value, or a sign and 19 digits for
// the smallest signed one. No terminator is added, so callers take the length from end minus the
// result.
char* decimalText(unsigned long long m, bool negative, char* end) noexcept {
  // Most keys fit 32 bits, whose division by 100 is the cheaper one.
  char* at = m <= 0xFFFFFFFFull ? digitsOf(std::uint32_t(m), end) : digitsOf(m, end);
  if (negative) *--at = '-';
  return at;
}

// The bound integer: its magnitude and sign.
void readInteger(int host, const unsigned char* p, unsigned long long& magnitude, long long& value, bool& isSigned) {
  long long s = 0;
  unsigned long long u = 0;
  switch (host) {
    case VELQOR_HOSTTYPE_UINT1:
      u = *p;
      break;
    case VELQOR_HOSTTYPE_INT1:
      s = static_cast<signed char>(*p);
      break;
    case VELQOR_HOSTTYPE_UINT2: {
      std::uint16_t v;
      // The copy works for any alignment of p, which a plain typed read would not; the wider cases
      // do the same.
      std::memcpy(&v, p, 2);
      u = v;
      break;
    }
    case VELQOR_HOSTTYPE_INT2: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      s = v;
      break;
    }
    case VELQOR_HOSTTYPE_UINT4: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      u = v;
      break;
    }
    case VELQOR_HOSTTYPE_INT4: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      s = v;
      break;
    }
    case VELQOR_HOSTTYPE_UINT8: {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      u = v;
      break;
    }
    // Takes INT8, but also any host type not named above, and reads eight bytes. Callers must
    // therefore have established that the host is an integer type.
    default: {
      std::int64_t v;
      std::memcpy(&v, p, 8);
      s = v;
      break;
    }
  }
  isSigned = isSignedHost(host);
  value = s;
  // Subtracting in unsigned arithmetic avoids the overflow that negating the smallest signed value
  // would cause: -5 gives 5, and the smallest INT8 gives 2^63. For unsigned hosts value stays 0
  // and only the magnitude counts.
  magnitude = !isSigned ? u : s < 0 ? 0ull - static_cast<unsigned long long>(s) : static_cast<unsigned long long>(s);
}

bool integerRule(const Sink& sink, int host, const unsigned char* p, std::uint32_t scale) {
  unsigned long long magnitude = 0;
  long long value = 0;
  bool isSigned = false;
  readInteger(host, p, magnitude, value, isSigned);
  const bool negative = isSigned && value < 0;
  if (negative && !sink.hashWanted) return sink.negativeInTextMode();
  // Without fraction digits the text is the bare number, the same digits that integerDigitsHash
  // hashes. The two must agree, or a row would change its part with the path it takes.
  if (scale == 0) {
    char buffer[24];
    char* end = buffer + sizeof buffer;
    const char* start = decimalText(magnitude, negative, end);
    return sink.emit(start, std::size_t(end - start));
  }
  char buffer[128];
  // The count includes the point: 42 with scale 2 takes three characters, ".00", and becomes
  // "42.00".
  const int places = int(scale) + 1;
  const int n = isSigned ? std::snprintf(buffer, sizeof buffer, "%lld%.*s", value, places, PointZeros34)
                         : std::snprintf(buffer, sizeof buffer, "%llu%.*s", magnitude, places, PointZeros34);
  if (n <= 0) return false;
  return sink.emit(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

bool integralDoubleRule(const Sink& sink, double value) {
  std::int32_t t = INT_MIN;
  // The range is tested before the cast because converting a double that does not fit is
  // undefined. NaN and values outside the range keep INT_MIN.
  if (!std::isnan(value) && value > -2147483649.0 && value < 2147483648.0) t = static_cast<std::int32_t>(value);
  if (sink.hashWanted) {
    // Only whole numbers hash: 3.5 is cut to 3 and differs, and NaN differs from everything.
    // Negative zero equals 0, so it hashes as "0". The real value -2147483648 equals the INT_MIN
    // placeholder and passes rightly.
    if (static_cast<double>(t) != value) return false;
  } else if (t < 0) {
    return sink.negativeInTextMode();
  }
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%d", t);
  return sink.emit(buffer, std::size_t(n));
}

bool doubleUnderFixedRule(const Sink& sink, double value, std::uint32_t scale) {
  if (sink.hashWanted) {
    // A hash is given only for scale 0, where the double has to be a whole number in the 32-bit
    // range.
    if (scale != 0) return false;
    return integralDoubleRule(sink, value);
  }
  sink.text.clear();
  // Answers true with the empty text, so the value counts as computed and sorts below the others.
  // NaN needs its own test because it is not less than 0.
  if (std::isnan(value) || value < 0) return true;
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", int(scale), value);
  if (n < 0) return true;
  // The number is written with exactly scale fraction digits, 2.5 as "2.50" for scale 2. snprintf
  // reports the length the full text would need, so the minimum keeps emit within the buffer.
  return sink.emit(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

// Expects u below 0x10000. Surrogate halves are encoded like other units, three bytes for one
// half, and that is what sets CESU-8 apart from UTF-8.
void appendCesu8(RoutingText& out, std::uint32_t u) {
  if (u < 0x80) {
    out.append(1, char(u));
  } else if (u < 0x800) {
    out.append(1, char(0xC0 | (u >> 6)));
    out.append(1, char(0x80 | (u & 0x3F)));
  } else {
    out.append(1, char(0xE0 | (u >> 12)));
    out.append(1, char(0x80 | ((u >> 6) & 0x3F)));
    out.append(1, char(0x80 | (u & 0x3F)));
  }
}

// Latin-1 bytes (encoding 1) into CESU-8.
void latin1ToCesu8(RoutingText& out, const unsigned char* p, std::size_t n) {
  out.clear();
  // A Latin-1 byte is its own code point, so 0xE9 becomes the two bytes C3 A9.
  for (std::size_t i = 0; i < n; ++i) appendCesu8(out, p[i]);
}

// UTF-8 into CESU-8: characters above U+FFFF become their surrogate halves.
// False for malformed input, which the server could not have stored either.
bool utf8ToCesu8(RoutingText& out, const unsigned char* p, std::size_t n) {
  // On a false result out may hold the characters converted so far, so it is of use only after
  // true.
  out.clear();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    std::uint32_t cp;
    std::size_t extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      extra = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      extra = 3;
    } else {
      // Reached by lone continuation bytes, by C0 and C1, which could only start overlong forms,
      // and by F5 and above, which would lie beyond U+10FFFF.
      return false;
    }
    // The sequence needs extra + 1 bytes. This must come before the loop below, which reads them
    // without looking at n again.
    if (n - i <= extra && extra != 0) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    // The first byte alone does not rule out overlong three- and four-byte forms or values past
    // U+10FFFF, so the finished code point is tested as well.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0x10000) {
      // For U+1F600, v is 0xF600, which gives the halves D83D and DE00 and so six bytes of output.
      const std::uint32_t v = cp - 0x10000;
      appendCesu8(out, 0xD800 | (v >> 10));
      appendCesu8(out, 0xDC00 | (v & 0x3FF));
    } else {
      appendCesu8(out, cp);
    }
    i += extra + 1;
  }
  return true;
}

std::uint32_t unitAt(const unsigned char* p, bool littleEndian) noexcept {
  // Put together from single bytes, so the result depends neither on the machine's byte order nor
  // on alignment.
  return littleEndian ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 : std::uint32_t(p[0]) << 8 | p[1];
}

void ucs2ToCesu8(RoutingText& out, const unsigned char* p, std::size_t bytes, bool littleEndian) {
  out.clear();
  // A surrogate pair is not joined: each half becomes its own three bytes, the same output
  // utf8ToCesu8 gives for that character. An odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < bytes; i += 2) appendCesu8(out, unitAt(p + i, littleEndian));
}

// UCS-2 units as bytes for the number and date rules: units at or above
// U+0100 become 0xFF, which no rule accepts.
void ucs2Narrowed(RoutingText& out, const unsigned char* p, std::size_t bytes, bool littleEndian) {
  out.clear();
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const std::uint32_t u = unitAt(p + i, littleEndian);
    out.append(1, char(u < 0x100 ? u : 0xFF));
  }
}

// 8-bit character input: its length with trailing spaces dropped.
bool charLength(const Parameter& p, const unsigned char* data, const std::int64_t* indicator, std::size_t& length) {
  std::int64_t n = 0;
  if (!Conversion::byteTextLength(data, indicator, p.getBufferLength(), p.isTerminate(), n) || n < 0) return false;
  while (n > 0 && data[n - 1] == ' ') --n;
  // May be 0 for a value of spaces only; integerText and decimalText then refuse it.
  length = std::size_t(n);
  return true;
}

// The character value of a row as bytes: in place for 8-bit input, narrowed
// into scratch for UCS-2 (kind 0: 8-bit, 1: UCS-2 BE, 2: UCS-2 LE).
bool characters(const Parameter& p, const unsigned char* data, const std::int64_t* indicator, int kind,
                RoutingText& scratch, const char*& chars, std::size_t& length) {
  if (data == nullptr) return false;
  if (kind == 0) {
    if (!charLength(p, data, indicator, length)) return false;
    // chars is only borrowed: here it points into the bound buffer, below into scratch. scratch
    // must therefore outlive the use of chars and stay unchanged meanwhile.
    chars = reinterpret_cast<const char*>(data);
    return true;
  }
  std::int64_t bytes = 0;
  // The first true asks for trailing blanks to be dropped, as charLength does for 8-bit input.
  if (!Conversion::ucs2_datalength(data, indicator, p.getBufferLength(), bytes, p.isTerminate(), true, kind == 2)) {
    return false;
  }
  ucs2Narrowed(scratch, data, std::size_t(bytes), kind == 2);
  chars = scratch.data();
  length = scratch.size();
  return true;
}

// Integer text from characters: leading blanks skipped, then signs and digits
// as they stand up to trailing blanks.
bool integerText(const Sink& sink, const char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n && isBlank(static_cast<unsigned char>(s[i]))) ++i;
  // Blanks alone are no number, so the value is not computable.
  if (i == n) return false;
  if (!sink.hashWanted && s[i] == '-') return sink.negativeInTextMode();
  const std::size_t start = i;
  while (i < n && isSignOrDigit(static_cast<unsigned char>(s[i]))) ++i;
  // From here on only blanks may follow: " 42 " gives "42", while "4 2", "12.5" and "abc" are
  // refused.
  const std::size_t end = i;
  for (; i < n; ++i) {
    if (!isBlank(static_cast<unsigned char>(s[i]))) return false;
  }
  return sink.emit(s + start, end - start);
}

// Decimal text with scale s: the integer part, a point and exactly s fraction digits.
bool decimalText(const Sink& sink, const char* s, std::size_t n, std::uint32_t scale) {
  std::size_t i = 0;
  while (i < n && isBlank(static_cast<unsigned char>(s[i]))) ++i;
  if (i == n) return false;
  if (!sink.hashWanted && s[i] == '-') return sink.negativeInTextMode();
  const std::size_t intStart = i;
  while (i < n && isSignOrDigit(static_cast<unsigned char>(s[i]))) ++i;
  const std::size_t intEnd = i;
  bool point = false;
  std::size_t fracStart = i;
  std::size_t fracEnd = i;
  if (i < n && s[i] == '.') {
    point = true;
    fracStart = ++i;
    while (i < n && isDigit(static_cast<unsigned char>(s[i]))) ++i;
    fracEnd = i;
  }
  if (i < n && !isBlank(static_cast<unsigned char>(s[i]))) return false;
  for (; i < n; ++i) {
    if (!isBlank(static_cast<unsigned char>(s[i]))) return false;
  }
  const std::size_t fraction = fracEnd - fracStart;
  // Surplus fraction digits are refused, not rounded: with scale 2, "12.345" is not computable.
  // The test also keeps scale - fraction below from wrapping around.
  if (fraction > scale || scale > 39) return false;
  RoutingText out(sink.text.get_allocator());
  out.assign(s + intStart, intEnd - intStart);
  // With scale 2, "12.5" becomes "12.50" and "12" becomes "12.00", so equal values written with
  // fewer fraction digits meet in one text. Scale 0 must not come here, as it would leave a bare
  // point; dispatch sends it to integerText.
  if (point) {
    out.append(1, '.');
    out.append(s + fracStart, fraction);
    out.append(Zeros, scale - fraction);
  } else {
    out.append(PointZeros, scale + 1);
  }
  return sink.emit(out.data(), out.size());
}

// Year, month, day as the server writes them for LONGDATE and SECONDDATE.
bool timestampText(const Sink& sink, int year, unsigned month, unsigned day, unsigned char function) {
  char buffer[12];
  int n;
  // The partition function picks the part of the date that counts: 0 the whole date, 1 the year, 2
  // year and month. For 7 March 2024 function 0 hashes "2024-03-07" but gives ranges "20240307",
  // and function 2 gives "2024-03" and "202403". Hash and range texts must not be mixed.
  switch (function) {
    case 0:
      n = sink.hashWanted ? std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", year, month, day)
                          : std::snprintf(buffer, sizeof buffer, "%04d%02u%02u", year, month, day);
      break;
    case 1:
      n = std::snprintf(buffer, sizeof buffer, "%04d", year);
      break;
    case 2:
      n = sink.hashWanted ? std::snprintf(buffer, sizeof buffer, "%04d-%02u", year, month)
                          : std::snprintf(buffer, sizeof buffer, "%04d%02u", year, month);
      break;
    default:
      return false;
  }
  if (n < 0) return false;
  return sink.emit(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1));
}

bool dateText(const Sink& sink, const char* s, std::size_t n, unsigned char function) {
  std::size_t i = 0;
  while (i < n && isBlank(static_cast<unsigned char>(s[i]))) ++i;
  const char* rest = s + i;
  const std::size_t count = n - i;
  // An empty rest does not count as digits and goes to the timestamp parser below.
  bool digitsOnly = count > 0;
  for (std::size_t k = 0; k < count && digitsOnly; ++k) digitsOnly = isDigit(static_cast<unsigned char>(rest[k]));
  if (digitsOnly) {
    // Digits are read by position, four for the year, then two for the month and two for the day.
    // Seven digits would leave half a day, and fewer than six no full month.
    if (count < 6 || count == 7) return false;
    auto number = [rest](std::size_t from, std::size_t len) {
      unsigned v = 0;
      for (std::size_t k = from; k < from + len; ++k) v = v * 10 + unsigned(rest[k] - '0');
      return v;
    };
    // Six digits name no day, so it is set to 0; functions 1 and 2 do not use it. Digits after the
    // eighth are ignored.
    const unsigned day = count >= 8 ? number(6, 2) : 0;
    return timestampText(sink, int(number(0, 4)), number(4, 2), day, function);
  }
  tagSQL_TIMESTAMP_STRUCT stamp{};
  bool empty = false;
  if (!Conversion::DateTimeText::parseTimestamp(rest, count, stamp, empty, false) || empty) return false;
  return timestampText(sink, stamp.year, stamp.month, stamp.day, function);
}

// A packed DECIMAL host value: P digits, S of them after the point.
struct Packed {
  // The precision comes from one byte, so at most 255 places are filled. They are raw half-bytes
  // and may exceed 9; the callers check that before using them as digits.
  unsigned digits[256];
  unsigned precision;
  unsigned fraction;
  bool negative;
};

bool readPacked(const unsigned char* data, const std::int64_t* indicator, Packed& out) {
  if (indicator == nullptr || data == nullptr) return false;
  // For packed decimals the indicator is not a length: its low 32 bits hold the mark 0x4000, then
  // precision, then fraction. 0x40000502 means five digits, two of them after the point.
  const std::uint64_t word = static_cast<std::uint64_t>(*indicator);
  if (((word >> 16) & 0xFFFF) != 0x4000) return false;
  out.precision = unsigned((word >> 8) & 0xFF);
  out.fraction = unsigned(word & 0xFF);
  // Callers subtract fraction from precision in unsigned arithmetic, which would wrap without this
  // test.
  if (out.fraction > out.precision) return false;
  // Room for the digits and one sign half-byte, rounded up to whole bytes: five digits and four
  // digits both take three.
  const unsigned bytes = (out.precision + 2) / 2;
  const unsigned sign = data[bytes - 1] & 0x0F;
  if (sign == 0xA || sign == 0xC || sign == 0xE || sign == 0xF) {
    out.negative = false;
  } else if (sign == 0xB || sign == 0xD) {
    out.negative = true;
  } else {
    return false;
  }
  // With an even precision the first half-byte is padding and is skipped. With precision 5 the
  // bytes 12 34 5C give the digits 1 2 3 4 5 and the sign C, which is positive.
  const unsigned first = out.precision % 2 == 0 ? 1 : 0;
  for (unsigned d = 0; d < out.precision; ++d) {
    const unsigned nibble = first + d;
    const unsigned char b = data[nibble / 2];
    out.digits[d] = nibble % 2 == 0 ? unsigned(b >> 4) : unsigned(b & 0x0F);
  }
  return true;
}

bool decimalIntegerText(const Sink& sink, const unsigned char* data, const std::int64_t* indicator) {
  Packed v;
  if (!readPacked(data, indicator, v)) return false;
  if (!sink.hashWanted && v.negative) return sink.negativeInTextMode();
  char buffer[260];
  std::size_t n = 0;
  if (v.negative) buffer[n++] = '-';
  const unsigned integerDigits = v.precision - v.fraction;
  bool written = false;
  for (unsigned d = 0; d < v.precision; ++d) {
    if (v.digits[d] > 9) return false;
    // Fraction digits are dropped only when they are zero: 123.00 gives "123", and 123.45 is
    // refused.
    if (d >= integerDigits) {
      if (v.digits[d] != 0) return false;
      continue;
    }
    if (v.digits[d] != 0 || written) {
      buffer[n++] = char('0' + v.digits[d]);
      written = true;
    }
  }
  // No digit other than zero was seen, so the result is "0" even with a negative sign: minus zero
  // hashes like zero.
  if (!written) return sink.emit("0", 1);
  return sink.emit(buffer, n);
}

bool decimalDecimalText(const Sink& sink, const unsigned char* data, const std::int64_t* indicator, int precision,
                        int scale) {
  if (precision < scale) return false;
  Packed v;
  if (!readPacked(data, indicator, v)) return false;
  // A value with more fraction places than the column is refused even if the surplus digits are
  // zero. It also keeps the padding count below from going negative.
  if (int(v.fraction) > scale) return false;
  if (!sink.hashWanted && v.negative) return sink.negativeInTextMode();
  for (unsigned d = 0; d < v.precision; ++d) {
    if (v.digits[d] > 9) return false;
  }
  RoutingText out(sink.text.get_allocator());
  const unsigned integerDigits = v.precision - v.fraction;
  bool written = false;
  for (unsigned d = 0; d < integerDigits; ++d) {
    if (v.digits[d] != 0 || written) {
      out.append(1, char('0' + v.digits[d]));
      written = true;
    }
  }
  if (scale == 0) {
    if (!written) return sink.emit("0", 1);
    if (v.negative) out.insert(std::size_t(0), std::size_t(1), '-');
    return sink.emit(out.data(), out.size());
  }
  // A value below 1 still shows a digit before the point: .5 with scale 2 becomes "0.50".
  if (!written) out.append(1, '0');
  out.append(1, '.');
  for (unsigned d = integerDigits; d < v.precision; ++d) out.append(1, char('0' + v.digits[d]));
  // Pads to the column's scale, so 123.45 and 123.4500 give the same text for scale 4.
  out.append(std::size_t(scale) - v.fraction, '0');
  if (v.negative) out.insert(std::size_t(0), std::size_t(1), '-');
  return sink.emit(out.data(), out.size());
}

// Character data of string columns, as the server stores it (CESU-8).
bool stringText(const Sink& sink, const Parameter& p, const unsigned char* data, const std::int64_t* indicator,
                int host, bool chopTrailing) {
  if (data == nullptr) return false;
  if (host == VELQOR_HOSTTYPE_ASCII || host == VELQOR_HOSTTYPE_UTF8) {
    std::int64_t n = 0;
    if (!Conversion::byteTextLength(data, indicator, p.getBufferLength(), p.isTerminate(), n) || n < 0) return false;
    // dispatch asks for this for fixed-length string columns and when the row is bound with blanks
    // chopped; otherwise trailing spaces are part of the value and change its hash.
    if (chopTrailing) {
      while (n > 0 && data[n - 1] == ' ') --n;
    }
    bool sevenBit = true;
    for (std::int64_t i = 0; i < n && sevenBit; ++i) sevenBit = data[i] < 0x80;
    // Seven-bit text has the same bytes in Latin-1, UTF-8 and CESU-8, so it goes out from the
    // bound buffer without conversion.
    if (sevenBit) return sink.emit(reinterpret_cast<const char*>(data), std::size_t(n));
    if (host == VELQOR_HOSTTYPE_ASCII) {
      latin1ToCesu8(sink.text, data, std::size_t(n));
    } else if (!utf8ToCesu8(sink.text, data, std::size_t(n))) {
      return false;
    }
  } else {
    const bool little = host == VELQOR_HOSTTYPE_UCS2_LE;
    std::int64_t bytes = 0;
    if (!Conversion::ucs2_datalength(data, indicator, p.getBufferLength(), bytes, p.isTerminate(), chopTrailing,
                                     little)) {
      return false;
    }
    ucs2ToCesu8(sink.text, data, std::size_t(bytes), little);
  }
  if (sink.text.size() > 2147483647u) return false;
  // The converted text already stands in sink.text, so text mode needs nothing more and emit is
  // not used.
  if (sink.hashWanted) sink.hash = ValueHash::getHash(sink.text.data(), static_cast<long long>(sink.text.size()));
  return true;
}

// Gives the kind numbers that characters expects. Any host other than the two UCS-2 forms counts
// as 8-bit.
int characterKind(int host) noexcept {
  switch (host) {
    case VELQOR_HOSTTYPE_UCS2_BE:
      return 1;
    case VELQOR_HOSTTYPE_UCS2_LE:
      return 2;
    default:
      return 0;
  }
}

// CESU8 is left out on purpose of the rules below: dispatch takes it for INT columns only, by a
// test of its own.
bool isCharacterHost(int host) noexcept {
  return host == VELQOR_HOSTTYPE_ASCII || host == VELQOR_HOSTTYPE_UTF8 || host == VELQOR_HOSTTYPE_UCS2_BE ||
         host == VELQOR_HOSTTYPE_UCS2_LE;
}

bool dispatch(const Sink& sink, unsigned char letter, const Parameter& p, bool chopBlanks, std::int64_t row,
              std::uint64_t rowSize, const Conversion::ValueMetaData* metadata, unsigned char function) {
  const int host = int(p.getHostType());
  const std::int64_t* indicator = p.indicatorAt(row, rowSize);
  const unsigned char* data = p.dataAt(row, rowSize);
  const std::uint32_t scale = metadata != nullptr ? metadata->fraction : NoScale;
  const int precision = metadata != nullptr ? metadata->length : 0;
  // Holds narrowed UCS-2 input. It can be local because the rules hash or copy the characters
  // before they return.
  RoutingText scratch(sink.text.get_allocator());
  const char* chars = nullptr;
  std::size_t length = 0;

  // A case either returns its rule's answer or breaks to the byte string code after the switch,
  // which only BINARY values for STRING and RAW reach.
  switch (letter) {
    case L::Longdate:
    case L::Seconddate:
      if (host == VELQOR_HOSTTYPE_DATE || host == VELQOR_HOSTTYPE_TIMESTAMP) {
        if (data == nullptr) return false;
        if (host == VELQOR_HOSTTYPE_DATE) {
          tagDATE_STRUCT date;
          std::memcpy(&date, data, sizeof date);
          return timestampText(sink, date.year, date.month, date.day, function);
        }
        tagSQL_TIMESTAMP_STRUCT stamp;
        std::memcpy(&stamp, data, sizeof stamp);
        return timestampText(sink, stamp.year, stamp.month, stamp.day, function);
      }
      if (!isCharacterHost(host)) return false;
      if (!characters(p, data, indicator, characterKind(host), scratch, chars, length)) return false;
      return dateText(sink, chars, length, function);

    case L::Fixed:
      if (isCharacterHost(host)) {
        if (scale == NoScale) return false;
        if (!characters(p, data, indicator, characterKind(host), scratch, chars, length)) return false;
        return scale == 0 ? integerText(sink, chars, length) : decimalText(sink, chars, length, scale);
      }
      if (host == VELQOR_HOSTTYPE_DECIMAL) {
        return decimalDecimalText(sink, data, indicator, precision, scale == NoScale ? 0 : int(scale));
      }
      if (isIntegerHost(host)) {
        if (data == nullptr) return false;
        if (scale == 0 || scale == NoScale) return integerRule(sink, host, data, 0);
        // A column without a digit before the point takes no integer, not even 0.
        if (precision <= int(scale)) return false;
        return integerRule(sink, host, data, std::min<std::uint32_t>(scale, 34));
      }
      if (host == VELQOR_HOSTTYPE_DOUBLE) {
        if (data == nullptr) return false;
        double v;
        std::memcpy(&v, data, 8);
        return doubleUnderFixedRule(sink, v, scale);
      }
      return false;

    case L::Int:
      if (isCharacterHost(host) || host == VELQOR_HOSTTYPE_CESU8) {
        if (!characters(p, data, indicator, characterKind(host), scratch, chars, length)) return false;
        return integerText(sink, chars, length);
      }
      if (host == VELQOR_HOSTTYPE_DECIMAL) return decimalIntegerText(sink, data, indicator);
      // INT shares the integer and double rules with the string letters; the letter test after
      // them stops it before the string conversion.
      [[fallthrough]];
    case L::FixedString:
    case L::String:
    case L::Text:
      if (isIntegerHost(host)) return data != nullptr && integerRule(sink, host, data, 0);
      if (host == VELQOR_HOSTTYPE_DOUBLE) {
        if (data == nullptr) return false;
        double v;
        std::memcpy(&v, data, 8);
        return integralDoubleRule(sink, v);
      }
      if (letter == L::Int) return false;
      if (isCharacterHost(host)) {
        return stringText(sink, p, data, indicator, host, letter == L::FixedString || chopBlanks);
      }
      if (host == VELQOR_HOSTTYPE_BINARY && letter == L::String) break;
      return false;

    case L::Raw:
      if (host == VELQOR_HOSTTYPE_BINARY) break;
      return false;

    case L::Float:
      // Only integers of up to INT4 in the host order are computable here. decimalHashHostLimit
      // has to name the same limit.
      if (host >= VELQOR_HOSTTYPE_UINT1 && host <= VELQOR_HOSTTYPE_INT4) {
        return data != nullptr && integerRule(sink, host, data, 0);
      }
      return false;

    default:
      return false;
  }
  // Byte strings: the indicator is the length.
  if (indicator == nullptr || *indicator < 0 || data == nullptr) return false;
  return sink.emit(reinterpret_cast<const char*>(data), std::size_t(*indicator));
}

}  // namespace

// Gives the last host type whose integers hash as plain digits for this column;
// PartitionParam::hashesDecimal supplies the lower end. NOT_SET serves as "none", which needs its
// code to lie below UINT1. For FIXED a scale above 0 is excluded, since integerRule then appends a
// point and zeros.
int decimalHashHostLimit(unsigned char letter, const Conversion::ValueMetaData* metadata) noexcept {
  switch (letter) {
    case L::Fixed: {
      const std::uint32_t scale = metadata != nullptr ? metadata->fraction : NoScale;
      return scale == 0 || scale == NoScale ? VELQOR_HOSTTYPE_INT8 : VELQOR_HOSTTYPE_NOT_SET;
    }
    case L::Int:
    case L::FixedString:
    case L::String:
    case L::Text:
      return VELQOR_HOSTTYPE_INT8;
    case L::Float:
      return VELQOR_HOSTTYPE_INT4;
    default:
      return VELQOR_HOSTTYPE_NOT_SET;
  }
}

// Reads data without looking at an indicator, so the caller must have dealt with NULL and missing
// data first, and the host must be one that hashesDecimal accepts.
std::uint32_t integerDigitsHash(int host, const unsigned char* data) noexcept {
  unsigned long long magnitude = 0;
  long long value = 0;
  bool isSigned = false;
  readInteger(host, data, magnitude, value, isSigned);
  const bool negative = isSigned && value < 0;
  // Magnitudes that fit 32 bits are hashed without building a text, -42 as 42 with the negative
  // flag. The result has to equal the hash of the text "-42", since other rows may take the text
  // path.
  if (magnitude <= 0xFFFFFFFFull) return DecimalDigitsHash::ofMagnitude(std::uint32_t(magnitude), negative);
  // The digits end where the zeros the word-wise hash reads past them begin.
  char buffer[24 + VulmUtils::HashPadding];
  char* end = buffer + 24;
  std::memset(end, 0, VulmUtils::HashPadding);
  const char* start = decimalText(magnitude, negative, end);
  return VulmUtils::OsHashZeroPadded(start, static_cast<unsigned long>(end - start));
}

bool computeHash(std::uint32_t& hash, const Communication::Protocol::PartitionParameterInfo& info,
                 const Parameter& parameter, bool chopBlanks, std::int64_t row, std::uint64_t rowSize,
                 const Conversion::ValueMetaData* metadata, unsigned char function, RoutingText& text,
                 bool hashWanted) {
  bool computable = false;
  // Some rows are settled by the indicator alone; hash and answer then come from this call and no
  // value is read.
  if (indicatorDecides(parameter, row, rowSize, hash, computable)) return computable;
  try {
    std::uint32_t computed = 0;
    const Sink sink{computed, text, hashWanted};
    if (!dispatch(sink, info.columnType, parameter, chopBlanks, row, rowSize, metadata, function)) return false;
    if (hashWanted) hash = computed;
    return true;
  } catch (const mion::bad_alloc&) {
    // Running out of memory counts as not computable, and a half-built text is dropped so that no
    // caller compares it with range bounds.
    text.clear();
    return false;
  }
}

}  // namespace VELQOR
