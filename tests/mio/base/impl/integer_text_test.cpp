/*
 * Compares integer formatting with the standard library and with fixed expectations, from the
 * basic writer up to the forms with a buffer size. Flag 0x200 selects decimal, 0x400 octal and
 * 0x800 hexadecimal, with 0x4 added for upper case. Buffers are filled with '#' beforehand where
 * it matters, which shows how far a call wrote. The sized forms differ in how they refuse: one
 * returns null, the others raise an out-of-range error.
 */
#include "mio/base/impl/integer_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "conversions_test_support.hpp"

namespace {

using mion::impl::write_integer;

// Formats into a marked buffer and returns what was written. With width 0 the text is
// zero-terminated; with a positive width exactly that many characters are taken, because no
// terminator is written then.
template <class T>
std::string written(T value, mion::impl::FmtFlags flags, int width, unsigned long* result = nullptr) {
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  const unsigned long r = write_integer<T>(value, buf, flags, width);
  if (result) *result = r;
  return std::string(buf, width == 0 ? std::strlen(buf) : static_cast<std::size_t>(width > 0 ? width : 0));
}

TEST(IntegerText, HexTables) {
  EXPECT_STREQ(mion::impl::hexCharTable(false), "0123456789abcdefx");
  EXPECT_STREQ(mion::impl::hexCharTable(true), "0123456789ABCDEFX");
  EXPECT_EQ(mion::impl::hexCharTable(false)[10], 'a');
  // Index 16, just past the digits, holds the letter of the prefix in matching case.
  EXPECT_EQ(mion::impl::hexCharTable(true)[16], 'X');
}

// Limits of every width in every base, compared with the standard library.
TEST(IntegerText, LimitsOfEachWidth) {
  auto check = [](auto value) {
    using T = decltype(value);
    using U = std::make_unsigned_t<T>;
    SCOPED_TRACE(std::to_string(value));
    const std::string dec = std::to_string(value);
    char hex[32], oct[32], hexUp[32];
    // The cast goes through the unsigned type of the same width first. Otherwise the 8-bit -128
    // would be sign-extended and print as ffffffffffffff80, not 80.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(static_cast<U>(value)));
    std::snprintf(hexUp, sizeof hexUp, "%llX", static_cast<unsigned long long>(static_cast<U>(value)));
    std::snprintf(oct, sizeof oct, "%llo", static_cast<unsigned long long>(static_cast<U>(value)));
    unsigned long r = 0;
    EXPECT_EQ(written<T>(value, 0x200, 0, &r), dec);
    // With width 0 the result counts the terminator as well.
    EXPECT_EQ(r, dec.size() + 1);
    EXPECT_EQ(written<T>(value, 0x800, 0, &r), hex);
    EXPECT_EQ(r, std::strlen(hex) + 1);
    EXPECT_EQ(written<T>(value, 0x804, 0), hexUp);
    EXPECT_EQ(written<T>(value, 0x400, 0), oct);
  };
  check(std::numeric_limits<std::int8_t>::min());
  check(std::numeric_limits<std::uint8_t>::max());
  check(std::numeric_limits<std::int16_t>::min());
  check(std::numeric_limits<std::int16_t>::max());
  check(std::numeric_limits<std::uint16_t>::max());
  check(std::numeric_limits<std::int32_t>::min());
  check(std::numeric_limits<std::int32_t>::max());
  check(std::numeric_limits<std::uint32_t>::max());
  check(std::numeric_limits<std::int64_t>::min());
  check(std::numeric_limits<std::int64_t>::max());
  check(std::numeric_limits<std::uint64_t>::max());
  check(std::int64_t{0});
  check(std::int32_t{-1});
}

// With width 0 the result is the text length plus one; with a positive width it is the larger of
// length and width. So 12345 in width 3 answers 5, and a result above the width tells the caller
// that digits were lost.
TEST(IntegerText, WidthRules) {
  struct Case {
    long value;
    unsigned flags;
    int width;
    const char* text;
    unsigned long result;
  } cases[] = {
      {std::numeric_limits<long>::min(), 0x200, 0, "-9223372036854775808", 21},
      {12345, 0x200, 3, "345", 5},  // cut to the low digits; result tells
      {7, 0x200, 3, "007", 3},
      {-5, 0x200, 4, "00-5", 4},  // zeros stand in front of the sign
      {-1, 0x800, 0, "ffffffffffffffff", 17},
      {-1, 0x804, 0, "FFFFFFFFFFFFFFFF", 17},
      {-1, 0x400, 0, "1777777777777777777777", 23},
      {0, 0x800, 0, "0", 2},
      {0, 0x400, 2, "00", 2},
      {255, 0x800, 4, "00ff", 4},
      {42, 0x000, 0, "42", 3},  // no base bits: decimal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned long r = 0;
    EXPECT_EQ(written<long>(c.value, c.flags, c.width, &r), c.text);
    EXPECT_EQ(r, c.result);
  }
  // A negative width writes nothing and answers the length.
  char buf[4] = {'#', '#', '#', '#'};
  // Four is the length of "-123" without a terminator, so this form can measure a text beforehand.
  EXPECT_EQ(write_integer<long>(-123, buf, 0x200, -1), 4u);
  EXPECT_EQ(buf[0], '#');
}

TEST(IntegerText, SignedDecimalIntoSizedBuffer) {
  char buf[16];
  // Eleven characters and the terminator fill the 12 bytes exactly. The value is written as a
  // subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(mion::impl::iToA(-2147483647 - 1, buf, 12u), buf);
  EXPECT_STREQ(buf, "-2147483648");
  EXPECT_EQ(mion::impl::iToA(0, buf, 2u), buf);
  EXPECT_STREQ(buf, "0");
  EXPECT_EQ(mion::impl::iToA(2147483647, buf, 11u), buf);
  EXPECT_STREQ(buf, "2147483647");

  // Too small: the start of the text, terminated, and null.
  EXPECT_EQ(mion::impl::iToA(-2147483647 - 1, buf, 5u), nullptr);
  // Five bytes hold four characters and the terminator; the leading part is kept, unlike the width
  // rule, which keeps the trailing digits.
  EXPECT_STREQ(buf, "-214");
  EXPECT_EQ(mion::impl::iToA(2147483647, buf, 10u), nullptr);
  EXPECT_STREQ(buf, "214748364");
  buf[0] = '#';
  // With size zero there is no room even for a terminator, so the buffer stays untouched.
  EXPECT_EQ(mion::impl::iToA(5, buf, 0u), nullptr);
  EXPECT_EQ(buf[0], '#');
}

TEST(IntegerText, FixedFlagsForms) {
  char buf[32];
  std::memset(buf, '#', sizeof buf);
  // The arguments after the buffer are its size and the width. A width equal to the size is
  // allowed since no terminator is added, and the '#' behind the digits proves it.
  EXPECT_EQ((mion::impl::iToA<unsigned short, 20u, 512>(123, buf, 5, 5)), 5u);
  EXPECT_EQ(std::string(buf, 6), "00123#");
  EXPECT_EQ((mion::impl::iToA<unsigned short, 20u, 512>(65535, buf, 21, 0)), 6u);
  EXPECT_STREQ(buf, "65535");
  EXPECT_EQ((mion::impl::iToA<short, 20u, 512>(-32768, buf, 21, 0)), 7u);
  EXPECT_STREQ(buf, "-32768");
  EXPECT_EQ((mion::impl::iToA<unsigned int, 20u, 512>(4294967295u, buf, 21, 0)), 11u);
  EXPECT_STREQ(buf, "4294967295");
  EXPECT_EQ((mion::impl::iToA<unsigned long, 20u, 512>(18446744073709551615ul, buf, 21, 0)), 21u);
  EXPECT_STREQ(buf, "18446744073709551615");
  // Negative values print in the width of their own type: eight f digits for an int, plus one for
  // the terminator.
  EXPECT_EQ((mion::impl::iToA<int, 16u, 2048>(-1, buf, 17, 0)), 9u);
  EXPECT_STREQ(buf, "ffffffff");
  // Fields of a date written by width into exactly sized buffers.
  EXPECT_EQ((mion::impl::iToA<short, 20u, 512>(2024, buf, 4, 4)), 4u);
  EXPECT_EQ(std::string(buf, 4), "2024");
  // Run-time base.
  EXPECT_EQ(mion::impl::iToA<long>(255, buf, 17, 16, 0), 3u);
  EXPECT_STREQ(buf, "ff");
  EXPECT_EQ(mion::impl::iToA<long>(-42, buf, 21, 10, 0), 4u);
  EXPECT_STREQ(buf, "-42");
}

TEST(IntegerText, FixedFlagsFormsRaiseWhenTheTextDoesNotFit) {
  char buf[32];
  // Cut by the width: the cut text stays in the buffer.
  std::memset(buf, '#', sizeof buf);
  convtest::Raised r =
      convtest::raise<mion::out_of_range>([&] { mion::impl::iToA<unsigned short, 20u, 512>(123, buf, 5, 2); });
  EXPECT_TRUE(r.raised);
  // The text has 3 digits and the width is 2, which gives index 3 and the range [2, 2). The error
  // comes after writing, so the low digits "23" are already in the buffer.
  EXPECT_EQ(r.message, "Index 3 out of range [2, 2)");
  EXPECT_EQ(std::string(buf, 3), "23#");

  // Too small for the text with its zero byte: nothing written.
  std::memset(buf, '#', sizeof buf);
  r = convtest::raise<mion::out_of_range>([&] { mion::impl::iToA<unsigned short, 20u, 512>(65535, buf, 4, 0); });
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.number, 1000003);
  // "65535" needs 6 bytes with its terminator and the buffer has 4. This is checked before
  // writing, so the first byte keeps its mark.
  EXPECT_EQ(r.message, "Index 6 out of range [0, 4)");
  EXPECT_EQ(buf[0], '#');

  // A width larger than the buffer.
  r = convtest::raise<mion::out_of_range>([&] { mion::impl::iToA<unsigned short, 20u, 512>(1, buf, 3, 1000); });
  // The width itself is checked against the size, even though the number has only one digit;
  // otherwise the zero padding would run past the buffer.
  EXPECT_EQ(r.message, "Index 1000 out of range [0, 3)");
  EXPECT_EQ(buf[0], '#');

  // Exactly fitting does not raise.
  r = convtest::raise<mion::out_of_range>([&] { mion::impl::iToA<unsigned short, 20u, 512>(65535, buf, 6, 0); });
  EXPECT_FALSE(r.raised);
  EXPECT_STREQ(buf, "65535");
}

}  // namespace
