// DATE, TIME and TIMESTAMP parameters (the fields on the wire) and the
// integer-encoded DAYDATE, SECONDTIME, LONGDATE and SECONDDATE (counts since
// 0001-01-01, Julian before 1582-10-15) from the ODBC structures.
#include "Interfaces/VELQOR/Conversion/Translators/DateTimeTranslators.hpp"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../Output/ConversionTestSupport.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

// These helpers cast without checking, so that tests can build impossible values: year -1, month
// 13 or hour 25 arrive in the structure as given and the translator has to refuse them.
tagDATE_STRUCT date(int y, int m, int d) { return {std::int16_t(y), std::uint16_t(m), std::uint16_t(d)}; }
tagSQL_TIME_STRUCT timeOfDay(int h, int m, int s) { return {std::uint16_t(h), std::uint16_t(m), std::uint16_t(s)}; }
// The last argument is the fraction in billionths of a second, so 100 is one LONGDATE unit and
// 1000000 one millisecond.
tagSQL_TIMESTAMP_STRUCT stamp(int y, int mo, int d, int h, int mi, int s, std::uint32_t f = 0) {
  return {
      std::int16_t(y), std::uint16_t(mo), std::uint16_t(d), std::uint16_t(h), std::uint16_t(mi), std::uint16_t(s), f};
}

// The row's bytes, or "E" and the code of the one error recorded.
template <class Class, unsigned char Code, class V>
std::string bind(const V& value, std::size_t room = 1 << 10) {
  // Declared before the translator, which is built from it, and made anew for each call so that
  // the error count below belongs to this value alone.
  RecordingItem item;
  Class translator{2, 2, parameter(Code), item};
  PartBuffer buffer(room);
  Translator& base = translator;  // every overload, also those the class leaves to the base
  const VELQOR_Retcode rc = base.translateInput(buffer.part, item, value, nullptr);
  if (rc == VELQOR_OK) {
    EXPECT_TRUE(item.errors.empty());
    return buffer.hex();
  }
  // Checked for a full buffer as well as for errors: neither may leave part of a value behind.
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  // A full buffer is an outcome of its own, not an error. The second text gives a test away that
  // finds an error recorded as well.
  if (rc == VELQOR_BUFFER_FULL) return item.errors.empty() ? "full" : "full with error";
  return item.errors.size() == 1 ? "E" + std::to_string(int(item.errors[0].code)) : "no single error";
}

// The wrappers below tie a class to its type code, which is also the first byte of the row: 14 is
// 0e, 16 is 10, 63 is 3f.
template <class V>
std::string asDate(const V& v) {
  return bind<DateTranslator, 14>(v);
}
template <class V>
std::string asTime(const V& v) {
  return bind<TimeTranslator, 15>(v);
}
template <class V>
std::string asTimestamp(const V& v) {
  return bind<TimestampTranslator, 16>(v);
}

// The wire form of an integer-encoded value: code, then little-endian bytes.
std::string encoded(unsigned code, long long value, int width) {
  // Forty characters are ample: the widest value takes 2 for the code, 16 for eight bytes and one
  // for the terminator.
  char text[40];
  int n = std::snprintf(text, sizeof text, "%02x", code);
  // The lowest byte comes first: 43201 = 0xa8c1 as a SECONDTIME in four bytes gives 40c1a80000.
  for (int i = 0; i < width; ++i)
    n += std::snprintf(text + n, sizeof text - n, "%02x", unsigned(value >> (8 * i)) & 0xFF);
  return text;
}
template <class V>
std::string asDaydate(const V& v) {
  return bind<DaydateTranslator, 63>(v);
}
template <class V>
std::string asSecondtime(const V& v) {
  return bind<SecondtimeTranslator, 64>(v);
}
template <class V>
std::string asLongdate(const V& v) {
  return bind<LongdateTranslator, 61>(v);
}
template <class V>
std::string asSeconddate(const V& v) {
  return bind<SeconddateTranslator, 62>(v);
}
// The day and second-of-day counts take four bytes, the two timestamp counts eight; with the type
// code a row is 5 or 9 bytes long.
std::string daydate(long long v) { return encoded(63, v, 4); }
std::string secondtime(long long v) { return encoded(64, v, 4); }
std::string longdate(long long v) { return encoded(61, v, 8); }
std::string seconddate(long long v) { return encoded(62, v, 8); }

// The year goes low byte first with the top bit of its high byte set, the month counts from zero
// and the day from one. 2024 = 0x07e8 becomes e887, February 01 and the 29th 1d. The empty date
// lacks the top bit, which is how it differs from a real one.
TEST(DateTimeTranslators, DateWireBytes) {
  EXPECT_EQ(asDate(date(2024, 2, 29)), "0ee887011d");
  EXPECT_EQ(asDate(date(1, 1, 1)), "0e01800001");
  EXPECT_EQ(asDate(date(9999, 12, 31)), "0e0fa70b1f");
  EXPECT_EQ(asDate(date(2000, 2, 29)), "0ed087011d");
  EXPECT_EQ(asDate(date(0, 0, 0)), "0e00000000");  // the empty date
  // A timestamp keeps its date; its time is not looked at.
  EXPECT_EQ(asDate(stamp(1999, 12, 31, 25, 61, 61, 999999999)), "0ecf870b1f");
  // Leap years follow the Gregorian rule here, so 1900 has no 29 February. The year must lie
  // between 1 and 9999, and a zero year is accepted only when month and day are zero too.
  for (const auto& bad : {date(2023, 2, 29), date(1900, 2, 29), date(2023, 4, 31), date(0, 1, 1), date(-1, 1, 1),
                          date(10000, 1, 1), date(2024, 13, 1), date(2024, 0, 1), date(2024, 1, 0)}) {
    EXPECT_EQ(asDate(bad), "E16") << bad.year << "-" << bad.month << "-" << bad.day;
  }
  // The time is ignored even when the date is empty; the TIMESTAMP type refuses the same
  // structure.
  EXPECT_EQ(asDate(stamp(0, 0, 0, 12, 0, 0)), "0e00000000");
  EXPECT_EQ(asDate(timeOfDay(12, 0, 0)), "E14");
}

// The hour carries a top bit that marks the value as present, then come the minute and the
// milliseconds within the minute, low byte first. For 13:45:30 that is 8d, 2d and 30000 = 0x7530
// as 3075.
TEST(DateTimeTranslators, TimeWireBytes) {
  EXPECT_EQ(asTime(timeOfDay(13, 45, 30)), "0f8d2d3075");
  EXPECT_EQ(asTime(timeOfDay(0, 0, 0)), "0f80000000");  // midnight, not empty
  EXPECT_EQ(asTime(timeOfDay(24, 0, 0)), "0f98000000");
  // The fraction of a timestamp is dropped, its date never looked at.
  EXPECT_EQ(asTime(stamp(0, 13, 45, 23, 59, 59, 999999999)), "0f973b78e6");
  // Hour 24 is accepted with zero minutes and seconds alone, and a 60th second is refused.
  for (const auto& bad : {timeOfDay(24, 0, 1), timeOfDay(24, 1, 0), timeOfDay(23, 60, 0), timeOfDay(23, 59, 60)}) {
    EXPECT_EQ(asTime(bad), "E20") << bad.hour << ":" << bad.minute << ":" << bad.second;
  }
  EXPECT_EQ(asTime(date(2024, 1, 1)), "E14");
}

// The row joins the four bytes of a DATE and the four of a TIME behind one code. The fraction is
// cut to milliseconds: 30.123456789 seconds give 30123 = 0x75ab, written ab75.
TEST(DateTimeTranslators, TimestampWireBytes) {
  EXPECT_EQ(asTimestamp(stamp(2024, 2, 29, 13, 45, 30, 123456789)), "10e887011d8d2dab75");
  EXPECT_EQ(asTimestamp(stamp(0, 0, 0, 0, 0, 0)), "100000000000000000");
  // Midnight on a real date keeps the top bit in the hour (80); the empty timestamp above has
  // zeros throughout.
  EXPECT_EQ(asTimestamp(stamp(2024, 2, 29, 0, 0, 0)), "10e887011d80000000");
  EXPECT_EQ(asTimestamp(stamp(2024, 2, 29, 24, 0, 0)), "10e887011d98000000");
  EXPECT_EQ(asTimestamp(stamp(2024, 2, 29, 23, 59, 59, 999999999)), "10e887011d973b5fea");  // truncated to 999 ms
  EXPECT_EQ(asTimestamp(date(2024, 2, 29)), "10e887011d80000000");                          // midnight
  EXPECT_EQ(asTimestamp(date(0, 0, 0)), "100000000000000000");
  EXPECT_EQ(asTimestamp(stamp(0, 0, 0, 12, 0, 0)), "E24");                 // a time without a date
  EXPECT_EQ(asTimestamp(stamp(0, 0, 0, 0, 0, 0, 1)), "E24");               // a fraction without a date
  EXPECT_EQ(asTimestamp(stamp(2024, 1, 1, 0, 0, 59, 1000000000)), "E24");  // more than a second
  EXPECT_EQ(asTimestamp(stamp(2024, 1, 1, 24, 0, 1)), "E24");
  EXPECT_EQ(asTimestamp(stamp(2023, 2, 29, 0, 0, 0)), "E24");
  EXPECT_EQ(asTimestamp(date(2023, 2, 29)), "E24");
  EXPECT_EQ(asTimestamp(timeOfDay(1, 2, 3)), "E14");
}

// Pins the wording, because the value shown is built from the structure: nine digits of fraction
// for a timestamp, a sign in front of a negative year, and no time when a date was bound.
// LONGDATE, code 61, reports its value as a TIMESTAMP.
TEST(DateTimeTranslators, MessagesNameTheRefusedValue) {
  const struct {
    // Takes the base class, so one table can hold calls for different types and different
    // structures.
    std::function<VELQOR_Retcode(Translator&, Translator::Part&, RecordingItem&)> call;
    unsigned char code;
    ErrorCode error;
    // Null marks the one value that is accepted: a fraction of 5 billionths is dropped by
    // TIMESTAMP without an error.
    const char* text;
  } cases[] = {
      {[](Translator& t, auto& p, auto& i) { return t.translateInput(p, i, stamp(2024, 2, 30, 10, 0, 0), nullptr); },
       14, ERR_ILLEGAL_DATE_VALUE_TEXT, "Illegal DATE value for parameter/column (3): '2024-02-30 10:00:00.000000000'"},
      {[](Translator& t, auto& p, auto& i) { return t.translateInput(p, i, date(-1, 2, 3), nullptr); }, 14,
       ERR_ILLEGAL_DATE_VALUE_TEXT, "Illegal DATE value for parameter/column (3): '-0001-02-03'"},
      {[](Translator& t, auto& p, auto& i) { return t.translateInput(p, i, timeOfDay(25, 0, 0), nullptr); }, 15,
       ERR_ILLEGAL_TIME_VALUE_TEXT, "Illegal TIME value for parameter/column (3): '25:00:00'"},
      {[](Translator& t, auto& p, auto& i) { return t.translateInput(p, i, date(2024, 1, 1), nullptr); }, 15,
       ERR_CONVERSION_NOT_SUPPORTED,
       "Conversion not supported for parameter/column (3), source type DATE and target type TIME"},
      {[](Translator& t, auto& p, auto& i) { return t.translateInput(p, i, date(1582, 10, 10), nullptr); }, 61,
       ERR_ILLEGAL_TIMESTAMP_VALUE_TEXT, "Illegal TIMESTAMP value for parameter/column (3): '1582-10-10'"},
      {[](Translator& t, auto& p, auto& i) { return t.translateInput(p, i, stamp(2024, 1, 1, 0, 0, 0, 5), nullptr); },
       16, ERR_UNKNOWN_ERROR, nullptr},
  };
  for (const auto& c : cases) {
    RecordingItem item;
    // The class comes from the factory by type code, which also ties the codes in the table to
    // their translators.
    Translator* translator = Translator::create(3, 3, parameter(c.code), item);
    ASSERT_NE(translator, nullptr);
    PartBuffer buffer;
    const VELQOR_Retcode rc = c.call(*translator, buffer.part, item);
    if (c.text == nullptr) {
      EXPECT_EQ(rc, VELQOR_OK);
      EXPECT_TRUE(item.errors.empty());
    } else {
      EXPECT_EQ(rc, VELQOR_NOT_OK);
      EXPECT_EQ(item.only().code, c.error);
      EXPECT_EQ(item.only().text, c.text);
    }
    // The checks above use EXPECT and don't leave the loop, so the translator is given back after
    // a failed check too.
    Translator::release(translator, item.getTranslatorAllocator());
  }
}

// SECONDTIME is the second of the day plus one, since 0 stands for the empty value: noon is 43200
// + 1, and 24:00:00 gives 86401, one more than 23:59:59. DAYDATE numbers the days from 0001-01-01
// as 1, again with 0 for empty.
TEST(DateTimeTranslators, SecondtimeAndDaydate) {
  EXPECT_EQ(asSecondtime(timeOfDay(0, 0, 0)), secondtime(1));
  EXPECT_EQ(asSecondtime(timeOfDay(12, 0, 0)), secondtime(43201));
  EXPECT_EQ(asSecondtime(timeOfDay(23, 59, 59)), secondtime(86400));
  EXPECT_EQ(asSecondtime(timeOfDay(24, 0, 0)), secondtime(86401));
  EXPECT_EQ(asSecondtime(timeOfDay(24, 0, 1)), "E20");
  EXPECT_EQ(asSecondtime(timeOfDay(23, 60, 0)), "E20");
  // A timestamp with an empty date still has a time, so zeros give midnight (1) and not the empty
  // value (0).
  EXPECT_EQ(asSecondtime(stamp(0, 0, 0, 0, 0, 0)), secondtime(1));
  EXPECT_EQ(asSecondtime(stamp(0, 13, 45, 12, 0, 0)), secondtime(43201));
  EXPECT_EQ(asSecondtime(date(2024, 1, 1)), "E14");

  // The count runs on across the calendar switch: 4 October 1582 is 577737 and 15 October, the day
  // after it, 577738. Before the switch every fourth year is a leap year, so 1500-02-29 exists;
  // after it 1700 and 1900 have no such day. 0004-02-29 is 3 * 365 + 31 + 29 = 1155.
  const struct {
    tagDATE_STRUCT date;
    long long expected;  // -1: refused
  } days[] = {
      {date(1, 1, 1), 1},          {date(4, 2, 29), 1155},                                       // a Julian leap day
      {date(1500, 2, 28), 547568}, {date(1500, 2, 29), 547569},                                  // Julian, so it exists
      {date(1500, 3, 1), 547570},  {date(1582, 10, 4), 577737},   {date(1582, 10, 15), 577738},  // the next day
      {date(1582, 10, 5), -1},  // the ten days the switch skipped
      {date(1582, 10, 14), -1},    {date(1600, 2, 29), 584084},   {date(1700, 2, 29), -1},
      {date(1900, 2, 29), -1},     {date(1970, 1, 1), 719165},    {date(2000, 1, 1), 730122},
      {date(2000, 2, 29), 730181}, {date(9999, 12, 31), 3652061}, {date(0, 1, 1), -1},
      {date(10000, 1, 1), -1},     {date(1500, 2, 30), -1},       {date(0, 0, 0), 0},
  };
  for (const auto& c : days) {
    EXPECT_EQ(asDaydate(c.date), c.expected < 0 ? "E16" : daydate(c.expected))
        << c.date.year << "-" << c.date.month << "-" << c.date.day;
  }
  EXPECT_EQ(asDaydate(stamp(2000, 1, 1, 25, 61, 61)), daydate(730122));  // its time is not looked at
  // The date alone decides, so noon on the empty date is the empty DAYDATE.
  EXPECT_EQ(asDaydate(stamp(0, 0, 0, 12, 0, 0)), daydate(0));
  EXPECT_EQ(asDaydate(stamp(1582, 10, 6, 0, 0, 0)), "E16");
  EXPECT_EQ(asDaydate(timeOfDay(1, 0, 0)), "E14");
}

// LONGDATE counts units of 100 nanoseconds and SECONDDATE seconds, both from 1. A value is
// (DAYDATE - 1) times the units of a day, plus the time of day, plus 1, where a day has
// 864000000000 units or 86400 seconds.
TEST(DateTimeTranslators, LongdateAndSeconddate) {
  EXPECT_EQ(asLongdate(stamp(1, 1, 1, 0, 0, 0)), longdate(1));
  // 99 nanoseconds are less than one unit and are cut off; 100 make the next value.
  EXPECT_EQ(asLongdate(stamp(1, 1, 1, 0, 0, 0, 99)), longdate(1));
  EXPECT_EQ(asLongdate(stamp(1, 1, 1, 0, 0, 0, 100)), longdate(2));
  EXPECT_EQ(asLongdate(stamp(1970, 1, 1, 0, 0, 0)), longdate(621357696000000001LL));
  // The day part is 730180 * 864000000000 = 630875520000000000. The time adds 45296 seconds =
  // 452960000000 units, the fraction 7890123, and the final 1 gives ...967890124; the last 45
  // nanoseconds are lost.
  EXPECT_EQ(asLongdate(stamp(2000, 2, 29, 12, 34, 56, 789012345)), longdate(630875972967890124LL));
  EXPECT_EQ(asLongdate(date(2000, 2, 29)), longdate(630875520000000001LL));
  // The highest value is 3652061 whole days of units. One more is what 24:00:00 on this day would
  // give, and that number is kept for NULL, so the list below has it refused.
  EXPECT_EQ(asLongdate(stamp(9999, 12, 31, 23, 59, 59, 999999999)), longdate(3155380704000000000LL));
  // The last unit of the Julian part is followed by the first of the Gregorian.
  EXPECT_EQ(asLongdate(stamp(1582, 10, 4, 23, 59, 59, 999999900)), longdate(577737LL * 864000000000LL));
  EXPECT_EQ(asLongdate(stamp(1582, 10, 15, 0, 0, 0)), longdate(577737LL * 864000000000LL + 1));
  EXPECT_EQ(asLongdate(stamp(1500, 2, 29, 0, 0, 0)), longdate(547568LL * 864000000000LL + 1));
  EXPECT_EQ(asLongdate(stamp(0, 0, 0, 0, 0, 0)), longdate(0));
  EXPECT_EQ(asLongdate(date(0, 0, 0)), longdate(0));
  // The empty date must come with an empty time and fraction. The largest unsigned fraction is in
  // the list as well, because it exceeds a second and must not carry over into the seconds.
  for (const auto& bad : {stamp(0, 0, 0, 0, 0, 0, 1), stamp(0, 0, 0, 12, 0, 0), stamp(1, 1, 1, 0, 0, 0, 4294967295u),
                          stamp(9999, 12, 31, 24, 0, 0), stamp(1582, 10, 5, 0, 0, 0), stamp(1900, 2, 29, 0, 0, 0),
                          stamp(2024, 1, 1, 23, 59, 60)}) {
    EXPECT_EQ(asLongdate(bad), "E24") << bad.year << " " << bad.hour << " " << bad.fraction;
    EXPECT_EQ(asSeconddate(bad), "E24") << bad.year << " " << bad.hour << " " << bad.fraction;
  }
  // On an earlier day 24:00:00 is accepted and gives the same number as 00:00:00 of the day after.
  EXPECT_EQ(asLongdate(stamp(9999, 12, 30, 24, 0, 0)), longdate(3155380704000000000LL - 864000000000LL + 1));
  EXPECT_EQ(asLongdate(timeOfDay(1, 0, 0)), "E14");

  EXPECT_EQ(asSeconddate(stamp(1, 1, 1, 0, 0, 0)), seconddate(1));
  EXPECT_EQ(asSeconddate(stamp(1970, 1, 1, 0, 0, 0)), seconddate(62135769601LL));
  // The fraction is cut, not rounded: .789 leaves the count at 730180 * 86400 + 45296 + 1.
  EXPECT_EQ(asSeconddate(stamp(2000, 2, 29, 12, 34, 56, 789000000)), seconddate(63087597297LL));
  EXPECT_EQ(asSeconddate(stamp(9999, 12, 31, 23, 59, 59)), seconddate(315538070400LL));
  EXPECT_EQ(asSeconddate(date(1582, 10, 15)), seconddate(577737LL * 86400 + 1));
  EXPECT_EQ(asSeconddate(timeOfDay(1, 0, 0)), "E14");
}

// A text bound as ASCII with its length.
template <class Class, unsigned char Code>
std::string text(const std::string& value) {
  RecordingItem item;
  Class translator{2, 2, parameter(Code), item};
  PartBuffer buffer;
  // The indicator gives the length and the buffer length passed is 0, so a text needs no
  // terminator.
  std::int64_t length = std::int64_t(value.size());
  const VELQOR_Retcode rc = translator.translateAsciiInput(
      buffer.part, item, reinterpret_cast<const unsigned char*>(value.data()), &length, 0, false, false);
  if (rc == VELQOR_OK) {
    EXPECT_TRUE(item.errors.empty());
    return buffer.hex();
  }
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  return item.errors.size() == 1 ? "E" + std::to_string(int(item.errors[0].code)) : "no single error";
}

// Empty or blank text is the empty TIME with hour byte 00, unlike 00:00:00 with 80. Missing
// minutes and seconds read as zero, and the fraction is dropped. Quoted and braced forms are
// stricter: two digits per field, no fraction, no hour 24. A date in front is checked but not
// stored, so month 13 makes the text fail.
TEST(DateTimeTranslators, TimeTexts) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"  12:30  ", "0f8c1e0000"},
      {"", "0f00000000"},
      {"   ", "0f00000000"},
      {"1230", "0f8c1e0000"},
      {"123", "E20"},
      {"12:3", "0f8c030000"},
      {"1230:4", "0f8c1ea00f"},
      {"12:304", "E20"},
      {"12:304.5", "0f8c1ea00f"},
      {"12:30:45.123456789012", "0f8c1ec8af"},
      {"12.30", "E20"},
      {"24:00:00", "0f98000000"},
      {"24", "0f98000000"},
      {"2400", "0f98000000"},
      {"240000", "0f98000000"},
      {"24:00:01", "E20"},
      {"23:59:60", "E20"},
      {"{t '24:00:00'}", "E20"},
      {"'24:00:00'", "E20"},
      {"{t '12:34:56'}", "0f8c22c0da"},
      {"{t'12:34:56'}", "0f8c22c0da"},
      {"{t ' 12:34:56 ' }", "0f8c22c0da"},
      {"'12:34:56'", "0f8c22c0da"},
      {"{ t '12:34:56'}", "E20"},
      {"{T '12:34:56'}", "E20"},
      {"'1:34:56'", "E20"},
      {"'12:34:56.123'", "E20"},
      {"2024-01-02 12:34:56", "0f8c22c0da"},
      {"2024-01-02T12:34:56Z", "0f8c22c0da"},
      {"{ts '2024-01-02 03:04:05'}", "0f83048813"},
      {"2024-01-02", "E20"},
      {"0000-01-01 12:00", "0f8c000000"},
      {"2024-13-01 12:00:00", "E20"},
      {"7", "0f87000000"},
      {"20240102123456", "0f8c22c0da"},
      {"12345678", "E20"},
      {"00:00:00", "0f80000000"},
      {"1\xef\xbc\x92:00", "E20"},
  };
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  for (const auto& c : cases) EXPECT_EQ((text<TimeTranslator, 15>(c.text)), c.expected) << c.text;
}

// A missing month or day reads as 1, separators may be mixed, and a year of two digits is taken
// literally: 24 is the year 24, sent as 1880. A time behind the date is dropped, yet hour 25 still
// makes the text fail. 1500-02-29 is refused here, while DAYDATE accepts it.
TEST(DateTimeTranslators, DateTexts) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2024-1-2", "0ee8870002"},
      {"2024/01/02", "0ee8870002"},
      {"2024.01.02", "0ee8870002"},
      {"2024/01-02", "0ee8870002"},
      {" 2024-01-02 ", "0ee8870002"},
      {"2024", "0ee8870001"},
      {"2024-01", "0ee8870001"},
      {"24-01-02", "0e18800002"},
      {"2024-02-29", "0ee887011d"},
      {"2000-02-29", "0ed087011d"},
      {"2023-02-29", "E16"},
      {"1900-02-29", "E16"},
      {"1500-02-29", "E16"},
      {"0000-01-01", "E16"},
      {"9999-12-31", "0e0fa70b1f"},
      {"10000-01-01", "E16"},
      {"2024-01-02 23:59:60", "0ee8870002"},
      {"2024-01-02 25:00", "E16"},
      {"{d '2024-01-02'}", "E16"},
      {"'2024-01-02'", "0ee8870002"},
      {"{ts '2024-01-02 00:00:00'}", "0ee8870002"},
      {"'2024-1-02'", "E16"},
      {"'2024-21-02'", "E16"},
      // The empty value only when the whole text reads as zeros.
      {"0000-00-00", "0e00000000"},
      {"'0000-00-00'", "0e00000000"},
      {"0", "0e00000000"},
      {"0000", "0e00000000"},
      {"000000", "0e00000000"},
      {"00000000", "0e00000000"},
      {"0000-00-00x", "E16"},
      {"0x", "E16"},
      {"00:00", "E16"},
      {"00000101", "E16"},
      {"", "0e00000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((text<DateTranslator, 14>(c.text)), c.expected) << c.text;
  }
}

// The digits after the point count by place: 5.1 seconds are 5100 = 0x13ec (ec13) and 5.12 are
// 5120 = 0x1400 (0014). Places beyond milliseconds are dropped. A zone of Z or up to 24:00 is
// checked and then ignored, without moving the time.
TEST(DateTimeTranslators, TimestampTexts) {
  const struct {
    const char* text;
    // Blanks split the bytes for the reader and are taken out before the comparison. In 2024.01.02
    // 12.30 the second point starts a fraction: the result is 12:00:00.300, with 300 = 0x012c as
    // 2c01.
    const char* expected;
  } cases[] = {
      {"2024-01-02 03:04:05.1", "10e8870002 8304ec13"},
      {"2024-01-02 03:04:05.12", "10e8870002 83040014"},
      {"2024-01-02 03:04:05.123456789", "10e8870002 83040314"},
      {"2024-01-02 03:04:05.1234567891234", "10e8870002 83040314"},
      {"2024-01-02 03:04:05.", "E24"},
      {"'2024-01-02 03:04:05.'", "10e8870002830488 13"},
      {"2024-01-02 03:04:05Z", "10e8870002830488 13"},
      {"2024-01-02 03:04:05+05", "10e8870002830488 13"},
      {"2024-01-02 03:04:05+0530", "10e8870002830488 13"},
      {"2024-01-02 03:04:05+05:30", "10e8870002830488 13"},
      {"2024-01-02 03:04:05-05:30", "10e8870002830488 13"},
      {"2024-01-02 03:04:05+24:00", "10e8870002830488 13"},
      {"2024-01-02 03:04:05+5", "E24"},
      {"2024-01-02 03:04:05+", "E24"},
      {"2024-01-02 03:04:05+05:3", "E24"},
      {"2024-01-02 03:04:05+24:01", "E24"},
      {"2024-01-02 03:04:05+23:60", "E24"},
      {"2024-01-02 03:04:05+053045", "E24"},
      {"2024-01-02 03:04:05Z05", "E24"},
      {"2024-01-02 03:04:05Z+01", "E24"},
      {"2024-01-02 03:04:05+05:30Z", "E24"},
      {"2024-01-02 03:04:05z", "E24"},
      {"2024-01-02 03:04:05 +01:00", "E24"},
      {"2024-01-02 03", "10e8870002 83000000"},
      {"2024-01-02 03:", "E24"},
      {"2024-01-02  03:04", "E24"},
      {"2024-01-02\t03:04", "10e8870002 83040000"},
      {"2024 03:04", "10e8870001 83040000"},
      {"2024.01.02 12.30", "10e88700028c002c01"},
      {"2024-0112:30", "10e88700018c1e0000"},
      {"2024-01-02 24:00:00", "E24"},
      {"2024-01-02 23:59:60", "E24"},
      {"20240102240000", "10e887000298000000"},
      {"20240102030405123456", "10e8870002 83040314"},
      {"0000-00-00 00:00:00", "100000000000000000"},
      {"0000-00-00 00:00:00.000000001", "E24"},
      {"00000000000000000000", "100000000000000000"},
      {"' 2024-01-02 03:04:05'", "10e8870002830488 13"},
      {"'2024-01-02 '", "E24"},
      {"{ts '2024-01-02 03:04:05'}  ", "10e8870002830488 13"},
      {"{ts '2024-01-02 03:04:05'}}", "E24"},
      {"'2024-01-02T03:04:05'", "E24"},
      {"'2024-01-02 03:04:05Z'", "E24"},
      {"'2024-01-02 3:04:05'", "E24"},
      {"9999-12-31 23:59:59.999999999", "100fa70b1f973b5fea"},
      {"2024-01-02 \xc3\xa4", "E24"},
      // The usual shape, read in one pass, reads as the general forms do.
      {"2024-01-02T03:04:05.1", "10e8870002 8304ec13"},
      {"0000-00-00 00:00:00.000", "100000000000000000"},
      {"2024-13-02 03:04:05", "E24"},
      {"2024-02-30 03:04:05", "E24"},
      {"2024-01-0x 03:04:05", "E24"},
      {"2024-01-02 03:04:05.12x", "E24"},
  };
  for (const auto& c : cases) {
    std::string expected;
    // Copies the expected bytes without their blanks, since hex() returns none.
    for (const char* p = c.expected; *p != 0; ++p) {
      if (*p != ' ') expected += *p;
    }
    EXPECT_EQ((text<TimestampTranslator, 16>(c.text)), expected) << c.text;
  }
}

// The numbers are those the ODBC structures give above, so text and structure have to agree on
// calendar, limits and the empty value.
TEST(DateTimeTranslators, TextsIntoTheIntegerEncodings) {
  EXPECT_EQ((text<SecondtimeTranslator, 64>("00:00:00")), secondtime(1));
  // Blank text is 0, the empty value, whereas midnight in the line above is 1.
  EXPECT_EQ((text<SecondtimeTranslator, 64>("  ")), secondtime(0));
  EXPECT_EQ((text<SecondtimeTranslator, 64>("24:00:00")), secondtime(86401));
  EXPECT_EQ((text<DaydateTranslator, 63>("0000-00-00")), daydate(0));
  // The Julian leap day is accepted from text too; the ten skipped days below are refused.
  EXPECT_EQ((text<DaydateTranslator, 63>("1500-02-29")), daydate(547569));
  EXPECT_EQ((text<DaydateTranslator, 63>("1582-10-04")), daydate(577737));
  EXPECT_EQ((text<DaydateTranslator, 63>("1582-10-10")), "E16");
  EXPECT_EQ((text<DaydateTranslator, 63>("15821015")), daydate(577738));
  EXPECT_EQ((text<DaydateTranslator, 63>("1700-02-29")), "E16");
  // Seven digits of fraction are exactly one LONGDATE unit each, so this text reaches the highest
  // value.
  EXPECT_EQ((text<LongdateTranslator, 61>("9999-12-31 23:59:59.9999999")), longdate(3155380704000000000LL));
  EXPECT_EQ((text<LongdateTranslator, 61>("0001-01-01")), longdate(1));
  EXPECT_EQ((text<LongdateTranslator, 61>("")), longdate(0));
  EXPECT_EQ((text<LongdateTranslator, 61>("00000000000000000000")), longdate(0));
  EXPECT_EQ((text<LongdateTranslator, 61>("99991231240000")), "E24");  // would be the NULL value
  EXPECT_EQ((text<SeconddateTranslator, 62>("9999-12-31 24:00")), "E24");
  EXPECT_EQ((text<SeconddateTranslator, 62>("1582-10-15 00:00:00")), seconddate(577737LL * 86400 + 1));
  EXPECT_EQ((text<SeconddateTranslator, 62>("1582-10-14 23:59:59")), "E24");
  // Gregorian leap years from 1583 on: the month's length decides.
  EXPECT_EQ((text<SeconddateTranslator, 62>("2000-02-29 00:00:00")), seconddate(730180LL * 86400 + 1));
  EXPECT_EQ((text<SeconddateTranslator, 62>("1900-02-29 00:00:00")), "E24");
  EXPECT_EQ((text<SeconddateTranslator, 62>("2023-04-31 00:00:00")), "E24");
}

// The usual shape "YYYY-MM-DD HH:MM:SS[.f]" is read in one pass; with '/'
// between the date's fields the same text takes the general reader. Both
// must give the same bytes or the same error in every type, also with
// blanks around the text and when its length comes from a terminator.
TEST(DateTimeTranslators, UsualShapeReadsAsTheGeneralForms) {
  // The texts cover fractions of one to ten digits, both ends of the calendar, the switch of 1582
  // and faults at different places. The '/' inside a fraction is the character just below '0' in
  // ASCII, where a digit check that is off by one would show. A new text must have its date
  // separators at positions 4 and 7, because the loop overwrites them.
  const char* const texts[] = {
      "2024-01-02 03:04:05",
      "2024-01-02 03:04:05.1",
      "2024-01-02 03:04:05.1234567",
      "2024-01-02 03:04:05.123456789",
      "2024-01-02 03:04:05.1234567891",
      "2024-01-02 03:04:05.",
      "2024-01-02 03:04:05.12",
      "2024-01-02 03:04:05.123",
      "2024-01-02 03:04:05.1234",
      "2024-01-02 03:04:05.12345",
      "2024-01-02 03:04:05.123456",
      "2024-01-02 03:04:05.98765432",
      "2024-01-02 03:04:05.0000001",
      "2024-01-02 03:04:05.1x",
      "2024-01-02 03:04:05.123456/8",
      "2024-01-02T03:04:05.5",
      "2024-01-02 24:00:00",
      "2024-01-02 23:59:60",
      "2024-01-02 23:60:00",
      "2024-02-29 12:00:00",
      "2023-02-29 12:00:00",
      "2000-02-29 00:00:00",
      "1900-02-29 00:00:00",
      "2024-04-31 00:00:00",
      "2024-13-01 00:00:00",
      "2024-00-01 00:00:00",
      "2024-01-00 00:00:00",
      "1582-10-04 23:59:59.9999999",
      "1582-10-10 00:00:00",
      "1582-10-15 00:00:00",
      "1500-02-29 00:00:00",
      "0001-01-01 00:00:00",
      "0000-00-00 00:00:00",
      "0000-00-00 00:00:00.000",
      "0000-01-01 00:00:00",
      "9999-12-31 23:59:59.9999999",
      "9999-12-31 24:00:00",
      "2024-01-02 03:04:05.12x",
      "2024-01-0x 03:04:05",
      "2024-01-02 03:04:05+01:00",
      "2024-01-02 3:04:05",
  };
  using Bind = std::string (*)(const std::string&);
  // TIMESTAMP, DATE and the integer encodings apply different calendar rules and precisions, so
  // the comparison is made within one type and not between them.
  const struct {
    const char* type;
    Bind bind;
  } types[] = {
      {"TIMESTAMP", &text<TimestampTranslator, 16>},   {"LONGDATE", &text<LongdateTranslator, 61>},
      {"SECONDDATE", &text<SeconddateTranslator, 62>}, {"DATE", &text<DateTranslator, 14>},
      {"DAYDATE", &text<DaydateTranslator, 63>},
  };
  for (const char* usual : texts) {
    std::string general = usual;
    // Replaces both date separators and leaves the length alone, so any difference in the result
    // comes from the way the text is read.
    general[4] = general[7] = '/';
    for (const auto& t : types) {
      const std::string expected = t.bind(general);
      EXPECT_EQ(t.bind(usual), expected) << t.type << " " << usual;
      // The blank in front shifts the fields by one position, and the tab and blank behind it must
      // not be read as part of the fraction or as a zone.
      EXPECT_EQ(t.bind(std::string(" ") + usual + "\t "), expected) << t.type << " " << usual;
    }
    // A length from the terminator reads as the length from the indicator.
    RecordingItem item;
    LongdateTranslator translator{2, 2, parameter(61), item};
    PartBuffer buffer;
    // The copy leaves out the terminator of the literal; the resize below then adds five zero
    // bytes. The search has to stop at the first of them and not count the rest.
    std::vector<unsigned char> terminated(usual, usual + std::strlen(usual));
    terminated.resize(terminated.size() + 5, 0);
    // This variable holds -3, so the length is found in the data; the buffer length passed below
    // is the size with the zero bytes.
    std::int64_t search = -3;
    const VELQOR_Retcode rc = translator.translateAsciiInput(buffer.part, item, terminated.data(), &search,
                                                             std::int64_t(terminated.size()), false, false);
    EXPECT_EQ(rc == VELQOR_OK ? buffer.hex() : "E" + std::to_string(int(item.errors.at(0).code)),
              (text<LongdateTranslator, 61>(general)))
        << usual;
  }
  EXPECT_EQ((text<LongdateTranslator, 61>("2000-02-29 12:34:56.7890123")), longdate(630875972967890124LL));
  EXPECT_EQ((text<LongdateTranslator, 61>("2024-01-02 24:00:00")), "E24");
  // Five digits are filled up to seven: .78901 is 7890100 units, added to the value of 12:34:56
  // that already includes the 1.
  EXPECT_EQ((text<LongdateTranslator, 61>("2000-02-29 12:34:56.78901")), longdate(630875972960000001LL + 7890100));
}

// The message must stop where the bound length ends, and lengths found by other means must give
// the same reading: by terminator, with blanks behind the text, and in bytes of a two-byte
// encoding.
TEST(DateTimeTranslators, TextMessagesLengthsAndWideText) {
  RecordingItem item;
  TimestampTranslator stamps(4, 4, parameter(16), item);
  PartBuffer buffer;
  // Longer than the length bound below, so reading too far would show XYZ in the message.
  const std::string bound = "2024-13-01XYZ";
  std::int64_t length = 10;  // the text is not terminated: the message shows what was bound
  EXPECT_EQ(stamps.translateAsciiInput(buffer.part, item, reinterpret_cast<const unsigned char*>(bound.data()), &length,
                                       0, false, false),
            VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "Illegal TIMESTAMP value for parameter/column (4): '2024-13-01'");

  item.errors.clear();
  std::int64_t bad = -4;
  EXPECT_EQ(stamps.translateAsciiInput(buffer.part, item, reinterpret_cast<const unsigned char*>(bound.data()), &bad, 0,
                                       false, false),
            VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_INVALID_LENGTH_INDICATOR);

  // Trailing blanks go; the indicator -3 measures up to the zero byte.
  item.errors.clear();
  // The three blanks lie before the zero byte, so they count toward the measured length and are
  // removed afterwards.
  const std::string padded = std::string("2024-02-29 10:00:00   ") + '\0';
  // The buffer length passed with it is 0 and does not limit the search, so the data has to
  // contain a zero byte.
  std::int64_t terminated = -3;
  PartBuffer second;
  ASSERT_EQ(stamps.translateAsciiInput(second.part, item, reinterpret_cast<const unsigned char*>(padded.data()),
                                       &terminated, 0, false, false),
            VELQOR_OK);
  EXPECT_EQ(second.hex(), "10e887011d8a000000");

  const unsigned char wide[] = {'1', 0, '2', 0, ':', 0, '3', 0, '0', 0, ' ', 0};
  // The length counts bytes, not characters: six characters make 12. The last is a blank that is
  // dropped.
  std::int64_t wideLength = sizeof wide;
  TimeTranslator times(2, 2, parameter(15), item);
  PartBuffer third;
  ASSERT_EQ(times.translateUCS2LEInput(third.part, item, wide, &wideLength, 0, false), VELQOR_OK);
  EXPECT_EQ(third.hex(), "0f8c1e0000");
}

// An integer is stored unchanged as the encoded value. Accepted are 0, the empty value, up to the
// last date or time of the type: 86401, 3652061, 3155380704000000000 and 315538070400. The next
// higher number stands for NULL and would turn a value into none, so it is refused.
TEST(DateTimeTranslators, IntegersAreTheEncodedValueWithinItsRange) {
  // The cast keeps the value unsigned: read as a signed byte, 255 would be -1 and refused like the
  // case further down.
  EXPECT_EQ(asSecondtime(static_cast<unsigned char>(255)), secondtime(255));
  EXPECT_EQ(asSecondtime(0), secondtime(0));
  EXPECT_EQ(asSecondtime(86401), secondtime(86401));
  EXPECT_EQ(asSecondtime(86402), "E34");  // the NULL value
  EXPECT_EQ(asSecondtime(static_cast<signed char>(-1)), "E34");
  EXPECT_EQ(asDaydate(static_cast<short>(1)), daydate(1));
  EXPECT_EQ(asDaydate(3652061u), daydate(3652061));
  EXPECT_EQ(asDaydate(3652062LL), "E34");
  // bind() reports errors by their code, so an overflow appears as E10 although its return code is
  // not the one of a plain refusal.
  EXPECT_EQ(asDaydate(~0ULL), "E10");  // beyond int: overflow
  // The 32-bit value widens without a sign; taken as signed it would be -1 and outside the range.
  EXPECT_EQ(asLongdate(4294967295u), longdate(4294967295LL));
  EXPECT_EQ(asLongdate(3155380704000000000ULL), longdate(3155380704000000000LL));
  EXPECT_EQ(asLongdate(3155380704000000001LL), "E34");
  EXPECT_EQ(asLongdate(static_cast<signed char>(-1)), "E34");
  EXPECT_EQ(asSeconddate(static_cast<unsigned short>(65535)), seconddate(65535));
  EXPECT_EQ(asSeconddate(315538070400LL), seconddate(315538070400LL));
  EXPECT_EQ(asSeconddate(315538070401ULL), "E34");
  EXPECT_EQ(asDate(5), "E14");  // the field types take no integers
}

// An integer that does not fit the translator's integer type overflows
// (ErrorCode 10 naming it, VELQOR_OVERFLOW, nothing written); one that fits
// but encodes no date or time is still refused with ErrorCode 34.
TEST(DateTimeTranslators, IntegersBeyondTheIntegerTypeOverflow) {
  struct Case {
    const char* what;
    // Holds the bound integer with its host type, so one table can mix signed and unsigned sources
    // of different widths.
    Call call;
    unsigned char code;
    VELQOR_Retcode rc;
    ErrorCode error;
    // Null where code and return code are enough; the text is then not compared.
    const char* message;
  };
  // SECONDTIME and DAYDATE hold four-byte integers, so their limits are -2147483648 and
  // 2147483647. LONGDATE and SECONDDATE hold eight, which leaves unsigned values from 2^63 on as
  // the ones that overflow. The last three rows are within these limits but outside the range of
  // dates and times, which gives the other return code and error.
  const Case cases[] = {
      {"SECONDTIME INT8 2147483648", value(2147483648LL), 64, VELQOR_OVERFLOW, ERR_NUMERIC_OVERFLOW_VALUE,
       "Numeric overflow for parameter/column (2) source type INT8, target type SECONDTIME, value '2147483648'"},
      {"DAYDATE INT8 -2147483649", value(-2147483649LL), 63, VELQOR_OVERFLOW, ERR_NUMERIC_OVERFLOW_VALUE,
       "Numeric overflow for parameter/column (2) source type INT8, target type DAYDATE, value '-2147483649'"},
      {"DAYDATE UINT4 2147483648", value(2147483648u), 63, VELQOR_OVERFLOW, ERR_NUMERIC_OVERFLOW_VALUE,
       "Numeric overflow for parameter/column (2) source type UINT4, target type DAYDATE, value '2147483648'"},
      {"SECONDTIME UINT8 max", value(18446744073709551615ULL), 64, VELQOR_OVERFLOW, ERR_NUMERIC_OVERFLOW_VALUE,
       "Numeric overflow for parameter/column (2) source type UINT8, target type SECONDTIME, value "
       "'18446744073709551615'"},
      {"LONGDATE UINT8 2^63", value(9223372036854775808ULL), 61, VELQOR_OVERFLOW, ERR_NUMERIC_OVERFLOW_VALUE,
       "Numeric overflow for parameter/column (2) source type UINT8, target type LONGDATE, value "
       "'9223372036854775808'"},
      {"SECONDDATE UINT8 2^63", value(9223372036854775808ULL), 62, VELQOR_OVERFLOW, ERR_NUMERIC_OVERFLOW_VALUE,
       "Numeric overflow for parameter/column (2) source type UINT8, target type SECONDDATE, value "
       "'9223372036854775808'"},
      // Within the integer type, outside what the type encodes: refused as before.
      {"DAYDATE INT8 -2147483648", value(-2147483648LL), 63, VELQOR_NOT_OK, ERR_CONVERSION_FAILED_REASON, nullptr},
      {"LONGDATE UINT8 2^63-1", value(9223372036854775807ULL), 61, VELQOR_NOT_OK, ERR_CONVERSION_FAILED_REASON,
       nullptr},
      {"SECONDTIME UINT4 2147483647", value(2147483647u), 64, VELQOR_NOT_OK, ERR_CONVERSION_FAILED_REASON, nullptr},
  };
  for (const Case& c : cases) {
    // The checks below are the same for each case, so the trace tells which one failed.
    SCOPED_TRACE(c.what);
    RecordingItem item;
    std::unique_ptr<Translator> translator;
    switch (c.code) {
      case 64:
        translator = std::make_unique<SecondtimeTranslator>(2, 2, parameter(c.code), item);
        break;
      case 63:
        translator = std::make_unique<DaydateTranslator>(2, 2, parameter(c.code), item);
        break;
      case 61:
        translator = std::make_unique<LongdateTranslator>(2, 2, parameter(c.code), item);
        break;
      // Covers code 62, the remaining one in the table; a case with another code needs a branch of
      // its own.
      default:
        translator = std::make_unique<SeconddateTranslator>(2, 2, parameter(c.code), item);
        break;
    }
    PartBuffer buffer;
    EXPECT_EQ(c.call(*translator, item, buffer.part), c.rc);
    // Neither an overflow nor a refusal may leave the type code in the row.
    EXPECT_EQ(buffer.part.getRowOffset(), 0u);
    EXPECT_EQ(item.only().code, c.error);
    if (c.message != nullptr) {
      EXPECT_EQ(item.only().text, c.message);
    }
  }
}

// The room needed is the type code plus the value: 5 bytes for DAYDATE and DATE, 9 for LONGDATE
// and TIMESTAMP. One byte less gives a full buffer with no error.
TEST(DateTimeTranslators, RoomEncryptionAndOpenValues) {
  EXPECT_EQ((bind<DaydateTranslator, 63>(date(1, 1, 1), 4)), "full");
  EXPECT_EQ((bind<DaydateTranslator, 63>(date(1, 1, 1), 5)), daydate(1));
  EXPECT_EQ((bind<LongdateTranslator, 61>(date(1, 1, 1), 8)), "full");
  EXPECT_EQ((bind<LongdateTranslator, 61>(date(1, 1, 1), 9)), longdate(1));
  EXPECT_EQ((bind<TimestampTranslator, 16>(date(1, 1, 1), 8)), "full");
  EXPECT_EQ((bind<DateTranslator, 14>(date(1, 1, 1), 5)), "0e01800001");

  // The value bytes are the plaintext; a refused value is not named.
  VisibleCipher cipher(ColumnCipher::Deterministic);
  RecordingItem item;
  Encrypted<DaydateTranslator> daydates(&cipher, 2, 2, parameter(63), item);
  PartBuffer buffer;
  ASSERT_EQ(daydates.translateInput(buffer.part, item, date(1582, 10, 15), nullptr), VELQOR_OK);
  // Looks for the cipher's marker followed by the four value bytes; substr(2) cuts off the two hex
  // digits of the type code, which is not part of the plaintext.
  EXPECT_NE(buffer.hex().find("ee" + daydate(577738).substr(2)), std::string::npos) << buffer.hex();
  Encrypted<TimestampTranslator> stamps(&cipher, 4, 4, parameter(16), item);
  PartBuffer other;
  EXPECT_EQ(stamps.translateInput(other.part, item, stamp(2024, 2, 30, 0, 0, 0), nullptr), VELQOR_NOT_OK);
  // An encrypted column uses an error of its own without the value, where a plain one quotes the
  // date.
  EXPECT_EQ(item.only().code, ERR_ILLEGAL_TIMESTAMP_VALUE);
  EXPECT_EQ(item.only().text, "Illegal TIMESTAMP value for parameter/column (4)");

  // A value still open in the part.
  RecordingItem openItem;
  SecondtimeTranslator times(2, 2, parameter(64), openItem);
  PartBuffer open;
  // Leaves a value open in the part. A complete value must not start inside it, so the bind below
  // fails.
  ASSERT_EQ(open.part.addParameter(8, 10, false, false), Translator::Part::Opened);
  EXPECT_EQ(times.translateInput(open.part, openItem, timeOfDay(1, 2, 3), nullptr), VELQOR_NOT_OK);
  EXPECT_EQ(openItem.only().code, ERR_CONVERSION_FAILED_TO_TYPE);
}

// Every day from 0001-01-01 to 9999-12-31 into DAYDATE against a table made
// with Python (datetime from 1582-10-15, Julian days counted by hand before),
// and every DAYDATE back through the output converter to the same date.
struct DecadeTruth {
  // Number of days the decade has in the calendar used: 3287 for the years 1 to 9, and 3643 for
  // the 1580s, which lack the ten skipped days.
  int days;
  // Multiplying ties a number to its date: two swapped days would keep a plain sum but change this
  // one. The products of a decade stay near 1.3 * 10^18 at most, within 64 bits.
  unsigned long long sum;  // of DAYDATE * yyyymmdd
};
#include "data/daydate_truth.inc"

TEST(DateTimeTranslators, EveryDayAgreesWithPythonAndTheOutputConverter) {
  RecordingItem item;
  // One translator serves all days; the part is made anew for each of them.
  DaydateTranslator translator(1, 1, parameter(63), item);
  const ConversionOptions options = test::optionsFor(63, VELQOR_HOSTTYPE_ASCII);
  char expected[32];
  for (int decade = 0; decade < 1000; ++decade) {
    int days = 0;
    unsigned long long sum = 0;
    // Decade 0 starts with year 1, because there is no year 0.
    for (int year = decade == 0 ? 1 : decade * 10; year < decade * 10 + 10; ++year) {
      for (int month = 1; month <= 12; ++month) {
        // Tries 31 days in every month and lets the translator sort out those that don't exist.
        // The day count at the end of the decade then shows a date wrongly accepted or wrongly
        // refused.
        for (int day = 1; day <= 31; ++day) {
          PartBuffer buffer(8);
          // Refused days add an error each, and nothing here reads them.
          item.errors.clear();
          if (translator.translateInput(buffer.part, item, date(year, month, day), nullptr) != VELQOR_OK) continue;
          const std::vector<unsigned char> row = buffer.bytes();
          ASSERT_EQ(row.size(), 5u);
          // The output converter takes the value without the type code, so the first of the five
          // bytes is left out.
          const test::Bytes wire(row.begin() + 1, row.end());
          int value = 0;
          // The bytes are copied as they are, which gives the right number on a little-endian
          // machine.
          std::memcpy(&value, wire.data(), 4);
          ++days;
          sum += static_cast<unsigned long long>(value) * (year * 10000ULL + month * 100 + day);
          std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", year, month, day);
          // Ten characters hold YYYY-MM-DD exactly, so the whole output can be compared and no
          // terminator is expected.
          const test::Outcome out = test::convert(63, wire, VELQOR_HOSTTYPE_ASCII, 10, options);
          ASSERT_EQ(std::string(out.buffer.begin(), out.buffer.end()), expected) << value;
        }
      }
    }
    // ASSERT stops at the first decade that differs, which is the one the message names.
    ASSERT_EQ(days, DaydateTruth[decade].days) << "decade " << decade;
    ASSERT_EQ(sum, DaydateTruth[decade].sum) << "decade " << decade;
  }
}

}  // namespace
}  // namespace VELQOR::Conversion

namespace VELQOR::Conversion {
namespace {

using namespace testing;

// A timestamp bound as a packed decimal of 14 digits (YYYYMMDDHHMMSS): the
// row's bytes, or "E" and the code and text of the one error recorded.
struct DecimalBinding {
  std::vector<unsigned char> packed;
  // Second byte precision, lowest byte scale: 0F and 00 are DECIMAL(15,0). The leading 4 marks a
  // valid word, as the refusals below show with a 3.
  std::int64_t word = 0x40000F00;
  std::int64_t bufferLength = -1;  // the packed bytes' size
  // Mode 6 allows a decimal to be bound to a date or time; mode 2 refuses it.
  std::int32_t sqlMode = 6;
};

// digits (up to 15, right-aligned in 8 bytes) with the sign nibble.
std::vector<unsigned char> packed(const std::string& digits, unsigned char sign = 0xC) {
  // More than 15 digits would make the count of zeros wrap around, so callers must stay within
  // that.
  std::string nibbles = std::string(15 - digits.size(), '0') + digits;
  std::vector<unsigned char> out;
  // Packs seven pairs, 14 of the 15 digits, and leaves the last for the byte it shares with the
  // sign.
  for (std::size_t i = 0; i + 1 < nibbles.size(); i += 2) {
    out.push_back(static_cast<unsigned char>((nibbles[i] - '0') << 4 | (nibbles[i + 1] - '0')));
  }
  out.push_back(static_cast<unsigned char>((nibbles.back() - '0') << 4 | sign));
  return out;
}

template <class Class, unsigned char Code>
std::string bindDecimal(const DecimalBinding& b, std::string* message = nullptr) {
  RecordingItem item;
  // Has to come before the translator is built, because the mode is read at that moment and later
  // changes have no effect.
  item.settings.sqlMode = b.sqlMode;
  Class translator{3, 3, parameter(Code), item};
  PartBuffer buffer(64);
  std::int64_t word = b.word;
  // A given length may be shorter or longer than the packed bytes, so a test can claim too little
  // room or a larger buffer.
  const std::int64_t length = b.bufferLength < 0 ? std::int64_t(b.packed.size()) : b.bufferLength;
  // Through the base, because DAYDATE and SECONDTIME refuse decimals and may not declare the call
  // themselves.
  Translator& base = translator;
  const VELQOR_Retcode rc = base.translateDecimalInput(buffer.part, item, b.packed.empty() ? nullptr : b.packed.data(),
                                                       &word, length, nullptr);
  if (rc == VELQOR_OK) {
    EXPECT_TRUE(item.errors.empty());
    return buffer.hex();
  }
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  if (item.errors.size() != 1) return "no single error";
  // Written for a single recorded error; on success the caller's string keeps what it held.
  if (message != nullptr) *message = item.errors[0].text;
  return "E" + std::to_string(int(item.errors[0].code));
}

TEST(DateTimeTranslators, DecimalDigitsIntoEveryDateAndTimeType) {
  // 2023-01-15 12:30:45 as DECIMAL(15,0): 02 02 30 11 51 23 04 5C.
  const DecimalBinding stampValue{packed("20230115123045")};
  // Checks the packing helper against bytes written by hand, since the cases below rely on it.
  ASSERT_EQ(stampValue.packed, (std::vector<unsigned char>{0x02, 0x02, 0x30, 0x11, 0x51, 0x23, 0x04, 0x5C}));
  // The expected bytes come from the ODBC structures, so decimal and structure must give the same
  // row. DAYDATE and SECONDTIME take no decimals and answer E14.
  EXPECT_EQ((bindDecimal<TimestampTranslator, 16>(stampValue)), asTimestamp(stamp(2023, 1, 15, 12, 30, 45)));
  EXPECT_EQ((bindDecimal<DateTranslator, 14>(stampValue)), asDate(date(2023, 1, 15)));
  EXPECT_EQ((bindDecimal<TimeTranslator, 15>(stampValue)), asTime(timeOfDay(12, 30, 45)));
  EXPECT_EQ((bindDecimal<LongdateTranslator, 61>(stampValue)), asLongdate(stamp(2023, 1, 15, 12, 30, 45)));
  EXPECT_EQ((bindDecimal<SeconddateTranslator, 62>(stampValue)), asSeconddate(stamp(2023, 1, 15, 12, 30, 45)));
  EXPECT_EQ((bindDecimal<DaydateTranslator, 63>(stampValue)), "E14");
  EXPECT_EQ((bindDecimal<SecondtimeTranslator, 64>(stampValue)), "E14");

  // Sign and scale play no part; trailing zeros are digits.
  EXPECT_EQ((bindDecimal<TimestampTranslator, 16>({packed("20230115123045", 0xD)})),
            asTimestamp(stamp(2023, 1, 15, 12, 30, 45)));
  // The scale of 3 does not shift the digits: they are read as fourteen characters, not as a
  // number.
  EXPECT_EQ((bindDecimal<TimestampTranslator, 16>({packed("20230115123045"), 0x40000F03})),
            asTimestamp(stamp(2023, 1, 15, 12, 30, 45)));
  EXPECT_EQ((bindDecimal<TimestampTranslator, 16>({packed("20240229000000")})),
            asTimestamp(stamp(2024, 2, 29, 0, 0, 0)));
  // Bits 32 to 63 of the length word are not examined; a longer buffer is read only as far as the value.
  EXPECT_EQ((bindDecimal<TimestampTranslator, 16>({packed("20230115123045"), 0x7FFFFFFF40000F00LL, 16})),
            asTimestamp(stamp(2023, 1, 15, 12, 30, 45)));
  // A 14-digit DECIMAL(14,0) fills the same eight bytes behind a pad nibble.
  std::vector<unsigned char> fourteen = packed("20230115123045");
  // Puts a 9 into the unused first nibble. With precision 14 it must be ignored; counted as a
  // digit, it would make fifteen.
  fourteen[0] |= 0x90;
  EXPECT_EQ((bindDecimal<TimestampTranslator, 16>({fourteen, 0x40000E00})),
            asTimestamp(stamp(2023, 1, 15, 12, 30, 45)));

  // TIME looks at digits 9 to 14 only, DATE at 1 to 8 only.
  EXPECT_EQ((bindDecimal<TimeTranslator, 15>({packed("99999999123045")})), asTime(timeOfDay(12, 30, 45)));
  EXPECT_EQ((bindDecimal<TimeTranslator, 15>({packed("20230115240000")})), asTime(timeOfDay(24, 0, 0)));
  std::string message;
  EXPECT_EQ((bindDecimal<TimeTranslator, 15>({packed("20230115250000")}, &message)), "E20");
  // The message shows the whole fourteen digits although the fault lies in the hour.
  EXPECT_EQ(message, "Illegal TIME value for parameter/column (3): '20230115250000'");
  EXPECT_EQ((bindDecimal<DateTranslator, 14>({packed("20230230000000")})), "E16");
  // The other half: a time of 99:99:99 is ignored by DATE.
  EXPECT_EQ((bindDecimal<DateTranslator, 14>({packed("20240229999999")})), asDate(date(2024, 2, 29)));
  EXPECT_EQ((bindDecimal<LongdateTranslator, 61>({packed("99991231240000")})), "E24");    // would be NULL
  EXPECT_EQ((bindDecimal<SeconddateTranslator, 62>({packed("15821010000000")})), "E24");  // a skipped day
}

TEST(DateTimeTranslators, DecimalInputRefusals) {
  const auto value = packed("20230115123045");
  struct Case {
    // The braces fill digits, length word, buffer length and mode in this order; what is left out
    // keeps its default.
    DecimalBinding binding;
    std::string expected;
    std::string message;
  };
  // Precision 15 needs 15 digits and a sign, 16 nibbles or 8 bytes, so 7 are too short. Bad
  // nibbles are an A among the digits and a 5 as the sign. Leading zeros don't count as digits: a
  // year of 999 leaves 13 and zero leaves none, so both miss the required 14.
  const Case cases[] = {
      {{value, 0x40000F00, -1, 2},
       "E14",
       "Conversion not supported for parameter/column (3), source type DECIMAL and target type TIMESTAMP"},
      {{value, 0x30000F00}, "E28", "Invalid indicator value for DECIMAL input value for  parameter/column (3)"},
      {{value, 0x40001002},
       "E26",
       "Illegal TIMESTAMP value for parameter/column (3): Invalid (Precision, Scale) = (16, 2) for HostType 'DECIMAL'"},
      {{value, 0x40000F00, 7}, "E30", "Buffer for DECIMAL too short for parameter/column (3)"},
      {{value, 0x40000F00, 0}, "E30", "Buffer for DECIMAL too short for parameter/column (3)"},
      {{{0x02, 0x02, 0x30, 0x11, 0x51, 0x23, 0x0A, 0x5C}},
       "E12",
       "Invalid numeric value for parameter/column (3) source type DECIMAL, target type TIMESTAMP"},
      {{{0x02, 0x02, 0x30, 0x11, 0x51, 0x23, 0x04, 0x55}},
       "E12",
       "Invalid numeric value for parameter/column (3) source type DECIMAL, target type TIMESTAMP"},
      {{packed("9990115123045")},
       "E25",
       "Illegal TIMESTAMP value for parameter/column (3): Invalid number of decimal digits (13) for HostType "
       "'DECIMAL'"},
      {{packed("0")},
       "E25",
       "Illegal TIMESTAMP value for parameter/column (3): Invalid number of decimal digits (0) for HostType 'DECIMAL'"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ((bindDecimal<TimestampTranslator, 16>(c.binding, &message)), c.expected) << c.message;
    EXPECT_EQ(message, c.message);
  }
  // The kind of value named follows the translator.
  std::string message;
  // The same fault has a code for each kind: a wrong precision is 26 for TIMESTAMP and 18 for
  // DATE, a wrong digit count 25 and for TIME 21. LONGDATE shares the codes of TIMESTAMP.
  EXPECT_EQ((bindDecimal<DateTranslator, 14>({value, 0x40001002}, &message)), "E18");
  EXPECT_EQ((bindDecimal<TimeTranslator, 15>({packed("1"), 0x40000F00}, &message)), "E21");
  EXPECT_EQ((bindDecimal<LongdateTranslator, 61>({packed("1")}, &message)), "E25");
  EXPECT_EQ((bindDecimal<DaydateTranslator, 63>({value}, &message)), "E14");
  EXPECT_EQ(message, "Conversion not supported for parameter/column (3), source type DECIMAL and target type DAYDATE");

  // Without a length word.
  RecordingItem item;
  item.settings.sqlMode = 6;
  TimestampTranslator translator{3, 3, parameter(16), item};
  PartBuffer buffer(64);
  // Precision and scale come from the length word, so it cannot be left out the way the indicator
  // of a text or binary value can.
  EXPECT_EQ(translator.translateDecimalInput(buffer.part, item, value.data(), nullptr, 8, nullptr), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_DECIMAL_INDICATOR_NULL);
  // The mode is the one the translator was made in.
  item.settings.sqlMode = 2;
  item.errors.clear();
  std::int64_t word = 0x40000F00;
  EXPECT_EQ(translator.translateDecimalInput(buffer.part, item, value.data(), &word, 8, nullptr), VELQOR_OK);
}

}  // namespace
}  // namespace VELQOR::Conversion
