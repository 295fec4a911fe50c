// The date and time families: packed DATE/TIME/TIMESTAMP, LONGDATE and
// SECONDDATE, DAYDATE and SECONDTIME. Day numbers of Gregorian dates come
// from Python's date.toordinal() - 1 + 2 (the calendar counts the Julian
// days before 1582-10-15, two more than the proleptic Gregorian count).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "ConversionTestSupport.hpp"
#include "Interfaces/VELQOR/Conversion/Output/DayNumberCalendar.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"

namespace VELQOR::Conversion::test {
namespace {

// The casts are required because brace initialization rejects narrowing from int to the 16-bit
// fields. raw() turns the record into the bytes that a row compares with the output buffer.
Bytes dateStruct(int y, int m, int d) {
  return raw(tagDATE_STRUCT{std::int16_t(y), std::uint16_t(m), std::uint16_t(d)});
}
Bytes timeStruct(int h, int m, int s) {
  return raw(tagSQL_TIME_STRUCT{std::uint16_t(h), std::uint16_t(m), std::uint16_t(s)});
}
// f counts nanoseconds, so 250 ms is passed as 250000000 and a single LONGDATE tick of 100 ns as
// 100.
Bytes timestampStruct(int y, int mo, int d, int h, int mi, int s, std::uint32_t f) {
  return raw(tagSQL_TIMESTAMP_STRUCT{std::int16_t(y), std::uint16_t(mo), std::uint16_t(d), std::uint16_t(h),
                                     std::uint16_t(mi), std::uint16_t(s), f});
}

// Rows build this by position, so the member order matters: Flags{true, true} means terminated and
// compact. A member inserted among the bools would silently change what existing rows ask for. The
// defaults give a plain conversion at data format version 1 in which the empty value counts as
// NULL.
struct Flags {
  bool terminate = false;
  bool tarq = false;
  bool iso = false;
  bool emptyIsNull = true;
  int version = 1;
};

// One conversion and its full outcome. buffer is the expected content of the whole host buffer,
// not just of the text: bytes the converter must leave alone appear as 0xEE. indicator is the full
// length in bytes even when the text was cut, or -1 for NULL. rc stands last with a default so
// that rows without truncation can omit it.
struct Case {
  const char* what;
  int code;
  Bytes wire;
  VELQOR_HostType host;
  std::int64_t size;
  Flags flags;
  Bytes buffer;
  std::int64_t indicator;
  VELQOR_Retcode rc = VELQOR_OK;
};

// Only code, host and flags are read from the case, which lets the error test pass a Case whose
// buffer and indicator are mere fillers.
ConversionOptions optionsOf(const Case& c) {
  ConversionOptions options = optionsFor(c.code, c.host, c.flags.terminate);
  options.tarqTimeFormat = c.flags.tarq;
  options.isoTimestampOutput = c.flags.iso;
  options.emptyTimestampIsNull = c.flags.emptyIsNull;
  options.dataFormatVersion = c.flags.version;
  return options;
}

// EXPECT instead of ASSERT keeps the loop going, so one wrong row does not hide the ones after it.
// Comparing the entire buffer also catches stray writes behind the text.
void check(const Case* cases, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const Case& c = cases[i];
    const Outcome out = convert(c.code, c.wire, c.host, c.size, optionsOf(c));
    EXPECT_EQ(out.rc, c.rc) << c.what;
    EXPECT_EQ(out.indicator, c.indicator) << c.what;
    EXPECT_EQ(out.buffer, c.buffer) << c.what << ": " << std::string(out.buffer.begin(), out.buffer.end());
  }
}

// The first two bytes are little-endian 0x87e8, which is 0x8000 + 2024. Months count from 0 on the
// wire, so January is 0 and the byte 0c in the error test stands for month 13. With the flag
// cleared, as in e807000f, the value is NULL.
const Bytes Date20240115 = fromHex("e887000f");   // year 2024 + present flag, month byte 0, day 15
// 8d is 0x80 + 13, 2d is 45, and 2a76 is little-endian 0x762a = 30250, so the time is
// 13:45:30.250. The same bytes starting with 0d lack the flag and mean NULL.
const Bytes Time134530250 = fromHex("8d2d2a76");  // hour 13 + present flag, minute 45, 30250 ms
// A packed TIMESTAMP is the four DATE bytes followed by the four TIME bytes, here 2024-01-15
// 13:45:30.250.
Bytes timestamp20240115() {
  Bytes out = Date20240115;
  out.insert(out.end(), Time134530250.begin(), Time134530250.end());
  return out;
}

// Covers the types whose fields are packed separately. A part the source lacks gets a filler: DATE
// as TIME is midnight, while TIME as DATE is year 0, month 1, day 0. NULL text differs by type:
// DATE writes one terminator unit (two zero bytes in UCS2) even without the terminate flag, TIME
// leaves the buffer untouched.
TEST(DateTimeOutputConverter, PackedDateTimeAndTimestamp) {
  const Flags plain;
  const Flags terminated{true};
  const Flags tarq{false, true};
  const Flags tarqTerminated{true, true};
  const Flags iso{false, false, true};
  // In the compact TIMESTAMP rows the buffer size picks the form: 6 gives the time, 8 the date, 14
  // both. At 15 the full 23 digits (14 plus 9 of fraction) are cut, so the indicator is 23. The
  // terminator does not change the choice: 14 bytes still select the 14-digit form, leaving 13
  // digits and a NUL. Wide hosts count in units: 28 UCS2 bytes hold 14 digits, and ten UCS4
  // characters report 40.
  const Case cases[] = {
      {"DATE text", 14, Date20240115, VELQOR_HOSTTYPE_ASCII, 10, plain, bytesOf("2024-01-15"), 10},
      {"DATE compact", 14, Date20240115, VELQOR_HOSTTYPE_ASCII, 9, tarqTerminated, text0("20240115"), 8},
      {"DATE struct", 14, Date20240115, VELQOR_HOSTTYPE_DATE, 6, plain, dateStruct(2024, 1, 15), 6},
      {"DATE as TIME", 14, Date20240115, VELQOR_HOSTTYPE_TIME, 6, plain, timeStruct(0, 0, 0), 6},
      {"DATE NULL text writes a NUL",
       14,
       fromHex("e807000f"),
       VELQOR_HOSTTYPE_UCS2_LE,
       4,
       plain,
       {0, 0, 0xEE, 0xEE},
       -1},
      {"DATE NULL struct untouched", 14, fromHex("e807000f"), VELQOR_HOSTTYPE_DATE, 6, plain, Bytes(6, 0xEE), -1},
      {"TIME text", 15, Time134530250, VELQOR_HOSTTYPE_ASCII, 9, terminated, text0("13:45:30"), 8},
      {"TIME as TIMESTAMP", 15, Time134530250, VELQOR_HOSTTYPE_TIMESTAMP, 16, plain,
       timestampStruct(0, 1, 0, 13, 45, 30, 250000000), 16},
      {"TIME as DATE", 15, Time134530250, VELQOR_HOSTTYPE_DATE, 6, plain, dateStruct(0, 1, 0), 6},
      {"TIME NULL text untouched", 15, fromHex("0d2d2a76"), VELQOR_HOSTTYPE_ASCII, 4, plain, Bytes(4, 0xEE), -1},
      {"TIMESTAMP text", 16, timestamp20240115(), VELQOR_HOSTTYPE_ASCII, 30, terminated,
       text0("2024-01-15 13:45:30.250000000"), 29},
      {"TIMESTAMP ISO", 16, timestamp20240115(), VELQOR_HOSTTYPE_ASCII, 29, iso,
       bytesOf("2024-01-15T13:45:30.250000000"), 29},
      {"TIMESTAMP compact 14", 16, timestamp20240115(), VELQOR_HOSTTYPE_ASCII, 14, tarq, bytesOf("20240115134530"), 14},
      {"TIMESTAMP compact 8", 16, timestamp20240115(), VELQOR_HOSTTYPE_ASCII, 8, tarq, bytesOf("20240115"), 8},
      {"TIMESTAMP compact 6", 16, timestamp20240115(), VELQOR_HOSTTYPE_ASCII, 6, tarq, bytesOf("134530"), 6},
      {"TIMESTAMP compact 15 cut", 16, timestamp20240115(), VELQOR_HOSTTYPE_ASCII, 15, tarq, bytesOf("202401151345302"),
       23, VELQOR_DATA_TRUNC},
      {"TIMESTAMP compact 14 terminated", 16, timestamp20240115(), VELQOR_HOSTTYPE_ASCII, 14, tarqTerminated,
       text0("2024011513453"), 14, VELQOR_DATA_TRUNC},
      {"TIMESTAMP compact UCS2 28 bytes",
       16,
       timestamp20240115(),
       VELQOR_HOSTTYPE_UCS2_BE,
       28,
       tarq,
       {0, '2', 0, '0', 0, '2', 0, '4', 0, '0', 0, '1', 0, '1', 0, '5', 0, '1', 0, '3', 0, '4', 0, '5', 0, '3', 0, '0'},
       28},
      {"TIMESTAMP struct", 16, timestamp20240115(), VELQOR_HOSTTYPE_TIMESTAMP, 16, plain,
       timestampStruct(2024, 1, 15, 13, 45, 30, 250000000), 16},
      {"TIMESTAMP empty buffer", 16, timestamp20240115(), VELQOR_HOSTTYPE_ASCII, 0, plain, {}, 29, VELQOR_DATA_TRUNC},
      {"UCS4 BE digit", 14, Date20240115, VELQOR_HOSTTYPE_UCS4_BE, 4, plain, {0, 0, 0, '2'}, 40, VELQOR_DATA_TRUNC},
  };
  check(cases, std::size(cases));
}

// Wire values are one above the count since 0001-01-01 00:00:00, in 100 ns ticks for LONGDATE and
// in seconds for SECONDDATE. That leaves 0 for the empty value, and the number just above the
// largest timestamp is NULL: 3155380704000000001 for LONGDATE and 315538070401 for SECONDDATE.
TEST(DateTimeOutputConverter, LongdateAndSeconddate) {
  const Flags plain;
  const Flags terminated{true};
  const Flags tarq{false, true};
  const Flags tarqTerminated{true, true};
  const Flags iso{false, false, true};
  // With this flag off, the empty value 0 is not reported as NULL, and its result depends on the
  // host type: a fixed record dated 0001-12-31 18:59:59.9999999, text of length 0 with the buffer
  // untouched, or the integer 0.
  Flags emptyShown;
  emptyShown.emptyIsNull = false;
  // Taking off the added 1 leaves 63839882096 seconds and 7890123 ticks, which is 2024-01-01
  // 12:34:56.789012300. The INT8 row expects the wire number itself, with the 1 still in it.
  const long long v2024 = 638398820967890124LL;
  // The two rows around the calendar switch differ by 864000000000 ticks, exactly one day,
  // although the dates jump from 4 to 15 October. SECONDDATE has no fraction in its separated text
  // (19 characters), yet its long compact form still ends in nine zeros, giving 23 digits.
  const Case cases[] = {
      {"LONGDATE 1", 61, raw(1LL), VELQOR_HOSTTYPE_ASCII, 29, plain, bytesOf("0001-01-01 00:00:00.000000000"), 29},
      {"LONGDATE 2024", 61, raw(v2024), VELQOR_HOSTTYPE_TIMESTAMP, 16, plain,
       timestampStruct(2024, 1, 1, 12, 34, 56, 789012300), 16},
      {"LONGDATE 2024 text", 61, raw(v2024), VELQOR_HOSTTYPE_ASCII, 30, terminated,
       text0("2024-01-01 12:34:56.789012300"), 29},
      {"LONGDATE ISO", 61, raw(v2024), VELQOR_HOSTTYPE_ASCII, 29, iso, bytesOf("2024-01-01T12:34:56.789012300"), 29},
      {"LONGDATE last Julian day", 61, raw(499163904000000001LL), VELQOR_HOSTTYPE_DATE, 6, plain,
       dateStruct(1582, 10, 4), 6},
      {"LONGDATE first Gregorian day", 61, raw(499164768000000001LL), VELQOR_HOSTTYPE_DATE, 6, plain,
       dateStruct(1582, 10, 15), 6},
      {"LONGDATE largest", 61, raw(3155380704000000000LL), VELQOR_HOSTTYPE_ASCII, 29, plain,
       bytesOf("9999-12-31 23:59:59.999999900"), 29},
      {"LONGDATE as TIME", 61, raw(v2024), VELQOR_HOSTTYPE_TIME, 6, plain, timeStruct(12, 34, 56), 6},
      {"LONGDATE NULL", 61, raw(3155380704000000001LL), VELQOR_HOSTTYPE_ASCII, 4, terminated, Bytes(4, 0xEE), -1},
      {"LONGDATE empty is NULL", 61, raw(0LL), VELQOR_HOSTTYPE_TIMESTAMP, 16, plain, Bytes(16, 0xEE), -1},
      {"LONGDATE empty struct", 61, raw(0LL), VELQOR_HOSTTYPE_TIMESTAMP, 16, emptyShown,
       timestampStruct(1, 12, 31, 18, 59, 59, 999999900), 16},
      {"LONGDATE empty text", 61, raw(0LL), VELQOR_HOSTTYPE_ASCII, 4, emptyShown, Bytes(4, 0xEE), 0},
      {"LONGDATE empty INT8", 61, raw(0LL), VELQOR_HOSTTYPE_INT8, 8, emptyShown, raw(0LL), 8},
      {"LONGDATE INT8 is the wire number", 61, raw(v2024), VELQOR_HOSTTYPE_INT8, 8, plain, raw(v2024), 8},
      {"LONGDATE compact 6 terminated", 61, raw(v2024), VELQOR_HOSTTYPE_ASCII, 6, tarqTerminated, text0("12345"), 6,
       VELQOR_DATA_TRUNC},
      {"SECONDDATE 1", 62, raw(1LL), VELQOR_HOSTTYPE_ASCII, 19, plain, bytesOf("0001-01-01 00:00:00"), 19},
      {"SECONDDATE 2024", 62, raw(63839882097LL), VELQOR_HOSTTYPE_ASCII, 20, terminated, text0("2024-01-01 12:34:56"),
       19},
      {"SECONDDATE largest", 62, raw(315538070400LL), VELQOR_HOSTTYPE_TIMESTAMP, 16, plain,
       timestampStruct(9999, 12, 31, 23, 59, 59, 0), 16},
      {"SECONDDATE compact 30", 62, raw(63839882097LL), VELQOR_HOSTTYPE_ASCII, 30, tarq,
       padded(bytesOf("20240101123456000000000"), 30), 23},
      {"SECONDDATE NULL", 62, raw(315538070401LL), VELQOR_HOSTTYPE_DATE, 6, plain, Bytes(6, 0xEE), -1},
  };
  check(cases, std::size(cases));
}

// The text and record forms of LONGDATE and SECONDDATE over the calendar's
// edges, each compared with the fields printed by printf: full and one byte
// short buffers, two-byte units, ISO and compact forms.
TEST(DateTimeOutputConverter, IntegerTimestampsOverCalendarEdges) {
  struct Edge {
    int year, month, day, hour, minute, second;
    std::int64_t ticks;  // 100 ns units below the second
  };
  // The rows sit where a formatter or calendar is likely to slip: years that need leading zeros,
  // the step from 999 to 1000, both sides of the 1582 switch, leap days in 4, 1600, 2000 and 2024,
  // the missing leap days of 1900 and 2100, and the first and last representable ticks.
  const Edge edges[] = {
      {1, 1, 1, 0, 0, 0, 0},
      {1, 1, 1, 0, 0, 0, 1},
      {4, 2, 29, 1, 2, 3, 4},
      {999, 12, 31, 23, 59, 59, 9999990},
      {1000, 1, 1, 9, 9, 9, 1234567},
      {1582, 10, 4, 23, 59, 59, 9999999},
      {1582, 10, 15, 0, 0, 0, 0},
      {1600, 2, 29, 10, 20, 30, 5000000},
      {1900, 2, 28, 23, 59, 59, 9999999},
      {1900, 3, 1, 0, 0, 0, 0},
      {1970, 1, 1, 0, 0, 0, 0},
      {2000, 2, 29, 12, 0, 0, 5000000},
      {2024, 2, 29, 1, 0, 59, 10},
      {2100, 3, 1, 7, 8, 9, 9000000},
      {9999, 12, 31, 23, 59, 59, 9999999},
  };
  const Flags terminated{true};
  const Flags iso{false, false, true};
  const Flags tarq{false, true};
  // Widens text to little-endian units by putting width - 1 zero bytes after the character. This
  // holds for the plain ASCII characters of a timestamp, not for text in general.
  auto units = [](const std::string& text, int width) {
    Bytes out;
    for (char c : text) {
      out.push_back(static_cast<unsigned char>(c));
      out.insert(out.end(), std::size_t(width - 1), 0);
    }
    return out;
  };
  for (const Edge& e : edges) {
    // Seconds since 0001-01-01. For 1970-01-01 the day number is 719164, giving 62135769600
    // seconds and, after scaling and adding 1, the LONGDATE 621357696000000001. The expected text
    // comes straight from the edge's fields, so a wrong day number shows up as a mismatch.
    const std::int64_t seconds =
        DayNumberCalendar::toDayNumber(e.year, e.month, e.day) * 86400 + e.hour * 3600 + e.minute * 60 + e.second;
    const Bytes longdate = raw(seconds * 10000000 + e.ticks + 1);
    // The ticks are dropped here, so the SECONDDATE rows expect the same date and time without a
    // fraction.
    const Bytes seconddate = raw(seconds + 1);
    char date[32];
    char compact[32];
    char fractionDigits[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", e.year, e.month, e.day, e.hour, e.minute,
                  e.second);
    std::snprintf(compact, sizeof compact, "%04d%02d%02d%02d%02d%02d", e.year, e.month, e.day, e.hour, e.minute,
                  e.second);
    // Nine digits with leading zeros are essential: 1 tick must print as .000000100 and 1234567
    // ticks as .123456700.
    std::snprintf(fractionDigits, sizeof fractionDigits, ".%09lld", static_cast<long long>(e.ticks * 100));
    const std::string fraction = fractionDigits;
    const std::string text = std::string(date) + fraction;
    std::string isoText = text;
    // Index 10 is the blank after the ten characters of the date; the ISO form differs from the
    // plain one in this character alone.
    isoText[10] = 'T';
    const std::string what = text;
    // The short rows lose one character to the terminator: 29 bytes hold 28 characters and a NUL,
    // while the indicator still reports 29. In the wide rows, padded() supplies the bytes after
    // the text that must stay untouched. The long compact row removes the fraction's point with
    // substr(1), leaving 14 + 9 = 23 digits.
    const Case cases[] = {
        {"text", 61, longdate, VELQOR_HOSTTYPE_ASCII, 30, terminated, text0(text), 29},
        {"one byte short", 61, longdate, VELQOR_HOSTTYPE_ASCII, 29, terminated, text0(text.substr(0, 28)), 29,
         VELQOR_DATA_TRUNC},
        {"UCS2", 61, longdate, VELQOR_HOSTTYPE_UCS2_LE, 58, Flags{}, units(text, 2), 58},
        {"ISO", 61, longdate, VELQOR_HOSTTYPE_ASCII, 29, iso, bytesOf(isoText), 29},
        {"ISO, wide buffer", 61, longdate, VELQOR_HOSTTYPE_ASCII, 40, iso, padded(bytesOf(isoText), 40), 29},
        {"compact 14", 61, longdate, VELQOR_HOSTTYPE_ASCII, 14, tarq, bytesOf(compact), 14},
        {"record", 61, longdate, VELQOR_HOSTTYPE_TIMESTAMP, 16, Flags{},
         timestampStruct(e.year, e.month, e.day, e.hour, e.minute, e.second, std::uint32_t(e.ticks * 100)), 16},
        {"SECONDDATE text", 62, seconddate, VELQOR_HOSTTYPE_ASCII, 20, terminated, text0(date), 19},
        {"SECONDDATE, wide buffer", 62, seconddate, VELQOR_HOSTTYPE_ASCII, 32, terminated, padded(text0(date), 32), 19},
        {"compact 30", 61, longdate, VELQOR_HOSTTYPE_ASCII, 31, Flags{true, true},
         padded(text0(std::string(compact) + fraction.substr(1)), 31), 23},
        {"SECONDDATE one byte short", 62, seconddate, VELQOR_HOSTTYPE_ASCII, 19, terminated,
         text0(std::string(date).substr(0, 18)), 19, VELQOR_DATA_TRUNC},
    };
    // The same row labels recur for all edges, so the trace adds the timestamp that tells which
    // edge failed.
    SCOPED_TRACE(what);
    check(cases, std::size(cases));
  }
}

// DAYDATE counts days and SECONDTIME counts seconds, both with 1 added: 738888 is day number
// 738887, or 2024-01-01, and 45297 is 45296 seconds, or 12:34:56. SECONDTIME has a value past the
// last second of the day, 86401, which prints as 24:00:00.
TEST(DateTimeOutputConverter, DaydateAndSecondtime) {
  const Flags plain;
  const Flags terminated{true};
  const Flags tarq{false, true};
  Flags emptyShown;
  emptyShown.emptyIsNull = false;
  // Code 14 changes its wire format with the version: at 3 the four bytes are a DAYDATE count, not
  // packed fields. 48460b00 is little-endian 0x000b4648 = 738888.
  Flags version3;
  version3.version = 3;
  // Some results differ from those of the related types. NULL and empty text write a NUL here,
  // where LONGDATE leaves the buffer alone. SECONDTIME as TIMESTAMP has a date part of 0, 0, 0,
  // where packed TIME gives month 1. An empty DAYDATE becomes 0001-12-30, at 19:00:00 in a
  // timestamp.
  const Case cases[] = {
      {"DAYDATE 1", 63, raw(1), VELQOR_HOSTTYPE_ASCII, 10, plain, bytesOf("0001-01-01"), 10},
      {"DAYDATE last Julian day", 63, raw(577737), VELQOR_HOSTTYPE_ASCII, 10, plain, bytesOf("1582-10-04"), 10},
      {"DAYDATE first Gregorian day", 63, raw(577738), VELQOR_HOSTTYPE_ASCII, 10, plain, bytesOf("1582-10-15"), 10},
      {"DAYDATE 2024", 63, raw(738888), VELQOR_HOSTTYPE_TIMESTAMP, 16, plain, timestampStruct(2024, 1, 1, 0, 0, 0, 0),
       16},
      {"DAYDATE largest", 63, raw(3652061), VELQOR_HOSTTYPE_DATE, 6, plain, dateStruct(9999, 12, 31), 6},
      {"DAYDATE INT4", 63, raw(738888), VELQOR_HOSTTYPE_INT4, 4, plain, raw(738888), 4},
      {"DAYDATE NULL text", 63, raw(3652062), VELQOR_HOSTTYPE_ASCII, 4, plain, padded({0}, 4), -1},
      {"DAYDATE empty DATE", 63, raw(0), VELQOR_HOSTTYPE_DATE, 6, emptyShown, dateStruct(1, 12, 30), 6},
      {"DAYDATE empty TIMESTAMP", 63, raw(0), VELQOR_HOSTTYPE_TIMESTAMP, 16, emptyShown,
       timestampStruct(1, 12, 30, 19, 0, 0, 0), 16},
      {"DAYDATE empty INT2", 63, raw(0), VELQOR_HOSTTYPE_INT2, 2, emptyShown, raw(std::int16_t(0)), 2},
      {"DAYDATE compact", 63, raw(738888), VELQOR_HOSTTYPE_ASCII, 8, tarq, bytesOf("20240101"), 8},
      {"SECONDTIME 1", 64, raw(1), VELQOR_HOSTTYPE_ASCII, 8, plain, bytesOf("00:00:00"), 8},
      {"SECONDTIME 45297", 64, raw(45297), VELQOR_HOSTTYPE_TIMESTAMP, 16, plain,
       timestampStruct(0, 0, 0, 12, 34, 56, 0), 16},
      {"SECONDTIME largest", 64, raw(86400), VELQOR_HOSTTYPE_TIME, 6, plain, timeStruct(23, 59, 59), 6},
      {"SECONDTIME 24:00:00", 64, raw(86401), VELQOR_HOSTTYPE_ASCII, 9, terminated, text0("24:00:00"), 8},
      {"SECONDTIME empty TIME", 64, raw(0), VELQOR_HOSTTYPE_TIME, 6, emptyShown, timeStruct(18, 59, 59), 6},
      {"SECONDTIME empty text", 64, raw(0), VELQOR_HOSTTYPE_ASCII, 4, Flags{true, false, false, false}, padded({0}, 4),
       0},
      {"SECONDTIME compact", 64, raw(45297), VELQOR_HOSTTYPE_ASCII, 6, tarq, bytesOf("123456"), 6},
      {"DATE at version 3 is a DAYDATE", 14, fromHex("48460b00"), VELQOR_HOSTTYPE_ASCII, 10, version3,
       bytesOf("2024-01-01"), 10},
  };
  check(cases, std::size(cases));
}

TEST(DateTimeOutputConverter, EveryDayThroughDaydateText) {
  // Gregorian part: day number = proleptic ordinal + 1; Julian part before it.
  // Checked against the civil calendar of std::chrono for every Gregorian day.
  using namespace std::chrono;
  const sys_days first{year{1582} / October / 15};
  // The wire value of 1582-10-15: day number 577737 plus the added 1. It must match first, because
  // both advance by the same offset.
  const int firstValue = 577738;
  char expected[32];
  // 3652061 is the wire value of 9999-12-31; the next number is NULL.
  for (int offset = 0; firstValue + offset <= 3652061; offset += 1) {
    const year_month_day ymd{first + days{offset}};
    std::snprintf(expected, sizeof expected, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    const Outcome out =
        convert(63, raw(firstValue + offset), VELQOR_HOSTTYPE_ASCII, 10, optionsFor(63, VELQOR_HOSTTYPE_ASCII));
    // FAIL leaves the test at the first wrong day, so a calendar error does not print a message
    // for millions of days.
    if (out.buffer != bytesOf(expected)) {
      FAIL() << "DAYDATE " << firstValue + offset << " gave " << std::string(out.buffer.begin(), out.buffer.end())
             << ", expected " << expected;
    }
  }
}

// The day after y-m-d: Julian leap years before 1582-10-15, Gregorian ones
// from then on, 1582-10-04 followed by 1582-10-15.
void stepCivilDay(int& y, int& m, int& d) {
  static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The ten dropped days: 4 October 1582 goes straight to the 15th. This must come before the
  // ordinary increment, which would give the 5th.
  if (y == 1582 && m == 10 && d == 4) {
    d = 15;
    return;
  }
  // The flag only affects the length of February, so the exact month of the switch has no
  // influence on the result; 1582 is no leap year under either rule.
  const bool gregorian = y > 1582 || (y == 1582 && m >= 10);
  // 1500 is a leap year by the Julian rule, 1700 is not by the Gregorian one, and 2000 is because
  // 400 divides it.
  const bool leap = y % 4 == 0 && (!gregorian || y % 100 != 0 || y % 400 == 0);
  if (++d > (m == 2 && leap ? 29 : lengths[m - 1])) {
    d = 1;
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
}

// LONGDATE and SECONDDATE text for every day of years 1 to 9999, each at a
// time of day that moves with the day (midnight and the last tick among
// them), against the fields printed by printf; the forms rotate: separated,
// ISO, compact with fraction, separated SECONDDATE.
TEST(DateTimeOutputConverter, EveryDayThroughLongdateText) {
  int y = 1;
  int m = 1;
  int d = 1;
  // day and the civil date must advance together, and both do so in the loop header. The date
  // comes from stepCivilDay() and not from the calendar under test, which keeps the expectation
  // independent.
  for (std::int64_t day = 0; day <= DayNumberCalendar::MaxDayNumber; ++day, stepCivilDay(y, m, d)) {
    // The multipliers scatter the times over the day. Day 2 gets second 15851 and 209458 ticks, or
    // 04:24:11.020945800; with form 2 the expected text is 00010103042411020945800.
    std::int64_t second = (day * 7919 + 13) % 86400;
    std::int64_t ticks = (day * 104729) % 10000000;
    if (day % 5 == 0) {
      second = 0;
      ticks = 0;
    } else if (day % 5 == 1) {
      second = 86399;
      ticks = 9999999;
    }
    // 4 and 5 have no common factor, so within any 20 days each form meets both midnight and the
    // last tick.
    const int form = int(day % 4);
    char expected[40];
    const int hh = int(second / 3600);
    const int mi = int(second / 60 % 60);
    const int ss = int(second % 60);
    const long long nanoseconds = ticks * 100;
    int length = 0;
    ConversionOptions options = optionsFor(form == 3 ? 62 : 61, VELQOR_HOSTTYPE_ASCII, true);
    if (form == 2) {
      options.tarqTimeFormat = true;
      length =
          std::snprintf(expected, sizeof expected, "%04d%02d%02d%02d%02d%02d%09lld", y, m, d, hh, mi, ss, nanoseconds);
    } else if (form == 3) {
      length = std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, hh, mi, ss);
    } else {
      options.isoTimestampOutput = form == 1;
      length = std::snprintf(expected, sizeof expected, "%04d-%02d-%02d%c%02d:%02d:%02d.%09lld", y, m, d,
                             form == 1 ? 'T' : ' ', hh, mi, ss, nanoseconds);
    }
    const std::int64_t seconds = day * 86400 + second;
    // SECONDDATE carries whole seconds only, so form 3 leaves the ticks out of both the wire value
    // and the expected text.
    const Bytes wire = form == 3 ? raw(seconds + 1) : raw(seconds * 10000000 + ticks + 1);
    // 32 bytes hold the longest form, 29 characters and a NUL, so nothing is cut, and the compact
    // form comes out with all 23 digits.
    const Outcome out = convert(form == 3 ? 62 : 61, wire, VELQOR_HOSTTYPE_ASCII, 32, options);
    // The extra byte brings the terminator into the comparison; snprintf has written one to
    // expected as well.
    if (out.indicator != length || std::memcmp(out.buffer.data(), expected, std::size_t(length) + 1) != 0) {
      FAIL() << "day " << day << " form " << form << " gave "
             << std::string(out.buffer.begin(), out.buffer.begin() + length) << ", expected " << expected;
    }
  }
  // After 9999-12-31 the last step must land in year 10000. Any other year would mean that the
  // stepping rule and MaxDayNumber disagree on the number of days.
  EXPECT_EQ(y, 10000);
}

// A conversion that must raise an error. text is a fragment to be found in the message, not the
// whole message.
struct ErrorCase {
  const char* what;
  int code;
  Bytes wire;
  VELQOR_HostType host;
  std::int64_t size;
  Flags flags;
  ErrorCode error;
  const char* text;
};

// Compact DATE, TIME, DAYDATE and SECONDTIME raise an error when the terminator does not fit,
// while timestamps are cut with VELQOR_DATA_TRUNC. The codes differ: packed DATE and TIME report
// an illegal value, DAYDATE and SECONDTIME a would-be truncation. The sizes in the message are
// bytes: eight digits and a terminator need 9 in ASCII and 18 in UCS2.
TEST(DateTimeOutputConverter, ShortCompactBuffersAndValuesOutOfRange) {
  const Flags plain;
  const Flags tarqTerminated{true, true};
  const ErrorCase cases[] = {
      {"DATE compact 8 bytes terminated", 14, Date20240115, VELQOR_HOSTTYPE_ASCII, 8, tarqTerminated,
       ERR_ILLEGAL_DATE_VALUE, "Illegal DATE value for parameter/column (1)"},
      {"TIME compact 6 bytes terminated", 15, Time134530250, VELQOR_HOSTTYPE_ASCII, 6, tarqTerminated,
       ERR_ILLEGAL_TIME_VALUE, "Illegal TIME value"},
      {"DAYDATE compact 8 terminated", 63, raw(738888), VELQOR_HOSTTYPE_ASCII, 8, tarqTerminated,
       ERR_CONVERSION_WOULD_TRUNCATE, "needed 9, supplied 8 bytes"},
      {"DAYDATE compact UCS2 16 terminated", 63, raw(738888), VELQOR_HOSTTYPE_UCS2_LE, 16, tarqTerminated,
       ERR_CONVERSION_WOULD_TRUNCATE, "needed 18, supplied 16 bytes"},
      {"SECONDTIME compact 6 terminated", 64, raw(45297), VELQOR_HOSTTYPE_ASCII, 6, tarqTerminated,
       ERR_CONVERSION_WOULD_TRUNCATE, "needed 7"},
      // Values outside the calendar are errors, never made-up dates.
      {"LONGDATE negative", 61, raw(-5LL), VELQOR_HOSTTYPE_TIMESTAMP, 16, plain, ERR_ILLEGAL_TIMESTAMP_VALUE, ""},
      {"LONGDATE above NULL", 61, raw(3155380704000000002LL), VELQOR_HOSTTYPE_ASCII, 32, plain,
       ERR_ILLEGAL_TIMESTAMP_VALUE, ""},
      {"SECONDDATE negative", 62, raw(-1LL), VELQOR_HOSTTYPE_DATE, 6, plain, ERR_ILLEGAL_TIMESTAMP_VALUE, ""},
      // The lowest value: taking off the added 1 would overflow.
      {"LONGDATE lowest", 61, raw(std::numeric_limits<long long>::min()), VELQOR_HOSTTYPE_ASCII, 32, plain,
       ERR_ILLEGAL_TIMESTAMP_VALUE, ""},
      {"SECONDDATE lowest", 62, raw(std::numeric_limits<long long>::min()), VELQOR_HOSTTYPE_TIMESTAMP, 16, plain,
       ERR_ILLEGAL_TIMESTAMP_VALUE, ""},
      {"DAYDATE above NULL", 63, raw(3652063), VELQOR_HOSTTYPE_DATE, 6, plain, ERR_ILLEGAL_DATE_VALUE, ""},
      {"DAYDATE negative text", 63, raw(-1), VELQOR_HOSTTYPE_ASCII, 10, plain, ERR_ILLEGAL_DATE_VALUE, ""},
      {"SECONDTIME above NULL", 64, raw(90000), VELQOR_HOSTTYPE_TIME, 6, plain, ERR_ILLEGAL_TIME_VALUE, ""},
      // A packed field no date or time has (month 13, minute 200).
      {"DATE month 13", 14, fromHex("e8870c0f"), VELQOR_HOSTTYPE_DATE, 6, plain, ERR_ILLEGAL_DATE_VALUE, ""},
      {"TIMESTAMP minute 200", 16, fromHex("e887000f8dc82a76"), VELQOR_HOSTTYPE_ASCII, 32, plain,
       ERR_ILLEGAL_TIMESTAMP_VALUE, ""},
      {"TIMESTAMP into host 33", 16, timestamp20240115(), VELQOR_HOSTTYPE_ASCII_7BIT, 32, plain, ERR_INVALID_HOST_TYPE,
       ""},
      {"DAYDATE into TIME", 63, raw(1), VELQOR_HOSTTYPE_TIME, 6, plain, ERR_INVALID_HOST_TYPE, ""},
      {"SECONDTIME into DATE", 64, raw(1), VELQOR_HOSTTYPE_DATE, 6, plain, ERR_INVALID_HOST_TYPE, ""},
  };
  for (const ErrorCase& c : cases) {
    Outcome out;
    // The conversion runs inside the lambda so that raisedBy() can hand back the error's code and
    // text for the checks below.
    const Raised raised = raisedBy([&] {
      out =
          convert(c.code, c.wire, c.host, c.size, optionsOf({c.what, c.code, c.wire, c.host, c.size, c.flags, {}, 0}));
    });
    EXPECT_EQ(raised.code, c.error) << c.what;
    EXPECT_NE(raised.text.find(c.text), std::string::npos) << c.what << ": " << raised.text;
  }
}

}  // namespace
}  // namespace VELQOR::Conversion::test
