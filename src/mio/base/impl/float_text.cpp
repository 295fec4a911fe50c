/*
 * Converts floating-point values to decimal text and back with 64-bit integers, a table of powers
 * of ten and a little double arithmetic. On the way out, ecvt_r scales the binary value to an
 * integer and cuts its digits, which dtoa lays out through a BoundedWriter. On the way in, scan
 * reduces the text to a sign, a 64-bit mantissa m and a binary exponent b, and the assemble
 * functions turn that pair into the bit pattern of the target type. No state outlives a call.
 */
#include "mio/base/impl/float_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace mion {

namespace {

// ---------------------------------------------------------------- digits out

std::uint64_t bitsOf(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Writes characters into [buf, buf + len - 1) and keeps room for the zero byte.
class BoundedWriter {
 public:
  BoundedWriter(char* buf, std::size_t len) : buf_(buf), len_(len) {}
  void put(char c) {
    // Once only the last byte is free, further characters are dropped silently, so finish() has a
    // place for the zero byte whatever was put. This needs a length of at least 1.
    if (pos_ + 1 < len_) buf_[pos_++] = c;
  }
  void put(const char* s) {
    while (*s) put(*s++);
  }
  std::size_t pos() const { return pos_; }
  char* finish() {
    buf_[pos_] = '\0';
    return buf_;
  }

 private:
  char* buf_;
  std::size_t len_;
  std::size_t pos_ = 0;
};

unsigned decimalLength(unsigned v) {
  unsigned k = 1;
  while (v >= 10) {
    v /= 10;
    ++k;
  }
  return k;
}

// ------------------------------------------------------------------ text in

// 10^p as a 64-bit mantissa with its top bit set and a binary exponent e:
// mantissa / 2^64 * 2^e, rounded to nearest.
struct Power10 {
  std::uint64_t mantissa;
  std::int16_t exponent;
};

// 10^1 .. 10^27, then 10^(28k + 27) for k = 1 .. 10, then 10^(-28k) for k = 1 .. 13.
constexpr Power10 kPowers[50] = {
    {0xA000000000000000ULL, 4},     {0xC800000000000000ULL, 7},     {0xFA00000000000000ULL, 10},
    {0x9C40000000000000ULL, 14},    {0xC350000000000000ULL, 17},    {0xF424000000000000ULL, 20},
    {0x9896800000000000ULL, 24},    {0xBEBC200000000000ULL, 27},    {0xEE6B280000000000ULL, 30},
    {0x9502F90000000000ULL, 34},    {0xBA43B74000000000ULL, 37},    {0xE8D4A51000000000ULL, 40},
    {0x9184E72A00000000ULL, 44},    {0xB5E620F480000000ULL, 47},    {0xE35FA931A0000000ULL, 50},
    {0x8E1BC9BF04000000ULL, 54},    {0xB1A2BC2EC5000000ULL, 57},    {0xDE0B6B3A76400000ULL, 60},
    {0x8AC7230489E80000ULL, 64},    {0xAD78EBC5AC620000ULL, 67},    {0xD8D726B7177A8000ULL, 70},
    {0x878678326EAC9000ULL, 74},    {0xA968163F0A57B400ULL, 77},    {0xD3C21BCECCEDA100ULL, 80},
    {0x84595161401484A0ULL, 84},    {0xA56FA5B99019A5C8ULL, 87},    {0xCECB8F27F4200F3AULL, 90},
    {0xD0CF4B50CFE20766ULL, 183},   {0xD2D80DB02AABD62CULL, 276},   {0xD4E5E2CDC1D1EA96ULL, 369},
    {0xD6F8D7509292D603ULL, 462},   {0xD910F7FF28069DA4ULL, 555},   {0xDB2E51BFE9D0696AULL, 648},
    {0xDD50F1996B947519ULL, 741},   {0xDF78E4B2BD342CF7ULL, 834},   {0xE1A63853BBD26451ULL, 927},
    {0xE3D8F9E563A198E5ULL, 1020},  {0xFD87B5F28300CA0EULL, -93},   {0xFB158592BE068D2FULL, -186},
    {0xF8A95FCF88747D94ULL, -279},  {0xF64335BCF065D37DULL, -372},  {0xF3E2F893DEC3F126ULL, -465},
    {0xF18899B1BC3F8CA2ULL, -558},  {0xEF340A98172AACE5ULL, -651},  {0xECE53CEC4A314EBEULL, -744},
    {0xEA9C227723EE8BCBULL, -837},  {0xE858AD248F5C22CAULL, -930},  {0xE61ACF033D1A45DFULL, -1023},
    {0xE3E27A444D8D98B8ULL, -1116}, {0xE1AFA13AFBD14D6EULL, -1209},
};

// The three lookups share one table and do not check their arguments. The ranges meet at 10^27,
// which is both smallPower(27) and largePower(0).
const Power10& smallPower(int x) { return kPowers[x - 1]; }                 // 10^x, 1 <= x <= 27
const Power10& largePower(int k) { return kPowers[k == 0 ? 26 : 26 + k]; }  // 10^(28k + 27), 0 <= k <= 10
const Power10& negativePower(int k) { return kPowers[36 + k]; }             // 10^(-28k), 1 <= k <= 13

// m * 2^(b - 64) times the power; the upper half of the 128-bit product,
// normalised and rounded to nearest with ties to even.
void multiply(std::uint64_t& m, int& b, const Power10& p) {
  const unsigned __int128 product = static_cast<unsigned __int128>(m) * p.mantissa;
  std::uint64_t hi = static_cast<std::uint64_t>(product >> 64);
  std::uint64_t lo = static_cast<std::uint64_t>(product);
  // Both factors have their top bit set, so the product is at least 2^126 and a single shift is
  // enough to normalise it.
  if ((hi >> 63) == 0) {
    hi = (hi << 1) | (lo >> 63);
    lo <<= 1;
    --b;
  }
  constexpr std::uint64_t half = 1ULL << 63;
  if (lo > half || (lo == half && (hi & 1))) {
    // Rounding up an all-ones mantissa wraps to 0; the value is then the next power of two, so the
    // top bit is put back.
    if (++hi == 0) {
      hi = half;
      ++b;
    }
  }
  m = hi;
  b += p.exponent;
}

enum class Scan { zero, infinity, finite };

// Reads the text; for finite results gives the sign and the value as
// m * 2^(b - 64) with the top bit of m set.
Scan scan(const char* text, bool& negative, std::uint64_t& m, int& b) {
  negative = false;
  if (text == nullptr) return Scan::zero;
  const char* p = text;
  if (*p == '+' || *p == '-') negative = *p++ == '-';

  std::uint64_t digits = 0;  // at most 15 kept digits
  int kept = 0;
  long exp10 = 0;
  bool afterPoint = false;
  for (;; ++p) {
    const char c = *p;
    if (c == '.' && !afterPoint) {
      afterPoint = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    // Leading zeros are not kept but still move the point: 0.00123 ends with digits 123 and exp10
    // -5.
    if (kept == 0 && c == '0') {
      if (afterPoint) --exp10;
    } else if (kept < 15) {
      digits = digits * 10 + static_cast<unsigned>(c - '0');
      ++kept;
      if (afterPoint) --exp10;
    } else if (!afterPoint) {
      // Digits past the fifteenth are dropped; before the point each one still counts as a factor
      // of ten.
      ++exp10;
    }
  }
  // Also keeps 0 away from __builtin_clzll below, whose result is undefined for it.
  if (kept == 0) return Scan::zero;

  if (*p == 'e' || *p == 'E') {
    ++p;
    bool expNegative = false;
    if (*p == '+' || *p == '-' || *p == ' ') expNegative = *p++ == '-';
    long e = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (e < 100000) e = e * 10 + (*p - '0');  // far beyond every limit below
    }
    exp10 += expNegative ? -e : e;
  }
  // The value is 0.DDD * 10^magnitude, so 0.00123 has 3 - 5 = -2. The two checks also bound x to
  // -321 .. 308 for the scaling below.
  const long magnitude = kept + exp10;  // digits before the point
  if (magnitude < -306) return Scan::zero;
  if (magnitude >= 310) return Scan::infinity;

  int x = static_cast<int>(exp10);
  int length = 64 - __builtin_clzll(digits);
  m = digits << (64 - length);
  b = length;
  if (x > 0) {
    while (x > 27) {
      // Takes the largest 28k + 27 that fits and leaves at most 27 for smallPower: x = 100 gives k
      // = 2, a step of 83 and a rest of 17.
      int k = (x - 27) / 28;
      if (k > 10) k = 10;
      multiply(m, b, largePower(k));
      x -= 28 * k + 27;
    }
    if (x > 0) multiply(m, b, smallPower(x));
  } else if (x < 0) {
    // k is rounded up so that the rest is a positive small power: x = -5 gives k = 1, then 10^-28
    // followed by 10^23.
    int k = (-x + 27) / 28;
    while (k > 13) {
      multiply(m, b, negativePower(13));
      x += 28 * 13;
      k -= 13;
    }
    multiply(m, b, negativePower(k));
    x += 28 * k;
    if (x > 0) multiply(m, b, smallPower(x));
  }
  return Scan::finite;
}

double assembleDouble(std::uint64_t m, int b) {
  std::uint64_t bits;
  if (b >= -1021) {
    std::uint64_t f = m >> 11;
    if (m & (1ULL << 10)) {
      if (++f >> 53) {
        f >>= 1;
        ++b;
      }
    }
    if (b > 1024) return std::numeric_limits<double>::infinity();
    // m / 2^64 lies in [0.5, 1) but a double's mantissa in [1, 2), so the biased exponent is b - 1
    // + 1023. Bit 52 is implied and masked off. For 1.0, b is 1 and the field holds 1023.
    bits = (static_cast<std::uint64_t>(b + 1022) << 52) | (f & ((1ULL << 52) - 1));
  } else if (b > -1075) {
    // Subnormal: f * 2^-1074; a carry into bit 52 makes the smallest normal.
    const int shift = -1010 - b;  // 12 .. 64
    // Shifting a 64-bit value by 64 is undefined, so that case is spelled out: all of m is then
    // remainder and only rounding can yield a bit.
    const std::uint64_t f = shift >= 64 ? 0 : m >> shift;
    const std::uint64_t rest = shift >= 64 ? m : m & ((1ULL << shift) - 1);
    const std::uint64_t half = 1ULL << (shift - 1);
    bits = f + ((rest > half || (rest == half && (f & 1))) ? 1 : 0);
  } else {
    bits = 0;
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

static_assert(std::numeric_limits<long double>::digits == 64, "x87 extended long double expected");

long double assembleLongDouble(std::uint64_t m, int b) {
  if (b >= 16385) return std::numeric_limits<long double>::infinity();
  std::uint16_t exponent = 0;
  if (b >= -16381) {
    // The bias is 16383 and b is one above the true exponent. This format stores the top mantissa
    // bit explicitly, so m goes in whole.
    exponent = static_cast<std::uint16_t>(b + 16382);
  } else if (b >= -16446) {
    m >>= (-16381 - b);
  } else {
    return 0.0L;
  }
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &m, 8);
  std::memcpy(bytes + 8, &exponent, 2);
  long double v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

}  // namespace

char* ecvt_r(double value, int ndigit, int* decpt, int* sign, char* buf, std::size_t len) {
  const std::uint64_t bits = bitsOf(value);
  *sign = static_cast<int>(bits >> 63);
  *decpt = 0;
  if (len < 2) return nullptr;
  const unsigned biased = static_cast<unsigned>((bits >> 52) & 0x7FF);
  const std::uint64_t mantissa = bits & ((1ULL << 52) - 1);
  if (biased == 0x7FF) {
    if (len < 5) return nullptr;
    const char* text = mantissa != 0 ? ((mantissa >> 51) & 1 ? "QNaN" : "SNaN") : (len > 8 ? "Infinity" : "Inf");
    std::strcpy(buf, text);
    return buf;
  }
  if (biased == 0 && mantissa == 0) {
    buf[0] = '0';
    buf[1] = '\0';
    return buf;
  }
  // F carries the leading 15 to 17 decimal digits of the value: F * 10^exp10
  // before the digits are counted into the exponent.
  std::uint64_t f;
  int exp10;
  if (biased == 0) {
    f = static_cast<std::uint64_t>(static_cast<double>(mantissa) * 4.940656458412465);
    exp10 = -324;
  } else {
    // c is the power of two when the mantissa is taken as an integer. d is c * log10(2) cut
    // towards zero, which leaves a factor 2^c / 10^d between 0.1 and 10.
    const int c = static_cast<int>(biased) - 1075;
    const int d = static_cast<int>(0.3010299956639812 * c);
    // 10^-d is split into 5^-d and 2^-d because 10^323 would overflow a double while 5^323 does
    // not. For 1.0, c = -52 and d = -15, so F = 2^52 * 5^15 * 2^-37 = 10^15.
    const double factor = std::pow(5.0, -d) * std::exp2(c - d);
    f = static_cast<std::uint64_t>(static_cast<double>(mantissa | (1ULL << 52)) * factor);
    exp10 = d;
  }
  char digits[24];
  char* const end = digits + sizeof digits;
  char* first = end;
  do {
    *--first = static_cast<char>('0' + f % 10);
    f /= 10;
    // Each digit moves the point one place, from F * 10^exp10 to 0.F * 10^decpt: 10^15 has 16
    // digits, so -15 becomes 1.
    ++exp10;
  } while (f != 0);
  *decpt = exp10;
  std::size_t count = static_cast<std::size_t>(end - first);
  if (ndigit < 0) ndigit = 0;
  if (static_cast<std::size_t>(ndigit) < count) count = static_cast<std::size_t>(ndigit);
  if (len - 1 < count) count = len - 1;
  std::memcpy(buf, first, count);
  buf[count] = '\0';
  return buf;
}

char* dtoa(double value, int ndigit, char* buf, std::size_t len) {
  if (ndigit < 2 || len < 3) return nullptr;
  char digits[32];
  int decpt = 0;
  int sign = 0;
  if (ecvt_r(value, ndigit, &decpt, &sign, digits, sizeof digits) == nullptr) return nullptr;
  const std::size_t prefix = sign ? 1 : 0;
  BoundedWriter out(buf, len);
  if (sign) out.put('-');

  if (digits[0] < '0' || digits[0] > '9') {  // NaN or infinity
    out.put(digits);
    return out.finish();
  }
  // Handled before decpt == 0, which zero shares and which would print ndigit zeros. -0.0 compares
  // equal too and has its '-' out already.
  if (value == 0.0) {
    if (len < prefix + 4) return nullptr;
    out.put("0.0");
    return out.finish();
  }
  // Digits past those the generator delivered read as zeros.
  const std::size_t have = std::strlen(digits);
  const std::size_t nd = static_cast<std::size_t>(ndigit);
  auto digit = [&](std::size_t i) { return i < have ? digits[i] : '0'; };

  // Fixed notation needs the integer digits, the point and one more digit.
  if (decpt >= 1 && static_cast<std::size_t>(decpt) < nd && prefix + decpt + 3 <= len) {
    for (std::size_t i = 0; i < nd; ++i) {
      if (i == static_cast<std::size_t>(decpt)) out.put('.');
      out.put(digit(i));
    }
    return out.finish();
  }
  if (decpt == 0) {
    if (len < prefix + 4) return nullptr;
    out.put("0.");
    for (std::size_t i = 0; i < nd; ++i) out.put(digit(i));
    return out.finish();
  }
  // Exponent forms; the mark goes after all digits or, when the buffer is
  // short, over the last digits that would not leave room for the exponent
  // and the zero byte.
  const bool small = decpt < 0;
  // The small form reads 0.D... and takes decpt as it is; the other reads D.D..., one place
  // further on, hence decpt - 1.
  const unsigned exponent = small ? static_cast<unsigned>(-decpt) : static_cast<unsigned>(decpt - 1);
  const std::size_t k = decimalLength(exponent);
  // Keeps the unsigned subtraction below from wrapping.
  if (len < k + 3) return nullptr;
  std::size_t mark = prefix + nd + 1;
  // The 3 covers the e, the sign and the zero byte. With len 10 and exponent 13, k is 2 and the
  // mark falls at 5: 1.500e+13 and its zero byte fill the buffer exactly.
  if (len - 3 - k < mark) mark = len - 3 - k;
  if (mark < prefix + 3) return nullptr;  // not even one digit after the point
  if (small) {
    out.put("0.");
    for (std::size_t i = 0; out.pos() < mark; ++i) out.put(digit(i));
  } else {
    out.put(digit(0));
    out.put('.');
    for (std::size_t i = 1; out.pos() < mark; ++i) out.put(digit(i));
  }
  out.put('e');
  out.put(small ? '-' : '+');
  char exp[12];
  char* e = exp + sizeof exp;
  *--e = '\0';
  unsigned v = exponent;
  do {
    *--e = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.put(e);
  return out.finish();
}

// The sign is applied last because assembleDouble builds a positive value. m and b are set only
// for a finite result, so the other cases must not use them.
double strtod(const char* text) {
  bool negative;
  std::uint64_t m;
  int b;
  double v;
  switch (scan(text, negative, m, b)) {
    case Scan::zero:
      return 0.0;
    case Scan::infinity:
      v = std::numeric_limits<double>::infinity();
      break;
    default:
      v = assembleDouble(m, b);
      break;
  }
  return negative ? -v : v;
}

// Rounds twice, first to double and then to float.
float strtof(const char* text) { return static_cast<float>(mion::strtod(text)); }

long double strtold(const char* text) {
  bool negative;
  std::uint64_t m;
  int b;
  long double v;
  switch (scan(text, negative, m, b)) {
    case Scan::zero:
      return 0.0L;
    case Scan::infinity:
      v = std::numeric_limits<long double>::infinity();
      break;
    default:
      v = assembleLongDouble(m, b);
      break;
  }
  return negative ? -v : v;
}

}  // namespace mion
