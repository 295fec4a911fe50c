/*
 * Formats printf-style text into a caller's buffer in a chosen output encoding.
 * sp77_vsprintfCommon walks the format string: literal runs go through the encoding's ASCII
 * writer, and each "%" hands over to formatOne, which parses the directive and picks a conversion
 * routine by its letter. Numbers are first built as ASCII digits, texts are taken in their own
 * encoding, and both reach the buffer through sp77_PutPadded, which pads and converts. One output
 * cursor and one argument list are shared along the whole path, so arguments must be passed in the
 * order the directives read them. A routine returning false ends the run with -1.
 */
#include "Interfaces/Foundation/Encoding/LegacyPrintf.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "Interfaces/Foundation/Encoding/LegacyConvert.hpp"

namespace support {
namespace legacy {

namespace {

// The write cursor. pos and room move together, and room excludes the space reserved for the
// terminator, so filling it completely still leaves the terminator a place.
struct Output {
  void* pos;
  std::size_t room;
  const unsigned char* begin;

  std::size_t written() const noexcept {
    // Counts bytes, not characters: three UCS-2 characters give 6.
    return static_cast<std::size_t>(static_cast<const unsigned char*>(pos) - begin);
  }
};

// Arguments are read through a pointer so that every routine advances one list.
struct Args {
  // va_list may be an array type, which decays to a pointer when passed as a parameter; inside a
  // struct it can be handed on by reference in the same way everywhere.
  va_list list;
};

using ConvRoutine = bool (*)(Output& out, t_sp77printfFormat& format, Args& args);

// Pads and converts one text: fill before it (after it when left-justified),
// the fill character "0" with the zero-fill flag. Malformed text writes
// nothing and is not a failure; a text that cannot be converted whole is.
bool sp77_PutPadded(Output& out, const t_sp77printfFormat& format, const void* text, const tsp77encoding* textEncoding,
                    std::size_t limit, bool limitInBytes) noexcept {
  std::size_t chars = 0;
  std::size_t bytes = 0;
  bool terminated = false;
  bool corrupted = false;
  bool exhausted = false;
  if (textEncoding->stringInfo(text, limit, limitInBytes, &chars, &bytes, &terminated, &corrupted, &exhausted)) {
    return true;
  }
  // Width is measured in characters unless the byte flag is set. A UTF-8 text of 2 characters in 4
  // bytes with width 5 gets 3 fill characters normally and 1 with the flag.
  const std::size_t length = format.byteCount ? bytes : chars;
  const std::size_t width = format.width > 0 ? static_cast<std::size_t>(format.width) : 0;
  const std::size_t fill = width > length ? width - length : 0;
  const char fillChar = format.zeroFill ? '0' : ' ';
  const tsp77encoding* enc = format.outEncoding;
  // The fill is clipped to the room without an error; if it uses up the room, converting a
  // non-empty text after it is what fails.
  if (!format.leftJustify && fill != 0) enc->fillString(&out.pos, &out.room, fill, fillChar);
  if (bytes != 0) {
    std::size_t written = 0;
    std::size_t consumed = 0;
    const tsp78ConversionResult r =
        sp78convertString(enc, out.pos, out.room, &written, false, textEncoding, text, bytes, &consumed);
    // The cursor is moved before the result is checked, so that after a failure the terminator
    // lands behind the part that was converted.
    out.pos = static_cast<unsigned char*>(out.pos) + written;
    out.room -= written;
    if (r != sp78_Ok) return false;
  }
  if (format.leftJustify && fill != 0) enc->fillString(&out.pos, &out.room, fill, fillChar);
  return true;
}

bool putAsciiPadded(Output& out, const t_sp77printfFormat& format, const char* text, std::size_t length) noexcept {
  return sp77_PutPadded(out, format, text, sp77encodingAscii, length, true);
}

// Sign or prefix, then the digits: with zero-fill and right justification the
// prefix is written first and the digits are padded with "0" to the rest of
// the width; otherwise prefix and digits are padded as one text.
bool putNumber(Output& out, t_sp77printfFormat format, const char* prefix, std::size_t prefixLength, const char* digits,
               std::size_t digitsLength) noexcept {
  // The prefix has to come before the zeros. For -42 with "%05d" the "-" is written alone, the
  // width drops from 5 to 4, and the digits become "0042", giving "-0042".
  if (format.zeroFill && !format.leftJustify && prefixLength != 0) {
    if (format.outEncoding->asciiCopy(&out.pos, &out.room, prefix, prefixLength)) return false;
    format.width = format.width > static_cast<std::int32_t>(prefixLength)
                       ? format.width - static_cast<std::int32_t>(prefixLength)
                       : 0;
    return putAsciiPadded(out, format, digits, digitsLength);
  }
  // A left-justified number is filled on its right, where zeros would change its value, so the
  // fill goes back to blanks.
  if (!format.zeroFill || format.leftJustify) format.zeroFill = false;
  char text[300];
  // The callers pass at most 260 digits and a prefix of at most 2 characters, which fits; the test
  // guards the two copies below if those sizes change.
  if (prefixLength + digitsLength > sizeof text) return false;
  std::memcpy(text, prefix, prefixLength);
  std::memcpy(text + prefixLength, digits, digitsLength);
  return putAsciiPadded(out, format, text, prefixLength + digitsLength);
}

// Digits of v in the base, at least `minimum` of them (0 has none).
std::size_t unsignedDigits(std::uint64_t v, unsigned base, bool upper, std::int32_t minimum, char* out,
                           std::size_t capacity) noexcept {
  const char* digitChars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits come out lowest first and are reversed at the end. 64 places would hold a 64-bit value
  // even in base 2.
  char reversed[64];
  std::size_t n = 0;
  while (v != 0) {
    reversed[n++] = digitChars[v % base];
    v /= base;
  }
  // For 42 with a minimum of 5, n is 2 and 3 zeros are put in front: "00042".
  std::size_t zeros = minimum > 0 && static_cast<std::size_t>(minimum) > n ? static_cast<std::size_t>(minimum) - n : 0;
  // An oversized precision is cut to the buffer; only the zeros shrink, the significant digits
  // stay. This relies on capacity being at least n.
  if (zeros + n > capacity) zeros = capacity - n;
  std::size_t k = 0;
  for (; k < zeros; ++k) out[k] = '0';
  while (n != 0) out[k++] = reversed[--n];
  return k;
}

std::int32_t minimumDigits(const t_sp77printfFormat& format) noexcept {
  // Without a precision a zero prints as "0"; an explicit precision of 0 makes it print no digits
  // at all.
  return format.precision == sp77NoPrecision ? 1 : format.precision;
}

// Stands in the tables for every letter without a conversion, and makes the whole format call
// return -1.
bool sp77_invalidChar(Output&, t_sp77printfFormat&, Args&) noexcept { return false; }

bool sp77_signedConv(Output& out, t_sp77printfFormat& format, Args& args) noexcept {
  // "L", "l" and "q" all read 64 bits, so "%ld" needs a long long argument even where long is 32
  // bits. "h" reads a plain int and does not narrow it.
  const bool wide = format.lengthModifier == 'L' || format.lengthModifier == 'l' || format.lengthModifier == 'q';
  const long long v = wide ? va_arg(args.list, long long) : va_arg(args.list, int);
  // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude has no
  // signed representation.
  const std::uint64_t magnitude =
      v < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const char* sign = v < 0 ? "-" : format.plus ? "+" : format.blank ? " " : "";
  char digits[260];
  const std::size_t n = unsignedDigits(magnitude, 10, false, minimumDigits(format), digits, sizeof digits);
  return putNumber(out, format, sign, std::strlen(sign), digits, n);
}

bool unsignedValue(Output& out, t_sp77printfFormat& format, std::uint64_t v) noexcept {
  const int conv = format.conversion;
  const unsigned base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X' || conv == 'p' || conv == 'P') ? 16 : 10;
  const bool upper = conv == 'X' || conv == 'P';
  char digits[260];
  char* d = digits + 1;  // room for the octal "0"
  std::size_t n = unsignedDigits(v, base, upper, minimumDigits(format), d, sizeof digits - 1);
  const char* prefix = "";
  if (format.alternate) {
    if (base == 16) {
      // The prefix is added for a zero value too.
      prefix = "0x";  // also for "X": the prefix keeps its lower-case x
    } else if (base == 8 && (n == 0 || d[0] != '0')) {
      *--d = '0';
      // The extra "0" is added only if the digits do not already start with one: 8 becomes "010",
      // while a 0 printed as "0" stays as it is. With precision 0 the empty digits become "0".
      ++n;
    }
  }
  return putNumber(out, format, prefix, std::strlen(prefix), d, n);
}

bool sp77_unsignedConv(Output& out, t_sp77printfFormat& format, Args& args) noexcept {
  const bool wide = format.lengthModifier == 'L' || format.lengthModifier == 'l' || format.lengthModifier == 'q';
  const std::uint64_t v = wide ? va_arg(args.list, unsigned long long) : va_arg(args.list, unsigned int);
  return unsignedValue(out, format, v);
}

bool sp77_pConv(Output& out, t_sp77printfFormat& format, Args& args) noexcept {
  const void* p = va_arg(args.list, void*);
  // The pointer is always printed at full size; a length modifier has no influence. "0x" appears
  // only with the "#" flag.
  return unsignedValue(out, format, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)));
}

bool sp77_cConv(Output& out, t_sp77printfFormat& format, Args& args) noexcept {
  // A char argument arrives promoted to int. With the ASCII default a zero character counts as an
  // empty text, so just the fill is written.
  const char c = static_cast<char>(va_arg(args.list, int));
  return sp77_PutPadded(out, format, &c, format.argEncoding, 1, true);
}

bool sp77_stringConv(Output& out, t_sp77printfFormat& format, Args& args) noexcept {
  const void* text = va_arg(args.list, const void*);
  // The replacement text is ASCII whatever the argument's encoding, and the precision does not
  // shorten it.
  if (text == nullptr) return putAsciiPadded(out, format, "(null)", 6);
  // The precision is an upper limit, so a text with a precision need not be terminated if it is at
  // least that long. Without one the terminator is required.
  const bool limited = format.precision != sp77NoPrecision;
  return sp77_PutPadded(out, format, text, format.argEncoding,
                        limited ? static_cast<std::size_t>(format.precision) : sp77UntilTerminator, format.byteCount);
}

// |v| scaled by 10^precision, rounded half up, as decimal digits with the
// point put back; false when the text would exceed 250 characters.
bool fixedDigits(double magnitude, std::int32_t precision, bool alternate, char* out, std::size_t& length) noexcept {
  // Powers of ten up to 1e22 are exact as doubles, so the scale adds no error of its own up to
  // precision 22; beyond that std::pow is used.
  static constexpr double exact[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (precision > 250) return false;
  const double scale = precision <= 22 ? exact[precision] : std::pow(10.0, precision);
  // Adding 0.5 before floor rounds halves up: 2.5 with precision 0 becomes 3, not the even 2.
  const double rounded = std::floor(magnitude * scale + 0.5);
  if (!std::isfinite(rounded)) return false;
  char digits[400];
  // The rounded value is a whole number, so it is printed without decimals. A finite double has at
  // most 309 integer digits, which fit into 400.
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, rounded, std::chars_format::fixed, 0);
  if (r.ec != std::errc()) return false;
  const auto n = static_cast<std::size_t>(r.ptr - digits);
  const auto p = static_cast<std::size_t>(precision);
  // Leading zeros so that the integer part has at least one digit.
  const std::size_t zeros = n > p ? 0 : p + 1 - n;
  // For 0.05 with precision 2 the digits are "5", so n is 1 and zeros is 2. The text "005" gets
  // its point at index 3 - 2 = 1 and becomes "0.05".
  const std::size_t total = zeros + n;
  const bool point = p > 0 || alternate;
  length = total + (point ? 1 : 0);
  if (length > 250) return false;
  char* o = out;
  for (std::size_t i = 0; i < total; ++i) {
    if (i == total - p && point) *o++ = '.';
    *o++ = i < zeros ? '0' : digits[i - zeros];
  }
  // Without decimals the point would belong at index total, which the loop never reaches, so the
  // "#" flag's point is appended here.
  if (p == 0 && point) *o++ = '.';
  return true;
}

bool sp77_doubleConv(Output& out, t_sp77printfFormat& format, Args& args) noexcept {
  const double v = va_arg(args.list, double);
  // Special values print as fixed four-character texts; they ignore the precision but are padded
  // to the width like any other text.
  switch (std::fpclassify(v)) {
    case FP_NAN:
      return putAsciiPadded(out, format, "NaNQ", 4);
    case FP_INFINITE:
      return putAsciiPadded(out, format, v < 0 ? "-Inf" : "+Inf", 4);
    case FP_SUBNORMAL:
      return putAsciiPadded(out, format, "+Den", 4);
    case FP_ZERO:
    case FP_NORMAL:
      break;
    default:
      return putAsciiPadded(out, format, "NaN?", 4);
  }
  // Negative zero is not less than zero, so it prints without "-". The sign is taken before
  // rounding, so a tiny negative value can print as "-0.000000".
  const char* sign = v < 0 ? "-" : format.plus ? "+" : format.blank ? " " : "";
  char digits[260];
  std::size_t n = 0;
  // A number too long for the buffer writes nothing, not even the fill, yet the directive succeeds
  // and formatting goes on.
  if (!fixedDigits(std::fabs(v), format.precision, format.alternate, digits, n)) return true;
  return putNumber(out, format, sign, std::strlen(sign), digits, n);
}

// clang-format off
const ConvRoutine sp77_convLower[26] = {
  sp77_invalidChar /* a */, sp77_invalidChar /* b */, sp77_cConv /* c */, sp77_signedConv /* d */,
  sp77_invalidChar /* e */, sp77_doubleConv /* f */, sp77_invalidChar /* g */, sp77_invalidChar /* h */,
  sp77_signedConv /* i */, sp77_invalidChar /* j */, sp77_invalidChar /* k */, sp77_invalidChar /* l */,
  sp77_invalidChar /* m */, sp77_invalidChar /* n */, sp77_unsignedConv /* o */, sp77_pConv /* p */,
  sp77_invalidChar /* q */, sp77_invalidChar /* r */, sp77_stringConv /* s */, sp77_invalidChar /* t */,
  sp77_unsignedConv /* u */, sp77_invalidChar /* v */, sp77_invalidChar /* w */, sp77_unsignedConv /* x */,
  sp77_invalidChar /* y */, sp77_invalidChar /* z */};
// "S" shares its routine with "s"; the difference is the default argument encoding chosen in
// formatOne. "X" and "P" select upper-case digits.
const ConvRoutine sp77_convUpper[26] = {
  sp77_invalidChar /* A */, sp77_invalidChar /* B */, sp77_invalidChar /* C */, sp77_invalidChar /* D */,
  sp77_invalidChar /* E */, sp77_doubleConv /* F */, sp77_invalidChar /* G */, sp77_invalidChar /* H */,
  sp77_invalidChar /* I */, sp77_invalidChar /* J */, sp77_invalidChar /* K */, sp77_invalidChar /* L */,
  sp77_invalidChar /* M */, sp77_invalidChar /* N */, sp77_invalidChar /* O */, sp77_pConv /* P */,
  sp77_invalidChar /* Q */, sp77_invalidChar /* R */, sp77_stringConv /* S */, sp77_invalidChar /* T */,
  sp77_invalidChar /* U */, sp77_invalidChar /* V */, sp77_invalidChar /* W */, sp77_unsignedConv /* X */,
  sp77_invalidChar /* Y */, sp77_invalidChar /* Z */};
// clang-format on

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::int32_t readNumber(const char*& f) noexcept {
  std::int64_t n = 0;
  while (isDigit(*f)) {
    // Once n reaches the limit further digits are skipped but still consumed, so n stays far
    // inside 64 bits and the result is clamped to 0x7FFFFFFF.
    if (n < 0x7FFFFFFF) n = n * 10 + (*f - '0');
    ++f;
  }
  return static_cast<std::int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
}

// One conversion directive after the "%"; false on failure.
bool formatOne(Output& out, const char*& f, Args& args, const tsp77encoding* outEncoding) noexcept {
  t_sp77printfFormat format{};
  format.precision = sp77NoPrecision;
  format.outEncoding = outEncoding;
  const tsp77encoding* chosen = nullptr;
  bool starWidth = false;
  // Flags may come in any order and repeat. "0" is taken as a flag here, so in "%010d" the first
  // zero asks for zero-fill and the width read afterwards is 10.
  for (bool flags = true; flags;) {
    switch (*f) {
      case ' ':
        format.blank = true;
        break;
      case '#':
        format.alternate = true;
        break;
      case '\'':
        format.byteCount = true;
        break;
      case '+':
        format.plus = true;
        break;
      case '-':
        format.leftJustify = true;
        break;
      case '0':
        format.zeroFill = true;
        break;
      case '=': {
        // The encoding number is an int argument read before width, precision and value. An
        // unknown number is consumed too, but leaves the previous choice in place.
        const tsp77encoding* e = get_legacy_encoding(va_arg(args.list, int));
        if (e != nullptr) chosen = e;
        break;
      }
      case '*': {
        const int w = va_arg(args.list, int);
        if (w < 0) format.leftJustify = true;
        // A negative width means left-justified with its absolute value. The smallest int cannot
        // be negated, so it becomes the largest width instead.
        format.width = w < 0 ? (w == INT32_MIN ? 0x7FFFFFFF : -w) : w;
        starWidth = true;
        // A "*" ends the flags but still has to be skipped, so it breaks to the increment below;
        // the default case uses continue to leave its character unread.
        flags = false;
        break;
      }
      default:
        flags = false;
        continue;
    }
    ++f;
  }
  if (!starWidth) format.width = readNumber(f);
  if (*f == '.') {
    ++f;
    if (*f == '*') {
      const int p = va_arg(args.list, int);
      // A negative precision argument counts as none given, while a "." without digits after it
      // means 0.
      format.precision = p < 0 ? sp77NoPrecision : p;
      ++f;
    } else {
      format.precision = readNumber(f);
    }
  }
  if (*f == 'L' || *f == 'h' || *f == 'l' || *f == 'q') format.lengthModifier = *f++;
  if (format.lengthModifier == 'l' && *f == 'l') ++f;  // "ll" as in C: 64 bits
  const char conv = *f;
  // The format ended inside the directive. f stays on the terminating zero so that nothing reads
  // past it.
  if (conv == '\0') return false;
  ++f;
  format.conversion = conv;
  format.argEncoding = chosen != nullptr ? chosen : conv == 'S' ? sp77encodingUCS2Swapped : sp77encodingAscii;

  const bool floating = conv == 'e' || conv == 'f' || conv == 'g' || conv == 'E' || conv == 'F' || conv == 'G';
  if (floating) {
    if (format.precision == sp77NoPrecision) format.precision = 6;
  } else if (format.byteCount && format.argEncoding->fixedCharSize > 1) {
    // For fixed-size wide encodings byte limits are turned into characters once, here: a width of
    // 10 bytes for a UCS-2 text becomes 5 characters. Clearing the flag makes sp77_PutPadded count
    // characters from then on.
    const std::int32_t unit = format.argEncoding->fixedCharSize;
    format.width /= unit;
    if (format.precision != sp77NoPrecision) format.precision /= unit;
    format.byteCount = false;
  }

  if (conv == '%') return !outEncoding->asciiCopy(&out.pos, &out.room, "%", 1);
  if (conv == 'n') {
    // Stores the bytes written so far and prints nothing. The pointer type must match the
    // modifier: int without one, long long with "l" or "q"; the other modifiers fail.
    if (format.lengthModifier == 0) {
      *va_arg(args.list, int*) = static_cast<int>(out.written());
    } else if (format.lengthModifier == 'l' || format.lengthModifier == 'q') {
      *va_arg(args.list, long long*) = static_cast<long long>(out.written());
    } else {
      return false;
    }
    return true;
  }
  // Both tables are indexed by distance from the first letter; anything that is not a letter falls
  // through to failure.
  if (conv >= 'a' && conv <= 'z') return sp77_convLower[conv - 'a'](out, format, args);
  if (conv >= 'A' && conv <= 'Z') return sp77_convUpper[conv - 'A'](out, format, args);
  return false;
}

}  // namespace

int sp77_vsprintfCommon(const tsp77encoding* outEncoding, void* buffer, std::size_t bufferSize, const char* format,
                        va_list args) noexcept {
  // A size of 0 returns 0 before the other arguments are looked at, so even null pointers are
  // accepted then.
  if (bufferSize == 0) return 0;
  if (!sp77isValidEncoding(outEncoding) || buffer == nullptr || format == nullptr) return -1;
  const auto terminator = static_cast<std::size_t>(outEncoding->terminatorSize);
  if (bufferSize < terminator) return -1;  // not even the terminator fits: nothing is written

  // Reserving the terminator up front means that it fits wherever the cursor stops. An 8-byte
  // UCS-2 buffer has room for 3 characters.
  Output out{buffer, bufferSize - terminator, static_cast<const unsigned char*>(buffer)};
  Args a;
  // Reading from a copy leaves the caller's list where it was; the copy needs its own va_end.
  va_copy(a.list, args);
  bool ok = true;
  const char* f = format;
  // A full buffer ends the loop without an error: directives after that point are not parsed and
  // their arguments, including those of "%n", are not touched.
  while (*f != '\0' && out.room > 0) {
    if (*f != '%') {
      const char* stop = std::strchr(f, '%');
      const std::size_t n = stop != nullptr ? static_cast<std::size_t>(stop - f) : std::strlen(f);
      if (outEncoding->asciiCopy(&out.pos, &out.room, f, n)) {
        ok = false;
        break;
      }
      // Skips the whole run even if the writer cut it short.
      f += n;
      continue;
    }
    ++f;
    if (!formatOne(out, f, a, outEncoding)) {
      ok = false;
      break;
    }
  }
  va_end(a.list);
  const std::size_t written = out.written();
  // Done after failures as well, so the buffer holds a terminated text even when -1 is returned.
  // The terminator is not part of the returned byte count.
  sp77charMove(out.pos, terminator, outEncoding->charTable->terminator);
  return ok ? static_cast<int>(written) : -1;
}

int sp77vsprintfUnicode(const tsp77encoding* outEncoding, void* buffer, std::size_t bufferSize, const char* format,
                        va_list args) noexcept {
  return sp77_vsprintfCommon(outEncoding, buffer, bufferSize, format, args);
}

int sp77sprintfUnicode(const tsp77encoding* outEncoding, void* buffer, std::size_t bufferSize, const char* format,
                       ...) noexcept {
  va_list args;
  va_start(args, format);
  const int n = sp77_vsprintfCommon(outEncoding, buffer, bufferSize, format, args);
  va_end(args);
  return n;
}

int sp77vsprintf(char* buffer, std::size_t bufferSize, const char* format, va_list args) noexcept {
  return sp77_vsprintfCommon(sp77encodingAscii, buffer, bufferSize, format, args);
}

int sp77sprintf(char* buffer, std::size_t bufferSize, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const int n = sp77_vsprintfCommon(sp77encodingAscii, buffer, bufferSize, format, args);
  va_end(args);
  return n;
}

}  // namespace legacy
}  // namespace support
