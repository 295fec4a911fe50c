/*
 * Tests the UTF-16 printf family from the outside and then part by part. A conversion is parsed
 * into flags, width, precision, length modifier and conversion character, its argument is turned
 * into bare text, and the text is written with sign, prefix and fill to an output stream, which is
 * either a bounded unit buffer or a FILE that receives UTF-8. Buffers can be written leniently,
 * taking what fits, or strictly, failing on a text that is too long. Counts are in UTF-16 units
 * throughout, also for files.
 */
#include "i18n/zyru16/u16_prnt.hpp"
#include "i18n/zyru16/u16_outparts.hpp"
#include "i18n/zyru16/u16_outstr.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const ZYR_UTF16* U(const char16_t* text) { return reinterpret_cast<const ZYR_UTF16*>(text); }
// Takes a length instead of looking for a terminator, so a zero unit inside the result is kept and
// compared.
std::u16string S(const ZYR_UTF16* units, std::size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(units), n);
}

template <typename... Args>
std::u16string Printed(const char16_t* format, Args... args) {
  // sprintfU16 gets no size, so the expected text and its terminator must fit into 128 units. The
  // arguments pass through a variadic call unchecked and must have the type the conversion reads.
  ZYR_UTF16 buffer[128];
  int const n = sprintfU16(buffer, U(format), args...);
  EXPECT_GE(n, 0) << std::string(format, format + std::char_traits<char16_t>::length(format));
  return S(buffer, n < 0 ? 0 : n);
}

TEST(U16Printf, ConversionsFlagsWidthAndPrecision) {
  std::uint64_t const big = 0x123456789ULL;
  EXPECT_EQ(u"-00042", Printed(u"%06d", -42));
  EXPECT_EQ(u"-42   ", Printed(u"%-6d", -42));
  EXPECT_EQ(u"+42", Printed(u"%+d", 42));
  EXPECT_EQ(u" 42", Printed(u"% d", 42));
  // The plus flag also acts on octal output, which has no sign of its own.
  EXPECT_EQ(u"+10", Printed(u"%+o", 8));
  // Zero with precision 0 gives no digits at all; the alternative form in octal still keeps a
  // single 0.
  EXPECT_EQ(u"", Printed(u"%.0d", 0));
  EXPECT_EQ(u"0", Printed(u"%#.0o", 0));
  EXPECT_EQ(u"0", Printed(u"%#x", 0));
  EXPECT_EQ(u"0xff", Printed(u"%#x", 255));
  EXPECT_EQ(u"0XFF", Printed(u"%#X", 255));
  // The precision counts digits without the prefix, so 255 becomes 00ff and 0x goes before it. A
  // width, as in the next case, counts the prefix.
  EXPECT_EQ(u"0x00ff", Printed(u"%#.4x", 255));
  EXPECT_EQ(u"  0xff", Printed(u"%#6x", 255));
  // In octal the precision adds zeros only together with the alternative flag.
  EXPECT_EQ(u"10", Printed(u"%.5o", 8));
  EXPECT_EQ(u"00010", Printed(u"%#.5o", 8));
  EXPECT_EQ(u"(nil)", Printed(u"%p", static_cast<void*>(nullptr)));
  // Pointers are written in hex without a prefix; just null has a text of its own.
  EXPECT_EQ(u"1000", Printed(u"%p", reinterpret_cast<void*>(0x1000)));
  EXPECT_EQ(u"(null)", Printed(u"%s", static_cast<const ZYR_UTF16*>(nullptr)));
  EXPECT_EQ(u"ab", Printed(u"%.2s", U(u"abcde")));
  // The zero flag fills strings too.
  EXPECT_EQ(u"000ab", Printed(u"%05s", U(u"ab")));
  EXPECT_EQ(u"ab   |", Printed(u"%-5s|", U(u"ab")));
  // A precision turns the zero flag off: 3.142 gets three blanks to reach width 8. Without a
  // precision, in the next case, the zero goes between sign and digits.
  EXPECT_EQ(u"   3.142", Printed(u"%08.3f", 3.14159));
  EXPECT_EQ(u"-01.500000", Printed(u"%010f", -1.5));
  // Negative zero is written without its sign.
  EXPECT_EQ(u"0.000000", Printed(u"%f", -0.0));
  EXPECT_EQ(u"1.250000e+02", Printed(u"%e", 125.0));
  EXPECT_EQ(u"-2.5", Printed(u"%.1Lf", -2.5L));
  char host[64];
  // The expected text comes from the host's own printf with an explicit precision of 6, which "%a"
  // has to use by default.
  std::snprintf(host, sizeof host, "%.6a", 1.0);
  EXPECT_EQ(std::u16string(host, host + std::strlen(host)), Printed(u"%a", 1.0));
  EXPECT_EQ(u"    %", Printed(u"%5%"));
  // The argument is not narrowed to short, which would give 4464.
  EXPECT_EQ(u"70000", Printed(u"%hd", 70000));
  EXPECT_EQ(u"591751049", Printed(u"%zu", big));  // low 32 bits
  EXPECT_EQ(u"4886718345", Printed(u"%lu", big));
  EXPECT_EQ(u"4886718345", Printed(u"%llu", big));
  // Decimal output with l uses all 64 bits, unlike the octal case that follows.
  EXPECT_EQ(u"-4886718345", Printed(u"%ld", -static_cast<std::int64_t>(big)));
  EXPECT_EQ(u"4321263611", Printed(u"%lo", big));  // octal of the low 32 bits
  EXPECT_EQ(u"\u20ac", Printed(u"%c", 0x20AC));
  // Five flags are the most that are accepted; left-justification has no effect without a width.
  EXPECT_EQ(u"+5", Printed(u"%-+ #0d", 5));
  // A zero unit does not count toward the width: three blanks and then the zero make four units.
  EXPECT_EQ(std::u16string(u"   ") + char16_t(0), Printed(u"%3c", 0));
}

TEST(U16Printf, ConversionsThatFail) {
  // Among these are a format that ends after its percent sign, a repeated sign or zero flag, and a
  // sixth flag after five accepted ones.
  for (const char16_t* format : {u"%S", u"%C", u"%q", u"ab%", u"%1$d", u"%++d", u"%00d", u"%-+ #0-d"}) {
    ZYR_UTF16 buffer[16] = {'Z', 'Z', 'Z'};
    EXPECT_EQ(-1, sprintfU16(buffer, U(format), 1)) << std::string(format, format + 3);
  }
  ZYR_UTF16 buffer[16];
  EXPECT_EQ(-1, sprintfU16(buffer, U(u"ok%S"), 1));
  EXPECT_EQ(u"ok", std::u16string(reinterpret_cast<char16_t*>(buffer)));  // text before it stays, terminated
}

TEST(U16Printf, BoundedBuffers) {
  ZYR_UTF16 buffer[8];
  // A cut text returns the buffer size, 4, and keeps three units and the terminator; a return
  // value below the size means that the text is complete.
  EXPECT_EQ(4, snprintfU16(buffer, 4, U(u"abcdef")));
  EXPECT_EQ(u"abc", std::u16string(reinterpret_cast<char16_t*>(buffer)));
  EXPECT_EQ(3, snprintfU16(buffer, 4, U(u"abc")));
  // The two fill blanks do not leave room for the x. The call fails, but what was written so far
  // stays and is terminated.
  EXPECT_EQ(-1, snprintfU16(buffer, 4, U(u"ab%3c"), 'x'));
  EXPECT_EQ(u"ab ", std::u16string(reinterpret_cast<char16_t*>(buffer)));

  buffer[0] = 'Z';
  EXPECT_EQ(0, snprintfU16(buffer, 0, U(u"abc")));
  // Size 0 means that not even a terminator is written.
  EXPECT_EQ('Z', buffer[0]);
  errno = 0;
  // A null buffer is an error only when its size is not 0. A null format has an error code of its
  // own.
  EXPECT_EQ(-1, snprintfU16(nullptr, 4, U(u"abc")));
  EXPECT_EQ(EBADF, errno);
  EXPECT_EQ(0, snprintfU16(nullptr, 0, U(u"abc")));
  errno = 0;
  EXPECT_EQ(-1, snprintfU16(buffer, 4, nullptr));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, sprintfU16(nullptr, U(u"abc")));

  struct Case {
    std::size_t size;
    int sprintfResult;
    int snprintfResult;
    const char16_t* left;
  } const cases[] = {{8, 5, 5, u"hello"}, {6, 5, 5, u"hello"}, {5, -1, 5, u"hell"}, {2, -1, 2, u"h"}};
  for (auto const& c : cases) {
    EXPECT_EQ(c.sprintfResult, sprintf_sU16(buffer, c.size, U(u"%s"), U(u"hello"))) << c.size;
    EXPECT_EQ(c.left, std::u16string(reinterpret_cast<char16_t*>(buffer))) << c.size;
    EXPECT_EQ(c.snprintfResult, snprintf_sU16(buffer, c.size, U(u"%s"), U(u"hello"))) << c.size;
    EXPECT_EQ(c.left, std::u16string(reinterpret_cast<char16_t*>(buffer))) << c.size;
  }
  EXPECT_EQ(-1, sprintf_sU16(buffer, 0, U(u"x")));
  EXPECT_EQ(0, snprintf_sU16(buffer, 0, U(u"x")));
}

TEST(U16Printf, StreamsCountUnits) {
  FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  int count = -1;
  // The euro sign, the a with diaeresis and the b are three units at the point of %n; the
  // exclamation mark after it makes the result 4.
  EXPECT_EQ(4, fprintfU16(f, U(u"\u20ac%s%n!"), U(u"\u00e4b"), &count));
  EXPECT_EQ(3, count);  // units, not bytes
  std::rewind(f);
  char bytes[16] = {};
  std::size_t const n = std::fread(bytes, 1, sizeof bytes, f);
  // The literal is split because a 'b' directly after \xa4 would be read as another hex digit of
  // the escape.
  EXPECT_EQ(
      "\xe2\x82\xac\xc3\xa4"
      "b!",
      std::string(bytes, n));
  std::fclose(f);
  // A null stream is no error: nothing is written and the count is 0.
  EXPECT_EQ(0, fprintfU16(nullptr, U(u"nowhere")));
  testing::internal::CaptureStdout();
  EXPECT_EQ(3, printfU16(U(u"%d"), 123));
  EXPECT_EQ("123", testing::internal::GetCapturedStdout());
}

// A bounded destination of 4 units: what each write takes, leniently or strictly,
// and where the terminator lands.
TEST(U16OutputStream, BoundedWritesAndTermination) {
  struct Case {
    const char16_t* prefix;
    char kind;  // s: string, c: single unit, m: run of five units
    const char16_t* text;
    // 0 takes as much as fits. With 1 a text that is too long gives -1, and the buffer then reads
    // as empty.
    int strict;
    long rc;
    // The leniently cut "abcdef" still counts 4 units, although the terminator has replaced the
    // fourth and the text is "abc". The strict "abcd" is accepted, but its count drops to 3.
    std::size_t written;  // after the terminator
    const char16_t* result;
  } const cases[] = {
      {u"", 's', u"abcdef", 0, 4, 4, u"abc"}, {u"", 's', u"abcdef", 1, -1, 0, u""},
      {u"", 's', u"abcd", 1, 4, 3, u"abc"},   {u"ab", 'c', u"x", 1, 1, 3, u"abx"},
      {u"abc", 'c', u"x", 1, -1, 3, u""},     {u"abc", 'c', u"x", 0, 1, 4, u"abc"},
      {u"abcd", 'c', u"x", 0, -1, 4, u"abc"}, {u"a", 'm', u"x", 0, 3, 4, u"axx"},
      {u"a", 'm', u"x", 1, -1, 3, u""},
  };
  for (auto const& c : cases) {
    // Filled without a zero, so a terminator found later must come from the stream.
    ZYR_UTF16 buffer[4] = {'?', '?', '?', '?'};
    OutputStream out;
    OutputStreamCtor(&out, nullptr, buffer, 4);
    std::size_t const prefix = std::char_traits<char16_t>::length(c.prefix);
    // Written leniently, so a prefix of four units may fill the buffer and leave the write under
    // test no room at all.
    ASSERT_EQ(static_cast<long>(prefix), OutputStream_writeString(&out, U(c.prefix), prefix, 0));
    long rc = 0;
    auto const* text = U(c.text);
    if (c.kind == 's') rc = OutputStream_writeString(&out, text, std::char_traits<char16_t>::length(c.text), c.strict);
    if (c.kind == 'c') rc = OutputStream_writeSingleChar(&out, text[0], c.strict);
    if (c.kind == 'm') rc = OutputStream_writeMultipleChar(&out, text[0], 5, c.strict);
    std::string const label = std::string(1, c.kind) + (c.strict ? " strict " : " ") + std::to_string(prefix);
    EXPECT_EQ(c.rc, rc) << label;
    EXPECT_EQ(buffer, OutputStream_writeNullTermination(&out, c.strict)) << label;
    EXPECT_EQ(c.written, OutputStream_getWrittenChars(&out)) << label;
    EXPECT_EQ(std::u16string(c.result), std::u16string(reinterpret_cast<const char16_t*>(buffer))) << label;
    EXPECT_EQ(4u, OutputStream_getMaxLength(&out));
    EXPECT_EQ(0, OutputStream_isFileOutputStream(&out));
    OutputStreamXtor(&out);
  }
}

TEST(U16OutputStream, UnboundedBufferAndStream) {
  ZYR_UTF16 buffer[8];
  OutputStream out;
  // The largest size means no limit, so the caller answers for the room: seven letters and the
  // terminator use the eight units exactly.
  OutputStreamCtor(&out, nullptr, buffer, static_cast<std::size_t>(-1));
  EXPECT_EQ(6, OutputStream_writeString(&out, U(u"abcdef"), 6, 1));
  EXPECT_EQ(1, OutputStream_writeMultipleChar(&out, 'g', 1, 1));
  EXPECT_EQ(buffer, OutputStream_writeNullTermination(&out, 1));
  EXPECT_EQ(u"abcdefg", std::u16string(reinterpret_cast<const char16_t*>(buffer)));

  FILE* file = std::tmpfile();
  ASSERT_NE(nullptr, file);
  OutputStreamCtor(&out, file, buffer, 2);  // the stream takes precedence
  EXPECT_EQ(1, OutputStream_isFileOutputStream(&out));
  // Three units already exceed the given size of 2, which does not apply to a FILE.
  EXPECT_EQ(3, OutputStream_writeString(&out, U(u"h\u00e9!"), 3, 1));
  EXPECT_EQ(2, OutputStream_writeMultipleChar(&out, 'z', 2, 1));
  EXPECT_EQ(5u, OutputStream_getWrittenChars(&out));  // units, not bytes
  // A FILE gets no terminator, hence the null result.
  EXPECT_EQ(nullptr, OutputStream_writeNullTermination(&out, 0));
  std::fflush(file);
  std::rewind(file);
  char bytes[16] = {};
  EXPECT_EQ(6u, std::fread(bytes, 1, sizeof bytes, file));
  EXPECT_STREQ("h\xc3\xa9!zz", bytes);
  std::fclose(file);
}

// Parses the parts of the conversion text with the '*' values taken from the list.
void ParseParts(const char16_t* text, OutputFlags* flags, int* used, FieldWidth* width, OutputPrecision* precision,
                LengthModifier* modifier, ...) {
  va_list arguments;
  va_start(arguments, modifier);
  auto const* p = U(text);
  OutputFlagsCtor(flags);
  FieldWidthCtor(width);
  OutputPrecisionCtor(precision);
  LengthModifierCtor(modifier);
  int const n = OutputFlags_parse(flags, p);
  *used = n;
  // After a failed flag parse the other parts keep their constructed values, and p is not moved
  // on.
  if (n >= 0) {
    p += n;
    // Each parser returns the units it used, so the order must be that of the format. The list is
    // passed by pointer, so a '*' in the width takes its value before one in the precision.
    p += FieldWidth_parse(width, p, &arguments);
    p += OutputPrecision_parse(precision, p, &arguments);
    p += LengthModifier_parse(modifier, p);
    *used = static_cast<int>(p - U(text));
  }
  va_end(arguments);
}

TEST(U16ConversionParts, ParseFlagsWidthPrecisionAndLength) {
  struct Case {
    const char16_t* text;
    // The conversion character is not counted: "012.3hhd" uses 7 units, with 0 as flag, 12 as
    // width and 3 as precision.
    int used;           // -1: a sixth flag
    const char* flags;  // left, sign, space, alternative, zero
    // -1 means not given. A lone point, as in ".x", gives precision 0, which is something else.
    int width, precision, kind;
  } const cases[] = {
      {u"d", 0, "00000", -1, -1, 0},      {u"-+ #0d", 5, "11111", -1, -1, 0},   {u"---5d", 4, "10000", 5, -1, 0},
      {u"++d", 1, "01000", -1, -1, 0},    {u"-+ #0-d", -1, "11111", -1, -1, 0}, {u"012.3hhd", 7, "00001", 12, 3, 2},
      {u"*.*lld", 5, "00000", 7, -1, 16}, {u".x", 1, "00000", -1, 0, 0},        {u"#10Lf", 4, "00010", 10, -1, 256},
      {u"hx", 1, "00000", -1, -1, 4},     {u"lx", 1, "00000", -1, -1, 8},       {u"jx", 1, "00000", -1, -1, 32},
      {u"zx", 1, "00000", -1, -1, 64},    {u"tx", 1, "00000", -1, -1, 128},
  };
  for (auto const& c : cases) {
    OutputFlags flags;
    FieldWidth width;
    OutputPrecision precision;
    LengthModifier modifier;
    int used = 0;
    // The values 7 and -2 are read only by "*.*lld": the width becomes 7, and the negative
    // precision counts as not given.
    ParseParts(c.text, &flags, &used, &width, &precision, &modifier, 7, -2);
    std::string const label(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    EXPECT_EQ(c.used, used) << label;
    std::string const seen = {
        char('0' + OutputFlags_isLeftJustifiedFlag(&flags)), char('0' + OutputFlags_isSignConversionFlag(&flags)),
        char('0' + OutputFlags_isSpaceFlag(&flags)), char('0' + OutputFlags_isAlternativeFormFlag(&flags)),
        char('0' + OutputFlags_isZeroFlag(&flags))};
    EXPECT_EQ(c.flags, seen) << label;
    // A sixth flag stops the parse, so there is no width, precision or modifier to check.
    if (c.used < 0) continue;
    EXPECT_EQ(c.width, FieldWidth_getValue(&width)) << label;
    EXPECT_EQ(c.width != -1, FieldWidth_isDefined(&width) != 0) << label;
    EXPECT_EQ(0, FieldWidth_isStatic(&width));
    EXPECT_EQ(c.precision, OutputPrecision_getValue(&precision)) << label;
    EXPECT_EQ(c.kind, modifier.kind) << label;
    int const predicates[] = {LengthModifier_isCharValue(&modifier),    LengthModifier_isShortValue(&modifier),
                              LengthModifier_isLongValue(&modifier),    LengthModifier_isLongLongValue(&modifier),
                              LengthModifier_isIntMaxValue(&modifier),  LengthModifier_isSizeValue(&modifier),
                              LengthModifier_isPrtDiffValue(&modifier), LengthModifier_isLongDoubleValue(&modifier)};
    // The predicates are listed in the order of their bits: hh is 2, h is 4, l is 8 and so on up
    // to 256 for L. For each kind exactly its own one may answer yes, and none for kind 0.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.kind == (2 << i), predicates[i] != 0) << label << " bit " << i;
    EXPECT_EQ(c.kind == 16, LengthModifier_isLongLong(&modifier) != 0);
    EXPECT_EQ(0, LengthModifier_isLongLongI64Value(&modifier));
  }
}

int FormatInto(ZYR_UTF16* buffer, std::size_t capacity, int strict, const char16_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FormattedOutput output;
  FormattedOutputCtor(&output, nullptr, buffer, capacity, U(format), strict, arguments);
  // The list ends before the parse reads any argument, so this relies on the constructor having
  // made its own copy of it.
  va_end(arguments);
  int const r = FormattedOutput_parse(&output);
  FormattedOutputXtor(&output);
  return r;
}

// The driver in both writing modes on a buffer of 4 units.
TEST(U16FormattedOutput, LenientAndStrictOnABoundedBuffer) {
  struct Case {
    const char16_t* format;
    // Strict mode accepts the literal "abcd" and returns 3, as its last unit gives way to the
    // terminator; a single character in that fourth place, as in "abc%c", is refused.
    int strict;
    int rc;
    const char16_t* result;
  } const cases[] = {
      {u"abcdef", 0, 4, u"abc"}, {u"abcdef", 1, -1, u""}, {u"abc", 1, 3, u"abc"},   {u"abcd", 1, 3, u"abc"},
      {u"ab%c", 1, 3, u"abx"},   {u"abc%c", 1, -1, u""},  {u"abc%c", 0, 4, u"abc"}, {u"a%5c", 0, -1, u"a  "},
  };
  for (auto const& c : cases) {
    ZYR_UTF16 buffer[4] = {'?', '?', '?', '?'};
    std::string const label(c.format, c.format + std::char_traits<char16_t>::length(c.format));
    // Cases without a conversion just leave the 'x' unread.
    EXPECT_EQ(c.rc, FormatInto(buffer, 4, c.strict, c.format, 'x')) << label << " strict " << c.strict;
    EXPECT_EQ(std::u16string(c.result), std::u16string(reinterpret_cast<const char16_t*>(buffer))) << label;
  }
}

TEST(U16ConversionParts, ConversionCharacters) {
  OutputConversionSpec directive;
  OutputConversionSpecCtor(&directive);
  EXPECT_EQ(0, OutputConversionSpec_isValid(&directive));
  for (char16_t const symbol : std::u16string(u"%diuoxXpcsneEfFgGaA")) {
    ASSERT_EQ(1, OutputConversionSpec_setSymbol(&directive, symbol));
    EXPECT_EQ(symbol, OutputConversionSpec_getSymbol(&directive));
    EXPECT_EQ(1, OutputConversionSpec_isValid(&directive));
    // The letters left out are %, p, c, s and n; their output is not treated as a number.
    bool const number = std::u16string(u"AEFGXadefgioux").find(symbol) != std::u16string::npos;
    EXPECT_EQ(number, OutputConversionSpec_isNumber(&directive) != 0) << static_cast<char>(symbol);
  }
  // The zero is added separately because the literal would end there. 0x164 has the low byte of
  // 'd', so it is refused only if the whole unit is compared.
  for (char16_t const symbol : std::u16string(u"SCqb$1 ") + char16_t(0) + char16_t(0x164)) {
    EXPECT_EQ(0, OutputConversionSpec_setSymbol(&directive, symbol)) << int(symbol);
    EXPECT_EQ(0, OutputConversionSpec_isValidSymbol__(symbol));
  }
  EXPECT_EQ('A', OutputConversionSpec_getSymbol(&directive));  // a refused character is not stored
  EXPECT_EQ(nullptr, OutputConversionSpec_getConvertedValue(&directive));
  EXPECT_EQ(0u, OutputConversionSpec_getConvertedValueSize(&directive));
  EXPECT_EQ(0, OutputConversionSpec_isNegative(&directive));
  EXPECT_EQ(nullptr, OutputConversionSpec_getWriteCountPointer(&directive));
  OutputConversionSpecXtor(&directive);
}

// One conversion parsed, converted and written by itself, with its arguments in a list.
std::u16string Converted(const char16_t* text, long* used, ...) {
  va_list arguments;
  va_start(arguments, used);
  ZYR_UTF16 buffer[32];
  OutputStream out;
  OutputStreamCtor(&out, nullptr, buffer, 32);
  OutputConversion conversion;
  OutputConversionCtor(&conversion);
  *used = OutputConversion_parse(&conversion, U(text), &arguments);
  // The steps depend on each other: the parse reads the '*' values from the list, setArgs passes
  // the parsed parts on, toString takes the value that follows in the same list, and output adds
  // sign, prefix and fill. After a failed parse nothing is written and the result is empty.
  if (*used >= 0) {
    OutputConversion_setArgs(&conversion);
    OutputConversion_toString(&conversion, &arguments);
    EXPECT_GE(OutputConversion_output(&conversion, &out, 0), 0);
  }
  OutputConversionXtor(&conversion);
  va_end(arguments);
  return S(buffer, OutputStream_getWrittenChars(&out));
}

TEST(U16ConversionParts, OneConversionByItself) {
  long used = 0;
  // Width 5 includes the sign, so 42 gets two zeros. Four units are used, and "tail" is left to
  // the caller.
  EXPECT_EQ(u"+0042", Converted(u"+05dtail", &used, 42));
  EXPECT_EQ(4, used);
  // The arguments are taken in order as width 8, precision 4 and value 255; the six units of
  // 0x00ff get two blanks.
  EXPECT_EQ(u"  0x00ff", Converted(u"#*.*x", &used, 8, 4, 255));
  EXPECT_EQ(5, used);
  EXPECT_EQ(u"", Converted(u"++d", &used, 1));
  EXPECT_EQ(-1, used);
}

TEST(U16ConversionParts, DigitsInAnyBase) {
  struct Case {
    char symbol;
    unsigned long long value;
    // In alternative octal one zero is left for the prefix: precision 5 gives "0010" here, where
    // the complete conversion writes "00010". The base must lie between 2 and 36; 1 and 37 return
    // -1 and produce no digits.
    int base, upper, precision, alternative, rc;
    const char16_t* digits;
  } const cases[] = {
      {'d', 0, 10, 0, -1, 0, 0, u"0"},
      {'d', 0, 10, 0, 0, 0, 0, u""},
      {'o', 0, 8, 0, 0, 1, 0, u"0"},
      {'o', 8, 8, 0, 5, 1, 0, u"0010"},
      {'o', 8, 8, 0, 5, 0, 0, u"10"},
      {'x', 255, 16, 1, 4, 0, 0, u"00FF"},
      {'b', 5, 2, 0, -1, 0, 0, u"101"},
      {'z', 35 * 36 + 10, 36, 0, -1, 0, 0, u"za"},
      {'u', ~0ULL, 10, 0, -1, 0, 0, u"18446744073709551615"},
      {'d', 1, 1, 0, -1, 0, -1, u""},
      {'d', 1, 37, 0, -1, 0, -1, u""},
  };
  for (auto const& c : cases) {
    OutputConversionSpec directive;
    OutputConversionSpecCtor(&directive);
    // Set directly, because setSymbol refuses letters such as 'b' that are no conversion
    // characters.
    directive.symbol = static_cast<ZYR_UTF16>(c.symbol);
    EXPECT_EQ(c.rc, OutputConversionSpec_itoa__(&directive, c.value, c.base, c.upper, c.precision, c.alternative));
    // No digits may also mean no buffer, so a null pointer is read as an empty text.
    std::u16string const seen = directive.convertedValue != nullptr
                                    ? S(directive.convertedValue, directive.convertedValueSize)
                                    : std::u16string();
    EXPECT_EQ(std::u16string(c.digits), seen) << c.symbol << " base " << c.base << " value " << c.value;
    OutputConversionSpecXtor(&directive);
  }
  EXPECT_EQ(36u, std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(itoa_printf_upper_digits)));
  // The digit tables are indexed by digit value, so base 36 needs index 35, the 'z'.
  EXPECT_EQ('z', itoa_printf_lower_digits[35]);
}

// The text alone: no sign, width or prefix; the sign is only flagged.
std::u16string DirectiveText(char symbol, int kind, int precision, bool* negative, ...) {
  va_list arguments;
  va_start(arguments, negative);
  OutputConversionSpec directive;
  OutputConversionSpecCtor(&directive);
  OutputConversionSpec_setSymbol(&directive, static_cast<ZYR_UTF16>(symbol));
  LengthModifier modifier{kind};
  OutputConversionSpec_toString(&directive, &modifier, 0, precision, &arguments);
  va_end(arguments);
  *negative = OutputConversionSpec_isNegative(&directive) != 0;
  // Copied before the destructor below runs, as the converted text is reached through the
  // directive.
  std::u16string text =
      directive.convertedValue != nullptr ? S(directive.convertedValue, directive.convertedValueSize) : u"";
  OutputConversionSpecXtor(&directive);
  return text;
}

TEST(U16ConversionParts, TextWithoutSignOrFill) {
  bool negative = false;
  EXPECT_EQ(u"42", DirectiveText('d', 0, -1, &negative, -42));
  EXPECT_TRUE(negative);
  // The magnitude of the smallest 64-bit value is one more than the largest signed one, so it has
  // to be held unsigned while the sign is kept as a flag.
  EXPECT_EQ(u"9223372036854775808", DirectiveText('d', 16, -1, &negative, INT64_MIN));
  EXPECT_TRUE(negative);
  EXPECT_EQ(u"he", DirectiveText('s', 0, 2, &negative, U(u"hello")));
  EXPECT_FALSE(negative);
  // Floating-point text loses its minus in the same way, so that fill zeros can later go between
  // sign and digits.
  EXPECT_EQ(u"1.50", DirectiveText('f', 0, 2, &negative, -1.5));
  EXPECT_TRUE(negative);
  EXPECT_EQ(u"(nil)", DirectiveText('p', 0, -1, &negative, static_cast<void*>(nullptr)));
}

}  // namespace
