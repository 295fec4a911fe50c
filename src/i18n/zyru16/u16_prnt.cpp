/*
 * Formats a UTF-16 format string and its arguments into a stream or a 16-bit buffer. The
 * printf-style entries reduce to vvfprintfU16, which checks the arguments; Format then copies
 * plain text and takes each conversion through parse, toString and output, in that order. Parse
 * and toString draw from one shared argument list, so values must be fetched in format order. The
 * count in OutputStream limits a bounded buffer, supplies the value for %n and becomes the result.
 * The text of a conversion lives on the heap until its destructor runs.
 */
#include "i18n/zyru16/u16_prnt.hpp"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "i18n/zyru16/u16_aux.hpp"
#include "i18n/zyru16/u16_outparts.hpp"
#include "i18n/zyru16/u16_outstr.hpp"
#include "i18n/zyru16/u16_str.hpp"

namespace {

// The largest size_t marks a buffer without a limit. Room also returns it, so a comparison of a
// count with the room works the same for streams and unbounded buffers.
constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

// The values are compared for equality, not tested as bits, so a modifier holds one of them at a
// time.
enum Length {
  kNone = 0,
  kChar = 2,
  kShort = 4,
  kLong = 8,
  kLongLong = 16,
  kIntMax = 32,
  kSize = 64,
  kPtrDiff = 128,
  kLongDouble = 256
};

}  // namespace

void OutputFlagsCtor(OutputFlags* flags) { *flags = OutputFlags{0, 0, 0, 0, 0}; }
void OutputFlagsXtor(OutputFlags*) {}
void OutputFlags_switchOnLeftJustifiedFlag(OutputFlags* flags) { flags->leftJustified = 1; }
void OutputFlags_switchOnSignConversionFlag(OutputFlags* flags) { flags->signConversion = 1; }
void OutputFlags_switchOnSpaceFlag(OutputFlags* flags) { flags->space = 1; }
void OutputFlags_switchOnAlternativeFormFlag(OutputFlags* flags) { flags->alternativeForm = 1; }
void OutputFlags_switchOnZeroFlag(OutputFlags* flags) { flags->zero = 1; }
int OutputFlags_isLeftJustifiedFlag(const OutputFlags* flags) { return flags->leftJustified; }
int OutputFlags_isSignConversionFlag(const OutputFlags* flags) { return flags->signConversion; }
int OutputFlags_isSpaceFlag(const OutputFlags* flags) { return flags->space; }
int OutputFlags_isAlternativeFormFlag(const OutputFlags* flags) { return flags->alternativeForm; }
int OutputFlags_isZeroFlag(const OutputFlags* flags) { return flags->zero; }

// Takes flag characters until another unit, the terminator included, and returns how many it took.
// For "-08d" it returns 2, as the 8 belongs to the width.
int OutputFlags_parse(OutputFlags* flags, const ZYR_UTF16* text) {
  int count = 0;
  for (;; ++count) {
    ZYR_UTF16 const unit = text[count];
    int* flag = unit == '-'   ? &flags->leftJustified
                : unit == '+' ? &flags->signConversion
                : unit == ' ' ? &flags->space
                : unit == '#' ? &flags->alternativeForm
                : unit == '0' ? &flags->zero
                              : nullptr;
    if (flag == nullptr) break;
    // Index 5 is the sixth flag character. This test comes before the one for repeats, so a sixth
    // flag fails even when it repeats an earlier one.
    if (count == 5) return -1;
    // A repeat is left unread: for "++d" the result is 1, and the second '+' then reaches the
    // conversion character check, which rejects it. A repeated '-' is counted and changes nothing.
    if (*flag != 0 && flag != &flags->leftJustified) break;
    *flag = 1;
  }
  return count;
}

void FieldWidthCtor(FieldWidth* width) { *width = FieldWidth{-1, 0, -1, -1}; }
void FieldWidthXtor(FieldWidth*) {}
int FieldWidth_isDefined(const FieldWidth* width) { return width->width != -1 ? 1 : 0; }
int FieldWidth_getValue(const FieldWidth* width) { return width->width; }
int FieldWidth_isStatic(const FieldWidth* width) { return width->isStatic; }
void FieldWidth_setArgumentPosition(FieldWidth* width, int position) { width->argumentPosition = position; }
void FieldWidth_setArgumentValue(FieldWidth* width, int value) { width->argumentValue = value; }

namespace {

// Reads leading digits and returns their number. Without a digit it stores 0 and returns 0, which
// is how a bare point comes to mean precision 0.
int Decimal(const ZYR_UTF16* text, int* value) {
  int n = 0;
  for (*value = 0; text[n] >= '0' && text[n] <= '9'; ++n) *value = *value * 10 + (text[n] - '0');
  return n;
}

}  // namespace

int FieldWidth_parse(FieldWidth* width, const ZYR_UTF16* text, va_list* arguments) {
  if (text[0] == '*') {
    width->width = va_arg(*arguments, int);
    return 1;
  }
  // A leading 0 is a flag and is taken by OutputFlags_parse before this runs. Returning 0 here
  // leaves the width at -1, not given.
  if (text[0] < '1' || text[0] > '9') return 0;
  return Decimal(text, &width->width);
}

void OutputPrecisionCtor(OutputPrecision* precision) { precision->precision = -1; }
void OutputPrecisionXtor(OutputPrecision*) {}
int OutputPrecision_getValue(const OutputPrecision* precision) { return precision->precision; }

int OutputPrecision_parse(OutputPrecision* precision, const ZYR_UTF16* text, va_list* arguments) {
  if (text[0] != '.') return 0;
  if (text[1] == '*') {
    precision->precision = va_arg(*arguments, int);
    // Every negative argument becomes -1, the one value the later steps test for a precision that
    // was not given.
    if (precision->precision < 0) precision->precision = -1;
    return 2;
  }
  // The 1 counts the point: ".25f" stores 25 and returns 3, ".d" stores 0 and returns 1.
  return 1 + Decimal(text + 1, &precision->precision);
}

void LengthModifierCtor(LengthModifier* modifier) { modifier->kind = kNone; }
void LengthModifierXtor(LengthModifier*) {}

int LengthModifier_parse(LengthModifier* modifier, const ZYR_UTF16* text) {
  // The doubled letters must be tested before the single ones. Otherwise "lld" would be taken as
  // l, and the second l would be rejected as a conversion character. The second unit is read only
  // when the first has matched, so the read does not pass the terminator.
  if (text[0] == 'h' && text[1] == 'h') return modifier->kind = kChar, 2;
  if (text[0] == 'l' && text[1] == 'l') return modifier->kind = kLongLong, 2;
  switch (text[0]) {
    case 'h':
      return modifier->kind = kShort, 1;
    case 'l':
      return modifier->kind = kLong, 1;
    case 'j':
      return modifier->kind = kIntMax, 1;
    case 'z':
      return modifier->kind = kSize, 1;
    case 't':
      return modifier->kind = kPtrDiff, 1;
    case 'L':
      return modifier->kind = kLongDouble, 1;
    default:
      return 0;
  }
}

int LengthModifier_isCharValue(const LengthModifier* modifier) { return modifier->kind == kChar; }
int LengthModifier_isShortValue(const LengthModifier* modifier) { return modifier->kind == kShort; }
int LengthModifier_isLongValue(const LengthModifier* modifier) { return modifier->kind == kLong; }
int LengthModifier_isLongLongValue(const LengthModifier* modifier) { return modifier->kind == kLongLong; }
int LengthModifier_isLongLong(const LengthModifier* modifier) { return modifier->kind == kLongLong; }
int LengthModifier_isIntMaxValue(const LengthModifier* modifier) { return modifier->kind == kIntMax; }
int LengthModifier_isSizeValue(const LengthModifier* modifier) { return modifier->kind == kSize; }
int LengthModifier_isPrtDiffValue(const LengthModifier* modifier) { return modifier->kind == kPtrDiff; }
int LengthModifier_isLongDoubleValue(const LengthModifier* modifier) { return modifier->kind == kLongDouble; }
int LengthModifier_isLongLongI64Value(const LengthModifier* modifier) { return modifier->kind == 512; }

// Indexed by the remainder of a division, so a digit's position must equal its value, up to 35 for
// base 36.
const ZYR_UTF16 itoa_printf_lower_digits[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c',
                                              'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
                                              'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', 0};
const ZYR_UTF16 itoa_printf_upper_digits[] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C',
                                              'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P',
                                              'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', 0};

namespace {

// Units excludes the terminator, for which one more is allocated. On failure the text pointer is
// null, which callers and the later steps test. An earlier text is overwritten without being
// freed, so a directive may be given its text only once before its destructor runs.
bool AllocateText(OutputConversionSpec* directive, std::size_t units) {
  directive->convertedValue = static_cast<ZYR_UTF16*>(std::malloc((units + 1) * sizeof(ZYR_UTF16)));
  if (directive->convertedValue == nullptr) u16_malloc_error("vvfprintfU16", __FILE__, __LINE__);
  return directive->convertedValue != nullptr;
}

}  // namespace

// Collects the digits from the lowest up, then writes the leading zeros and the digits in reverse.
// 255 in base 16 with precision 4 gives two digits and two zeros, "00ff".
int OutputConversionSpec_itoa__(OutputConversionSpec* directive, unsigned long long value, int base, int upperCase,
                                int precision, int alternativeForm) {
  // Base 0 would divide by zero, base 1 would never bring value down to 0, and above 36 the tables
  // have no digit.
  if (base < 2 || base > 36) return -1;
  // Base 2 needs the most digits, 64 for a 64-bit value, so 72 is enough for each accepted base.
  ZYR_UTF16 digits[72];
  int n = 0;
  ZYR_UTF16 const* table = upperCase != 0 ? itoa_printf_upper_digits : itoa_printf_lower_digits;
  bool const octal = directive->symbol == 'o';
  // Zero with precision 0 has no digits, as in C. Octal with the alternative form still shows one
  // 0. In the other cases the loop runs at least once, so a plain zero gives "0".
  if (!(value == 0 && precision == 0)) {
    do {
      digits[n++] = table[value % static_cast<unsigned>(base)];
      value /= static_cast<unsigned>(base);
    } while (value != 0);
  } else if (octal && alternativeForm != 0) {
    digits[n++] = '0';
  }
  int zeros = 0;
  // With # and precision 5, the value 8 has the digits "10", so 5 - 2 - 1 = 2 zeros are added
  // here; the prefix then completes "00010".
  if (octal) {
    // The "0" prefix written later counts as a digit.
    if (alternativeForm != 0 && precision - n - 1 >= 1) zeros = precision - n - 1;
  } else if (precision - n > 0) {
    zeros = precision - n;
  }
  if (!AllocateText(directive, static_cast<std::size_t>(zeros + n))) return -1;
  // The size doubles as the write position and ends as the length without the terminator.
  directive->convertedValueSize = 0;
  for (int i = 0; i < zeros; ++i) directive->convertedValue[directive->convertedValueSize++] = '0';
  while (n > 0) directive->convertedValue[directive->convertedValueSize++] = digits[--n];
  directive->convertedValue[directive->convertedValueSize] = 0;
  return 0;
}

namespace {

// Widens each byte to one unit. The cast to unsigned char keeps a byte above 127 from being
// sign-extended into a unit such as FFxx. If allocation fails, the size stays as it was and the
// text is null.
void Ascii(OutputConversionSpec* directive, const char* bytes, std::size_t count) {
  if (!AllocateText(directive, count)) return;
  for (directive->convertedValueSize = 0; directive->convertedValueSize < count; ++directive->convertedValueSize)
    directive->convertedValue[directive->convertedValueSize] =
        static_cast<unsigned char>(bytes[directive->convertedValueSize]);
  directive->convertedValue[directive->convertedValueSize] = 0;
}

void Floating(OutputConversionSpec* directive, int length, int alternative, int precision, va_list* arguments) {
  long double value;
  // The type must match what the caller passed. A float argument arrives as double through the
  // variadic call, so only L needs another type.
  if (length == kLongDouble)
    value = va_arg(*arguments, long double);
  else
    value = va_arg(*arguments, double);
  directive->negative = value < 0;
  long double const magnitude = std::fabs(value);
  // The rebuilt format has ".*" in every case, so a precision that was not given needs a number; 6
  // is what C uses for e, f and g.
  int const p = precision < 0 ? 6 : precision;
  // The longest format, such as "%#.*Lf", takes six characters and the terminator.
  char format[8];
  int f = 0;
  format[f++] = '%';
  if (alternative) format[f++] = '#';
  format[f++] = '.';
  format[f++] = '*';
  if (length == kLongDouble) format[f++] = 'L';
  format[f++] = static_cast<char>(directive->symbol);
  format[f] = 0;
  std::size_t bufferSize = 336;
  if (directive->symbol == 'f' || directive->symbol == 'F') {
    // Style f writes out all integer digits, so the size depends on the magnitude. Each pair keeps
    // the text within 336 bytes: 1e305 has 306 digits, and with a point, 16 decimals and the
    // terminator that makes 324. Change these limits together with the size of the local array.
    bool const fits =
        (p <= 16 && magnitude <= 1e305L) || (p <= 40 && magnitude < 1e280L) || (p <= 291 && magnitude < 1e40L);
    if (!fits) bufferSize = static_cast<std::size_t>(p) + 640;
  } else if (p > 320) {
    bufferSize = static_cast<std::size_t>(p) + 16;
  }
  char local[336];
  // Most values use the stack array. Only a larger need goes to the heap, so the release at the
  // end must first compare the pointer with local.
  char* bytes = bufferSize > sizeof local ? static_cast<char*>(std::malloc(bufferSize)) : local;
  if (bytes == nullptr) {
    u16_malloc_error("vvfprintfU16", __FILE__, __LINE__);
    return;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The magnitude is held as long double, but a format without L reads a double, hence the cast in
  // the second call.
  int const n = length == kLongDouble ? std::snprintf(bytes, bufferSize, format, p, magnitude)
                                      : std::snprintf(bytes, bufferSize, format, p, static_cast<double>(magnitude));
#pragma GCC diagnostic pop
  std::size_t count = n < 0 ? 0 : static_cast<std::size_t>(n);
  // snprintf returns the length it wanted, not what it stored. A longer text has been cut, so
  // count drops to the stored characters without the terminator.
  if (count >= bufferSize) {
    if (u16_trace_level != 0) u16_traceMsg("Buffer overflow (floating point output)", __FILE__, __LINE__, 1);
    count = bufferSize - 1;
  }
  Ascii(directive, bytes, count);
  if (bytes != local) std::free(bytes);
}

}  // namespace

// Fetches the one argument the conversion needs, with the type its symbol and modifier call for,
// and stores the text without sign, prefix or fill. Parse must have run first on the same list, as
// a * width or precision comes before the value. For % nothing is fetched.
void OutputConversionSpec_toString(OutputConversionSpec* directive, const LengthModifier* modifier, int alternative,
                                   int precision, va_list* arguments) {
  int const length = modifier->kind;
  auto digits = [&](unsigned long long value, int base, bool upper) {
    OutputConversionSpec_itoa__(directive, value, base, upper ? 1 : 0, precision, alternative);
  };
  // l and ll both fetch a 64-bit integer, which relies on a platform where long has 64 bits.
  bool const wide = length == kLong || length == kLongLong;
  switch (directive->symbol) {
    case '%':
      Ascii(directive, "%", 1);
      break;
    case 'd':
    case 'i': {
      std::int64_t v;
      if (wide)
        v = va_arg(*arguments, std::int64_t);
      else
        v = va_arg(*arguments, int);
      directive->negative = v < 0;
      // Negating in unsigned arithmetic also works for the lowest value: its magnitude, 2 to the
      // power 63, does not fit the signed type, where negation would overflow.
      digits(directive->negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v), 10, false);
      break;
    }
    case 'u':
    case 'x':
    case 'X': {
      std::uint64_t v;
      if (wide)
        v = va_arg(*arguments, std::uint64_t);
      else
        v = va_arg(*arguments, unsigned int);
      digits(v, directive->symbol == 'u' ? 10 : 16, directive->symbol == 'X');
      break;
    }
    case 'o':
      digits(va_arg(*arguments, unsigned int), 8, false);
      break;
    // An address comes out as bare hexadecimal digits: p is not among the symbols of isNumber, so
    // Output adds neither sign nor 0x.
    case 'p': {
      void* const pointer = va_arg(*arguments, void*);
      if (pointer == nullptr)
        Ascii(directive, "(nil)", 5);
      else
        digits(reinterpret_cast<std::uintptr_t>(pointer), 16, false);
      break;
    }
    case 'c':
      if (AllocateText(directive, 1)) {
        // A unit narrower than int is promoted when passed through "...", so it must be fetched as
        // int.
        directive->convertedValue[0] = static_cast<ZYR_UTF16>(va_arg(*arguments, int));
        directive->convertedValue[1] = 0;
        directive->convertedValueSize = 1;
      }
      break;
    case 's': {
      auto const* s = va_arg(*arguments, const ZYR_UTF16*);
      if (s == nullptr) {
        Ascii(directive, "(null)", 6);
        break;
      }
      // The precision caps the units copied: 3 with "hello" gives "hel".
      std::size_t const n = precision >= 0 ? strnlenU16(s, static_cast<std::size_t>(precision)) : strlenU16(s);
      if (n != 0 && AllocateText(directive, n)) {
        std::memcpy(directive->convertedValue, s, n * sizeof(ZYR_UTF16));
        directive->convertedValue[n] = 0;
        directive->convertedValueSize = n;
      }
      break;
    }
    case 'n':
      // Only the pointer is kept here. Output stores the count, as it has the stream at hand.
      directive->writeCountPointer = va_arg(*arguments, int*);
      break;
    // Only e, f, g, a and their capitals arrive here, since setSymbol lets no other unlisted
    // character through.
    default:
      Floating(directive, length, alternative, precision, arguments);
      break;
  }
}

void OutputConversionSpecCtor(OutputConversionSpec* directive) {
  *directive = OutputConversionSpec{0, nullptr, 0, 0, nullptr};
}

// The directive owns its text. Freeing null does nothing, so this also suits a conversion that
// never got a text, and clearing the pointer makes a second call harmless.
void OutputConversionSpecXtor(OutputConversionSpec* directive) {
  std::free(directive->convertedValue);
  directive->convertedValue = nullptr;
  directive->convertedValueSize = 0;
}

int OutputConversionSpec_isValidSymbol__(ZYR_UTF16 symbol) {
  // strchr also finds the terminator, so 0 must be excluded first. The limit of 128 keeps the
  // narrowing cast from turning a unit such as 0x0164 into 'd', 0x64.
  return symbol != 0 && symbol < 128 && std::strchr("%diuoxXpcsneEfFgGaA", static_cast<char>(symbol)) != nullptr;
}

int OutputConversionSpec_setSymbol(OutputConversionSpec* directive, ZYR_UTF16 symbol) {
  if (OutputConversionSpec_isValidSymbol__(symbol) == 0) return 0;
  directive->symbol = symbol;
  return 1;
}

int OutputConversionSpec_isValid(const OutputConversionSpec* directive) {
  return OutputConversionSpec_isValidSymbol__(directive->symbol);
}
ZYR_UTF16 OutputConversionSpec_getSymbol(const OutputConversionSpec* directive) { return directive->symbol; }
int OutputConversionSpec_isNegative(const OutputConversionSpec* directive) { return directive->negative; }

// Decides which conversions may carry a sign or an alternative-form prefix. It needs the same
// guards for 0 and for units above 127 as isValidSymbol__.
int OutputConversionSpec_isNumber(const OutputConversionSpec* directive) {
  return directive->symbol != 0 && directive->symbol < 128 &&
         std::strchr("AEFGXadefgioux", static_cast<char>(directive->symbol)) != nullptr;
}

const ZYR_UTF16* OutputConversionSpec_getConvertedValue(const OutputConversionSpec* directive) {
  return directive->convertedValue;
}
std::size_t OutputConversionSpec_getConvertedValueSize(const OutputConversionSpec* directive) {
  return directive->convertedValueSize;
}
int* OutputConversionSpec_getWriteCountPointer(const OutputConversionSpec* directive) {
  return directive->writeCountPointer;
}

// Stream and buffer are borrowed: the destructor neither closes nor frees them. The capacity
// counts units, with the terminator among them.
void OutputStreamCtor(OutputStream* out, FILE* stream, ZYR_UTF16* buffer, std::size_t capacity) {
  *out = OutputStream{stream, buffer, 0, capacity};
}

void OutputStreamXtor(OutputStream*) {}

int OutputStream_isFileOutputStream(const OutputStream* out) { return out->stream != nullptr ? 1 : 0; }

std::size_t OutputStream_getMaxLength(const OutputStream* out) { return out->capacity; }

std::size_t OutputStream_getWrittenChars(const OutputStream* out) { return out->written; }

namespace {

// The capacity means nothing for a stream. vfprintfU16 passes 0 there, which must not be read as a
// full buffer.
bool Bounded(const OutputStream* out) { return out->stream == nullptr && out->capacity != kUnbounded; }

// The difference cannot wrap, because writeString never takes written past the capacity of a
// bounded buffer. A new write path must keep that rule.
std::size_t Room(const OutputStream* out) { return Bounded(out) ? out->capacity - out->written : kUnbounded; }

// Strict mode refuses a write that leaves no room for the terminator.
long StrictFailure(OutputStream* out) {
  // A buffer of capacity 0 has no first unit to clear.
  if (out->buffer != nullptr && out->capacity != 0) out->buffer[0] = 0;
  return -1;
}

}  // namespace

// A stream write succeeds whole or fails. A lenient buffer write copies what fits and returns that
// number, so a result below count tells Format that the buffer is full. With capacity 4 and 2
// units written, a string of 5 stores 2 and returns 2.
long OutputStream_writeString(OutputStream* out, const ZYR_UTF16* units, std::size_t count, int strict) {
  if (out->stream != nullptr) {
    std::size_t bytes = 0;
    if (count != 0 && u16_fwriteU16(units, 1, count, out->stream, &bytes) != count) return -1;
    out->written += count;
    return static_cast<long>(count);
  }
  std::size_t const room = Room(out);
  if (strict != 0 && Bounded(out) && count > room) return StrictFailure(out);
  std::size_t const n = count < room ? count : room;
  // With a null buffer nothing is stored, yet the count still advances.
  if (out->buffer != nullptr && n != 0) std::memcpy(out->buffer + out->written, units, n * sizeof(ZYR_UTF16));
  out->written += n;
  return static_cast<long>(n);
}

// Writes fill one unit at a time. In lenient mode a full buffer ends the loop, and the shorter
// count is returned, not an error. A count of 0 or less writes nothing.
long OutputStream_writeMultipleChar(OutputStream* out, ZYR_UTF16 unit, long count, int strict) {
  long done = 0;
  for (; done < count; ++done) {
    // Two units are needed, one for the character and one for the terminator.
    if (strict != 0 && Bounded(out) && Room(out) < 2) return StrictFailure(out);
    if (Room(out) == 0) break;
    if (OutputStream_writeString(out, &unit, 1, 0) != 1) break;
  }
  return done;
}

long OutputStream_writeSingleChar(OutputStream* out, ZYR_UTF16 unit, int strict) {
  if (strict != 0 && Bounded(out) && Room(out) < 2) return StrictFailure(out);
  // Unlike the string and fill writers, this one fails on a full buffer, so a sign or a %c that
  // finds no room makes the whole call return -1.
  if (Room(out) == 0) return -1;
  return OutputStream_writeString(out, &unit, 1, 0) == 1 ? 1 : -1;
}

// With room left the terminator follows the text. In a full buffer it replaces the last unit:
// capacity 4 filled with "abcd" becomes "abc", while a lenient count stays 4, which is how
// vsprintf_sU16 recognizes a cut text.
ZYR_UTF16* OutputStream_writeNullTermination(OutputStream* out, int strict) {
  if (out->stream != nullptr || out->buffer == nullptr) return nullptr;
  if (!Bounded(out) || out->written < out->capacity) {
    out->buffer[out->written] = 0;
  } else if (out->capacity != 0) {
    out->buffer[out->capacity - 1] = 0;
    if (strict != 0) --out->written;
  }
  return out->buffer;
}

bool OutputConversion::IsNumber() const { return OutputConversionSpec_isNumber(&directive) != 0; }

// The conversion after "%": units consumed or -1.
long OutputConversion::Parse(const ZYR_UTF16* start, va_list* arguments) {
  // The parts must be parsed in this order, because each parser starts where the previous one
  // stopped and a * takes its argument on the spot. "-8.3lf" consumes 1 + 1 + 2 + 1 + 1 = 6 units.
  ZYR_UTF16 const* p = start;
  int const flagCount = OutputFlags_parse(&flags, p);
  // The sixth flag character, at index 5, is the one that made the parse fail, so it is the one
  // reported.
  if (flagCount < 0) return Unknown(start, p[5]);
  p += flagCount;
  p += FieldWidth_parse(&fieldWidth, p, arguments);
  p += OutputPrecision_parse(&outputPrecision, p, arguments);
  p += LengthModifier_parse(&lengthModifier, p);
  // A format that ends inside a conversion has its terminator here. It is not a valid symbol, so
  // parsing stops before moving past it.
  if (OutputConversionSpec_setSymbol(&directive, *p) == 0) return Unknown(start, *p);
  ++p;
  return p - start;
}

long OutputConversion::Unknown(const ZYR_UTF16* start, ZYR_UTF16 unit) {
  u16_unknownFormatStr(start, unit, __FILE__, __LINE__);
  return -1;
}

void OutputConversion::ToString(va_list* arguments) {
  OutputConversionSpec_toString(&directive, &lengthModifier, flags.alternativeForm, outputPrecision.precision,
                                arguments);
  // No text, as after n or a failed allocation, leaves sign and fill at 0, so Output adds neither.
  if (directive.convertedValue == nullptr) return;
  // u, x and X are unsigned and take no sign. A minus outranks the + flag, which outranks the
  // blank flag.
  if (IsNumber() && directive.symbol != 'u' && directive.symbol != 'x' && directive.symbol != 'X') {
    sign = directive.negative ? '-' : flags.signConversion ? '+' : flags.space ? ' ' : 0;
    signLength = sign != 0 ? 1 : 0;
  }
  if (fieldWidth.width != -1) {
    std::size_t shown = 0;
    while (shown < directive.convertedValueSize && directive.convertedValue[shown] != 0) ++shown;
    // The fill is what the width leaves after text, sign and prefix: "%#8x" with 255 has the text
    // "ff", so 8 - 2 - 2 = 4 blanks precede "0xff". A text wider than the field makes it negative,
    // and Output then adds none.
    fill = fieldWidth.width - static_cast<int>(shown) - (sign != 0 ? 1 : 0);
    if (flags.alternativeForm && IsNumber() && HasPrefix())
      fill -= directive.symbol == 'o' ? 1 : (directive.symbol == 'x' || directive.symbol == 'X') ? 2 : 0;
  }
}

// A lone "0" takes no prefix, so "%#x" with 0 prints "0" and "%#o" does not print "00". ToString
// and Output must both use this test, or the fill would not match what is written.
bool OutputConversion::HasPrefix() const {
  return directive.convertedValueSize != 0 &&
         !(directive.convertedValueSize == 1 && directive.convertedValue[0] == '0');
}

// Writes blanks, sign, prefix, zeros, text and trailing blanks in that order. Blanks go before the
// sign and zeros after it: 42 gives "   +42" for "%+6d" and "+00042" for "%+06d".
long OutputConversion::Output(OutputStream& out, int strict) {
  if (directive.symbol == 'n') {
    // Stores the units written before this conversion, which itself writes none.
    if (directive.writeCountPointer != nullptr) *directive.writeCountPointer = static_cast<int>(out.written);
    return 0;
  }
  long total = 0;
  auto add = [&total](long n) {
    if (n < 0) return false;
    total += n;
    return true;
  };
  // A precision below the width turns zero fill into blanks: "%08.3d" with 42 has the text "042"
  // and gets 5 blanks. The conditions of the three fill steps exclude each other, so the fill is
  // written once at most.
  bool const precisionBelowWidth =
      outputPrecision.precision != -1 && fieldWidth.width != -1 && outputPrecision.precision < fieldWidth.width;
  if (!flags.leftJustified && (precisionBelowWidth || !flags.zero) && fill > 0 &&
      !add(OutputStream_writeMultipleChar(&out, ' ', fill, strict)))
    return -1;
  if (sign != 0 && !add(OutputStream_writeSingleChar(&out, sign, strict))) return -1;
  if (flags.alternativeForm && IsNumber() && directive.convertedValue != nullptr && HasPrefix()) {
    long prefix = 0;
    if (directive.symbol == 'x' || directive.symbol == 'X') {
      prefix = OutputStream_writeSingleChar(&out, '0', strict) +
               OutputStream_writeSingleChar(&out, static_cast<ZYR_UTF16>(directive.symbol), strict);
    } else if (directive.symbol == 'o') {
      prefix = OutputStream_writeSingleChar(&out, '0', strict);
    }
    if (!add(prefix)) return -1;
  }
  if (flags.zero && !flags.leftJustified && !precisionBelowWidth && fill > 0 &&
      !add(OutputStream_writeMultipleChar(&out, '0', fill, strict)))
    return -1;
  if (directive.convertedValue != nullptr) {
    // c goes through the single-unit writer, so a full buffer is a failure here, while other texts
    // are cut to what fits.
    long const n = directive.symbol == 'c'
                       ? OutputStream_writeSingleChar(&out, directive.convertedValue[0], strict)
                       : OutputStream_writeString(&out, directive.convertedValue, directive.convertedValueSize, strict);
    if (!add(n)) return -1;
  }
  if (flags.leftJustified && fill > 0 && !add(OutputStream_writeMultipleChar(&out, ' ', fill, strict))) return -1;
  return total;
}

// Must run before parsing: the parsers store only the parts they find, and the later steps rely on
// these defaults for the rest.
void OutputConversionCtor(OutputConversion* conversion) {
  OutputFlagsCtor(&conversion->flags);
  FieldWidthCtor(&conversion->fieldWidth);
  OutputPrecisionCtor(&conversion->outputPrecision);
  LengthModifierCtor(&conversion->lengthModifier);
  OutputConversionSpecCtor(&conversion->directive);
  conversion->sign = 0;
  conversion->signLength = 0;
  conversion->fill = 0;
}

// Only the directive holds memory; the other destructors are empty and are called in reverse order
// of construction.
void OutputConversionXtor(OutputConversion* conversion) {
  OutputConversionSpecXtor(&conversion->directive);
  LengthModifierXtor(&conversion->lengthModifier);
  OutputPrecisionXtor(&conversion->outputPrecision);
  FieldWidthXtor(&conversion->fieldWidth);
  OutputFlagsXtor(&conversion->flags);
}

long OutputConversion_parse(OutputConversion* conversion, const ZYR_UTF16* text, va_list* arguments) {
  return conversion->Parse(text, arguments);
}

void OutputConversion_toString(OutputConversion* conversion, va_list* arguments) { conversion->ToString(arguments); }

long OutputConversion_output(OutputConversion* conversion, OutputStream* out, int strict) {
  return conversion->Output(*out, strict);
}

void OutputConversion_setArgs(OutputConversion*) {}

namespace {

// Alternates between plain text and one conversion. For "n=%d!" with 7 it writes "n=", parses one
// unit after the '%', moves to 2 + 1 + 1 = 4 and writes "!" in the next round.
int Format(OutputStream& out, const ZYR_UTF16* format, int strict, va_list arguments) {
  // The parsers advance the list through a pointer. As a parameter, a va_list may have decayed
  // from an array to a pointer, so only a local copy has an address of the right type.
  va_list copy;
  va_copy(copy, arguments);
  std::size_t const length = strlenU16(format);
  std::size_t at = 0;
  long failure = 0;
  while (at < length) {
    ZYR_UTF16 const* percent = strchrU16(format + at, '%');
    std::size_t const plain = (percent != nullptr ? static_cast<std::size_t>(percent - format) : length) - at;
    long const n = OutputStream_writeString(&out, format + at, plain, strict);
    if (n < 0) {
      failure = n;
      break;
    }
    at += plain;
    // A short write means the buffer is full, which ends the loop without a failure; no '%' means
    // the rest of the format has been written.
    if (static_cast<std::size_t>(n) < plain || percent == nullptr) break;
    OutputConversion conversion;
    OutputConversionCtor(&conversion);
    // Destroyed, freeing its text, on every way out of this step.
    struct Destroy {
      OutputConversion* c;
      ~Destroy() { OutputConversionXtor(c); }
    } const destroy{&conversion};
    long const used = OutputConversion_parse(&conversion, percent + 1, &copy);
    if (used < 0) {
      failure = -1;
      break;
    }
    OutputConversion_toString(&conversion, &copy);
    long const written = OutputConversion_output(&conversion, &out, strict);
    if (written < 0) {
      failure = written;
      break;
    }
    // The 1 is the '%' itself, which used does not include.
    at += 1 + static_cast<std::size_t>(used);
    // Once the buffer is full, later conversions are neither parsed nor given their arguments, so
    // a %n among them stores nothing.
    if (out.stream == nullptr && out.capacity != kUnbounded && out.written >= out.capacity) break;
  }
  va_end(copy);
  // Runs after a failure too, so the caller's buffer ends in a terminator either way.
  OutputStream_writeNullTermination(&out, strict);
  // For a text that was cut, the lenient count is the capacity, not the length the whole text
  // would have had.
  return failure < 0 ? static_cast<int>(failure) : static_cast<int>(out.written);
}

}  // namespace

// Takes its own copy of the list, which the destructor must end; the format is only pointed to and
// must outlive the object.
void FormattedOutputCtor(FormattedOutput* output, FILE* stream, ZYR_UTF16* buffer, std::size_t capacity,
                         const ZYR_UTF16* format, int strict, va_list arguments) {
  OutputStreamCtor(&output->out, stream, buffer, capacity);
  output->format = format;
  va_copy(output->arguments, arguments);
  output->strict = strict;
}

void FormattedOutputXtor(FormattedOutput* output) {
  va_end(output->arguments);
  OutputStreamXtor(&output->out);
}

int FormattedOutput_parse(FormattedOutput* output) {
  return Format(output->out, output->format, output->strict, output->arguments);
}

extern "C" {

// Returns 1 to go on, 0 when a buffer of size 0 leaves nothing to do, and -1 with errno set. The
// size test comes first, so a buffer of size 0 gives 0 even with a null format.
int checkArgs(FILE* stream, ZYR_UTF16* buffer, const ZYR_UTF16* format, std::size_t size) {
  if (stream == nullptr && buffer != nullptr && size == 0) return 0;
  if (stream == nullptr && buffer == nullptr && size != 0) return errno = EBADF, -1;
  if (format == nullptr) return errno = EINVAL, -1;
  return 1;
}

// The size is read in units, a null pointer counts as 0, and nothing is written back through it. A
// result of 0 or less from the check returns before the buffer is touched.
int vvfprintfU16(FILE* stream, ZYR_UTF16* buffer, std::size_t* size, const ZYR_UTF16* format, va_list arguments) {
  std::size_t const capacity = size != nullptr ? *size : 0;
  int const check = checkArgs(stream, buffer, format, capacity);
  if (check <= 0) return check;
  FormattedOutput output;
  FormattedOutputCtor(&output, stream, buffer, capacity, format, 0, arguments);
  int const r = FormattedOutput_parse(&output);
  FormattedOutputXtor(&output);
  return r;
}

int vvfprintf_sU16(FILE* stream, ZYR_UTF16* buffer, std::size_t* size, const ZYR_UTF16* format, void*,
                   va_list arguments) {
  return vvfprintfU16(stream, buffer, size, format, arguments);
}

int vfprintfU16(FILE* stream, const ZYR_UTF16* format, va_list arguments) {
  std::size_t none = 0;
  return vvfprintfU16(stream, nullptr, &none, format, arguments);
}

int vprintfU16(const ZYR_UTF16* format, va_list arguments) { return vfprintfU16(stdout, format, arguments); }

int vsprintfU16(ZYR_UTF16* buffer, const ZYR_UTF16* format, va_list arguments) {
  // Nothing limits the writes here, so the caller's buffer must hold the whole text and its
  // terminator.
  std::size_t unbounded = kUnbounded;
  return vvfprintfU16(nullptr, buffer, &unbounded, format, arguments);
}

int vsnprintfU16(ZYR_UTF16* buffer, std::size_t size, const ZYR_UTF16* format, va_list arguments) {
  return vvfprintfU16(nullptr, buffer, &size, format, arguments);
}

int vsprintf_sU16(ZYR_UTF16* buffer, std::size_t size, const ZYR_UTF16* format, va_list arguments) {
  if (size == 0) return -1;
  int const r = vvfprintfU16(nullptr, buffer, &size, format, arguments);
  // A result equal to size means the text filled the buffer and lost its last unit to the
  // terminator. With size 4, "abc" returns 3 and "abcd" returns -1, though the buffer then holds
  // "abc".
  return r >= 0 && static_cast<std::size_t>(r) < size ? r : -1;
}

int vsnprintf_sU16(ZYR_UTF16* buffer, std::size_t size, const ZYR_UTF16* format, va_list arguments) {
  if (size == 0) return 0;
  int const r = vvfprintfU16(nullptr, buffer, &size, format, arguments);
  // Needed when the check rejects the call, as for a null format: Format has not run then, and no
  // terminator was written.
  if ((r < 0 || static_cast<std::size_t>(r) >= size) && buffer != nullptr) buffer[size - 1] = 0;
  return r;
}

// A variadic function cannot pass its "..." on, so each of these opens a list, hands it to its v
// counterpart and closes it before returning.
#define U16_VARIADIC(name, list, first_type, first)          \
  int name(first_type first, const ZYR_UTF16* format, ...) { \
    va_list arguments;                                       \
    va_start(arguments, format);                             \
    int const r = list(first, format, arguments);            \
    va_end(arguments);                                       \
    return r;                                                \
  }
U16_VARIADIC(fprintfU16, vfprintfU16, FILE*, stream)
U16_VARIADIC(sprintfU16, vsprintfU16, ZYR_UTF16*, buffer)
#undef U16_VARIADIC

int printfU16(const ZYR_UTF16* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int const r = vprintfU16(format, arguments);
  va_end(arguments);
  return r;
}

// The same wrapper for the entries that take a size between buffer and format.
#define U16_BOUNDED(name, list)                                                 \
  int name(ZYR_UTF16* buffer, std::size_t size, const ZYR_UTF16* format, ...) { \
    va_list arguments;                                                          \
    va_start(arguments, format);                                                \
    int const r = list(buffer, size, format, arguments);                        \
    va_end(arguments);                                                          \
    return r;                                                                   \
  }
U16_BOUNDED(snprintfU16, vsnprintfU16)
U16_BOUNDED(sprintf_sU16, vsprintf_sU16)
U16_BOUNDED(snprintf_sU16, vsnprintf_sU16)
#undef U16_BOUNDED

}  // extern "C"
