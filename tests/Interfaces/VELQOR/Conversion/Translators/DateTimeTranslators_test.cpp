// DATE, TIME and TIMESTAMP parameters (the fields on the wire) and the
// integer-encoded DAYDATE, SECONDTIME, LONGDATE and SECONDDATE (counts since
// 0001-01-01, Julian before 1582-10-15) from the ODBC structures.
#include "Interfaces/VELQOR/Conversion/Translators/DateTimeTranslators.hpp"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "../Output/ConversionTestSupport.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

tagDATE_STRUCT date(int y, int m, int d) { return {std::int16_t(y), std::uint16_t(m), std::uint16_t(d)}; }
tagSQL_TIME_STRUCT timeOfDay(int h, int m, int s) { return {std::uint16_t(h), std::uint16_t(m), std::uint16_t(s)}; }
tagSQL_TIMESTAMP_STRUCT stamp(int y, int mo, int d, int h, int mi, int s, std::uint32_t f = 0) {
  return {
      std::int16_t(y), std::uint16_t(mo), std::uint16_t(d), std::uint16_t(h), std::uint16_t(mi), std::uint16_t(s), f};
}

// The row's bytes, or "E" and the code of the one error recorded.
template <class Class, unsigned char Code, class V>
std::string bind(const V& value, std::size_t room = 1 << 10) {
  RecordingItem item;
  Class translator{2, 2, parameter(Code), item};
  PartBuffer buffer(room);
  Translator& base = translator;  // every overload, also those the class leaves to the base
  const VELQOR_Retcode rc = base.translateInput(buffer.part, item, value, nullptr);
  if (rc == VELQOR_OK) {
    EXPECT_TRUE(item.errors.empty());
    return buffer.hex();
  }
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  if (rc == VELQOR_BUFFER_FULL) return item.errors.empty() ? "full" : "full with error";
  return item.errors.size() == 1 ? "E" + std::to_string(int(item.errors[0].code)) : "no single error";
}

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
  char text[40];
  int n = std::snprintf(text, sizeof text, "%02x", code);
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
std::string daydate(long long v) { return encoded(63, v, 4); }
std::string secondtime(long long v) { return encoded(64, v, 4); }
std::string longdate(long long v) { return encoded(61, v, 8); }
std::string seconddate(long long v) { return encoded(62, v, 8); }

TEST(DateTimeTranslators, DateWireBytes) {
  EXPECT_EQ(asDate(date(2024, 2, 29)), "0ee887011d");
  EXPECT_EQ(asDate(date(1, 1, 1)), "0e01800001");
  EXPECT_EQ(asDate(date(9999, 12, 31)), "0e0fa70b1f");
  EXPECT_EQ(asDate(date(2000, 2, 29)), "0ed087011d");
  EXPECT_EQ(asDate(date(0, 0, 0)), "0e00000000");  // the empty date
  // A timestamp keeps its date; its time is not looked at.
  EXPECT_EQ(asDate(stamp(1999, 12, 31, 25, 61, 61, 999999999)), "0ecf870b1f");
  for (const auto& bad : {date(2023, 2, 29), date(1900, 2, 29), date(2023, 4, 31), date(0, 1, 1), date(-1, 1, 1),
                          date(10000, 1, 1), date(2024, 13, 1), date(2024, 0, 1), date(2024, 1, 0)}) {
    EXPECT_EQ(asDate(bad), "E16") << bad.year << "-" << bad.month << "-" << bad.day;
  }
  EXPECT_EQ(asDate(stamp(0, 0, 0, 12, 0, 0)), "0e00000000");
  EXPECT_EQ(asDate(timeOfDay(12, 0, 0)), "E14");
}

TEST(DateTimeTranslators, TimeWireBytes) {
  EXPECT_EQ(asTime(timeOfDay(13, 45, 30)), "0f8d2d3075");
  EXPECT_EQ(asTime(timeOfDay(0, 0, 0)), "0f80000000");  // midnight, not empty
  EXPECT_EQ(asTime(timeOfDay(24, 0, 0)), "0f98000000");
  // The fraction of a timestamp is dropped, its date never looked at.
  EXPECT_EQ(asTime(stamp(0, 13, 45, 23, 59, 59, 999999999)), "0f973b78e6");
  for (const auto& bad : {timeOfDay(24, 0, 1), timeOfDay(24, 1, 0), timeOfDay(23, 60, 0), timeOfDay(23, 59, 60)}) {
    EXPECT_EQ(asTime(bad), "E20") << bad.hour << ":" << bad.minute << ":" << bad.second;
  }
  EXPECT_EQ(asTime(date(2024, 1, 1)), "E14");
}

TEST(DateTimeTranslators, TimestampWireBytes) {
  EXPECT_EQ(asTimestamp(stamp(2024, 2, 29, 13, 45, 30, 123456789)), "10e887011d8d2dab75");
  EXPECT_EQ(asTimestamp(stamp(0, 0, 0, 0, 0, 0)), "100000000000000000");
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

TEST(DateTimeTranslators, MessagesNameTheRefusedValue) {
  const struct {
    std::function<VELQOR_Retcode(Translator&, Translator::Part&, RecordingItem&)> call;
    unsigned char code;
    ErrorCode error;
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
    Translator::release(translator, item.getTranslatorAllocator());
  }
}

TEST(DateTimeTranslators, SecondtimeAndDaydate) {
  EXPECT_EQ(asSecondtime(timeOfDay(0, 0, 0)), secondtime(1));
  EXPECT_EQ(asSecondtime(timeOfDay(12, 0, 0)), secondtime(43201));
  EXPECT_EQ(asSecondtime(timeOfDay(23, 59, 59)), secondtime(86400));
  EXPECT_EQ(asSecondtime(timeOfDay(24, 0, 0)), secondtime(86401));
  EXPECT_EQ(asSecondtime(timeOfDay(24, 0, 1)), "E20");
  EXPECT_EQ(asSecondtime(timeOfDay(23, 60, 0)), "E20");
  EXPECT_EQ(asSecondtime(stamp(0, 0, 0, 0, 0, 0)), secondtime(1));
  EXPECT_EQ(asSecondtime(stamp(0, 13, 45, 12, 0, 0)), secondtime(43201));
  EXPECT_EQ(asSecondtime(date(2024, 1, 1)), "E14");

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
  EXPECT_EQ(asDaydate(stamp(0, 0, 0, 12, 0, 0)), daydate(0));
  EXPECT_EQ(asDaydate(stamp(1582, 10, 6, 0, 0, 0)), "E16");
  EXPECT_EQ(asDaydate(timeOfDay(1, 0, 0)), "E14");
}

TEST(DateTimeTranslators, LongdateAndSeconddate) {
  EXPECT_EQ(asLongdate(stamp(1, 1, 1, 0, 0, 0)), longdate(1));
  EXPECT_EQ(asLongdate(stamp(1, 1, 1, 0, 0, 0, 99)), longdate(1));
  EXPECT_EQ(asLongdate(stamp(1, 1, 1, 0, 0, 0, 100)), longdate(2));
  EXPECT_EQ(asLongdate(stamp(1970, 1, 1, 0, 0, 0)), longdate(621357696000000001LL));
  EXPECT_EQ(asLongdate(stamp(2000, 2, 29, 12, 34, 56, 789012345)), longdate(630875972967890124LL));
  EXPECT_EQ(asLongdate(date(2000, 2, 29)), longdate(630875520000000001LL));
  EXPECT_EQ(asLongdate(stamp(9999, 12, 31, 23, 59, 59, 999999999)), longdate(3155380704000000000LL));
  // The last unit of the Julian part is followed by the first of the Gregorian.
  EXPECT_EQ(asLongdate(stamp(1582, 10, 4, 23, 59, 59, 999999900)), longdate(577737LL * 864000000000LL));
  EXPECT_EQ(asLongdate(stamp(1582, 10, 15, 0, 0, 0)), longdate(577737LL * 864000000000LL + 1));
  EXPECT_EQ(asLongdate(stamp(1500, 2, 29, 0, 0, 0)), longdate(547568LL * 864000000000LL + 1));
  EXPECT_EQ(asLongdate(stamp(0, 0, 0, 0, 0, 0)), longdate(0));
  EXPECT_EQ(asLongdate(date(0, 0, 0)), longdate(0));
  for (const auto& bad : {stamp(0, 0, 0, 0, 0, 0, 1), stamp(0, 0, 0, 12, 0, 0), stamp(1, 1, 1, 0, 0, 0, 4294967295u),
                          stamp(9999, 12, 31, 24, 0, 0), stamp(1582, 10, 5, 0, 0, 0), stamp(1900, 2, 29, 0, 0, 0),
                          stamp(2024, 1, 1, 23, 59, 60)}) {
    EXPECT_EQ(asLongdate(bad), "E24") << bad.year << " " << bad.hour << " " << bad.fraction;
    EXPECT_EQ(asSeconddate(bad), "E24") << bad.year << " " << bad.hour << " " << bad.fraction;
  }
  EXPECT_EQ(asLongdate(stamp(9999, 12, 30, 24, 0, 0)), longdate(3155380704000000000LL - 864000000000LL + 1));
  EXPECT_EQ(asLongdate(timeOfDay(1, 0, 0)), "E14");

  EXPECT_EQ(asSeconddate(stamp(1, 1, 1, 0, 0, 0)), seconddate(1));
  EXPECT_EQ(asSeconddate(stamp(1970, 1, 1, 0, 0, 0)), seconddate(62135769601LL));
  EXPECT_EQ(asSeconddate(stamp(2000, 2, 29, 12, 34, 56, 789000000)), seconddate(63087597297LL));
  EXPECT_EQ(asSeconddate(stamp(9999, 12, 31, 23, 59, 59)), seconddate(315538070400LL));
  EXPECT_EQ(asSeconddate(date(1582, 10, 15)), seconddate(577737LL * 86400 + 1));
  EXPECT_EQ(asSeconddate(timeOfDay(1, 0, 0)), "E14");
}

TEST(DateTimeTranslators, IntegersAreTheEncodedValueWithinItsRange) {
  EXPECT_EQ(asSecondtime(static_cast<unsigned char>(255)), secondtime(255));
  EXPECT_EQ(asSecondtime(0), secondtime(0));
  EXPECT_EQ(asSecondtime(86401), secondtime(86401));
  EXPECT_EQ(asSecondtime(86402), "E34");  // the NULL value
  EXPECT_EQ(asSecondtime(static_cast<signed char>(-1)), "E34");
  EXPECT_EQ(asDaydate(static_cast<short>(1)), daydate(1));
  EXPECT_EQ(asDaydate(3652061u), daydate(3652061));
  EXPECT_EQ(asDaydate(3652062LL), "E34");
  EXPECT_EQ(asDaydate(~0ULL), "E34");
  EXPECT_EQ(asLongdate(4294967295u), longdate(4294967295LL));
  EXPECT_EQ(asLongdate(3155380704000000000ULL), longdate(3155380704000000000LL));
  EXPECT_EQ(asLongdate(3155380704000000001LL), "E34");
  EXPECT_EQ(asLongdate(static_cast<signed char>(-1)), "E34");
  EXPECT_EQ(asSeconddate(static_cast<unsigned short>(65535)), seconddate(65535));
  EXPECT_EQ(asSeconddate(315538070400LL), seconddate(315538070400LL));
  EXPECT_EQ(asSeconddate(315538070401ULL), "E34");
  EXPECT_EQ(asDate(5), "E14");  // the field types take no integers
}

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
  EXPECT_NE(buffer.hex().find("ee" + daydate(577738).substr(2)), std::string::npos) << buffer.hex();
  Encrypted<TimestampTranslator> stamps(&cipher, 4, 4, parameter(16), item);
  PartBuffer other;
  EXPECT_EQ(stamps.translateInput(other.part, item, stamp(2024, 2, 30, 0, 0, 0), nullptr), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_ILLEGAL_TIMESTAMP_VALUE);
  EXPECT_EQ(item.only().text, "Illegal TIMESTAMP value for parameter/column (4)");

  // A value still open in the part.
  RecordingItem openItem;
  SecondtimeTranslator times(2, 2, parameter(64), openItem);
  PartBuffer open;
  ASSERT_EQ(open.part.addParameter(8, 10, false, false), Translator::Part::Opened);
  EXPECT_EQ(times.translateInput(open.part, openItem, timeOfDay(1, 2, 3), nullptr), VELQOR_NOT_OK);
  EXPECT_EQ(openItem.only().code, ERR_CONVERSION_FAILED_TO_TYPE);
}

// Every day from 0001-01-01 to 9999-12-31 into DAYDATE against a table made
// with Python (datetime from 1582-10-15, Julian days counted by hand before),
// and every DAYDATE back through the output converter to the same date.
struct DecadeTruth {
  int days;
  unsigned long long sum;  // of DAYDATE * yyyymmdd
};
#include "data/daydate_truth.inc"

TEST(DateTimeTranslators, EveryDayAgreesWithPythonAndTheOutputConverter) {
  RecordingItem item;
  DaydateTranslator translator(1, 1, parameter(63), item);
  const ConversionOptions options = test::optionsFor(63, VELQOR_HOSTTYPE_ASCII);
  char expected[32];
  for (int decade = 0; decade < 1000; ++decade) {
    int days = 0;
    unsigned long long sum = 0;
    for (int year = decade == 0 ? 1 : decade * 10; year < decade * 10 + 10; ++year) {
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= 31; ++day) {
          PartBuffer buffer(8);
          item.errors.clear();
          if (translator.translateInput(buffer.part, item, date(year, month, day), nullptr) != VELQOR_OK) continue;
          const std::vector<unsigned char> row = buffer.bytes();
          ASSERT_EQ(row.size(), 5u);
          const test::Bytes wire(row.begin() + 1, row.end());
          int value = 0;
          std::memcpy(&value, wire.data(), 4);
          ++days;
          sum += static_cast<unsigned long long>(value) * (year * 10000ULL + month * 100 + day);
          std::snprintf(expected, sizeof expected, "%04d-%02d-%02d", year, month, day);
          const test::Outcome out = test::convert(63, wire, VELQOR_HOSTTYPE_ASCII, 10, options);
          ASSERT_EQ(std::string(out.buffer.begin(), out.buffer.end()), expected) << value;
        }
      }
    }
    ASSERT_EQ(days, DaydateTruth[decade].days) << "decade " << decade;
    ASSERT_EQ(sum, DaydateTruth[decade].sum) << "decade " << decade;
  }
}

}  // namespace
}  // namespace VELQOR::Conversion
