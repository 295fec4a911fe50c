/*
 * Builds, advances and prints moments held as seconds times 2^24 plus a fraction. The constructors
 * here work out whole seconds, keep them within the last regular second and shift them left by 24
 * bits; add_micros is what brings in a fraction. Calendar fields come from the day number, seconds
 * / 86400, through time_date, while to_bcd and c_str split day and time of day themselves after
 * dealing with the infinite value.
 */
#include "mio/base/impl/time_stamp.hpp"

#include <cstring>

#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/integer_text.hpp"
#include "mio/base/impl/time_date.hpp"
#include "mio/base/impl/time_digits.hpp"

namespace mion {

namespace {

constexpr std::uint64_t kLastRegularValue = impl::kMaxSeconds << 24;

// Negative input is sorted out before the cast, which would turn it into a huge unsigned value.
std::uint64_t checkedSeconds(std::int64_t seconds, const char* text) {
  if (seconds < 0 || static_cast<std::uint64_t>(seconds) > impl::kMaxSeconds) {
    impl::timeOverflowError(__FILE__, __LINE__, text, seconds);
  }
  return static_cast<std::uint64_t>(seconds) << 24;
}

time_date dateOf(const time_stamp& ts) { return time_date(static_cast<std::uint32_t>(ts.seconds() / 86400)); }

}  // namespace

time_stamp::time_stamp(std::uint64_t seconds) : value_(0) {
  if (seconds > impl::kMaxSeconds) {
    impl::timeOverflowError(__FILE__, __LINE__, "time_stamp::time_stamp(uint64_t)!", static_cast<long long>(seconds));
  }
  value_ = seconds << 24;
}

time_stamp::time_stamp(const char* text)
    : value_(checkedSeconds(impl::parseDateTime(text), "time_stamp::time_stamp(const char*)")) {}

time_stamp::time_stamp(const char* date, const char* time) : value_(0) {
  const std::int64_t day = impl::parseDate(date);
  // A time of 86400 seconds carries into the next day: 2024-01-31 with 24:00:00 is the start of
  // 2024-02-01. The sum is checked, so the same time on 9999-12-31 raises.
  value_ = checkedSeconds(day * 86400 + impl::parseTime(time), "time_stamp::time_stamp(const char*, const char*)");
}

time_stamp::time_stamp(const BCDTimeStamp& bcd) : value_(0) {
  // High nibble first: 0 is the fifth year digit, 1-4 the year, then two each for month, day,
  // hours, minutes and seconds; 15 is the sign, which is not checked.
  unsigned nibble[16];
  for (unsigned i = 0; i < 8; ++i) {
    nibble[2 * i] = bcd.bytes[i] >> 4;
    nibble[2 * i + 1] = bcd.bytes[i] & 0xF;
  }
  bool decimal = true;
  for (unsigned i = 1; i < 15; ++i) decimal = decimal && nibble[i] <= 9;
  auto two = [&](unsigned i) { return nibble[i] * 10 + nibble[i + 1]; };
  const unsigned year = nibble[1] * 1000 + nibble[2] * 100 + nibble[3] * 10 + nibble[4];
  const unsigned month = two(5), day = two(7), hours = two(9), minutes = two(11), seconds = two(13);
  // This comes before the field checks, so the all-zero digits that to_bcd writes for the infinite
  // value give the first moment instead of failing on month 0.
  if (decimal && nibble[0] == 0 && year < 1970) return;
  if (decimal && nibble[0] != 0) {  // a fifth year digit: beyond the range
    value_ = kLastRegularValue;
    return;
  }
  if (!decimal || month < 1 || month > 12 || day < 1 || day > 31 || hours > 23 || minutes > 59 || seconds > 59) {
    time_conversion_error e(__FILE__, __LINE__, seconds, minutes, hours, day, month, year);
    tThrow(e);
  }
  const std::int64_t days = impl::daysFromCivil(year, month, day);
  value_ = static_cast<std::uint64_t>(days * 86400 + (hours * 60 + minutes) * 60 + seconds) << 24;
}

void time_stamp::add_micros(std::uint64_t microseconds) {
  // The shift needs 128 bits, as counts from 2^40 on would overflow 64. Setting the low bit
  // offsets the truncation: 2 becomes 3 and adds 50 units, which c_str turns back into 2
  // microseconds; a plain 2 would add 33 units and read back as 1.
  const unsigned __int128 delta = (static_cast<unsigned __int128>(microseconds | 1) << 24) / 1000000;
  const unsigned __int128 sum = value_ + delta;
  // An infinite stamp is above the limit already and raises here; value_ is unchanged on failure.
  if (sum > kLastRegularValue) {
    impl::timeOverflowError(__FILE__, __LINE__, "time_stamp::add_micros(uint64_t mcs)",
                            static_cast<long long>(microseconds));
  }
  value_ = static_cast<std::uint64_t>(sum);
}

BCDTimeStamp time_stamp::to_bcd() const noexcept {
  using impl::kTensDigit;
  using impl::kUnitsDigit;
  using impl::kUnitsHighNibble;
  BCDTimeStamp bcd{};
  bcd.bytes[7] = 0x0C;
  if (is_infinite()) return bcd;
  const std::uint64_t s = seconds();
  std::int64_t y;
  unsigned m, d;
  impl::civilFromDays(static_cast<std::int64_t>(s / 86400), y, m, d);
  const unsigned sod = static_cast<unsigned>(s % 86400);
  const unsigned yy = static_cast<unsigned>(y);
  const unsigned hi = yy / 100 % 100, lo = yy % 100, h = sod / 3600, mi = sod / 60 % 60, se = sod % 60;
  // Digits in nibble order: (year / 10000), Y Y Y Y M M D D h h m m s s, 0xC.
  bcd.bytes[0] = static_cast<unsigned char>(((yy / 10000) & 0xF) << 4 | kTensDigit[hi]);
  // The fifth year digit shifts the fields by half a byte, so a byte joins one units digit with
  // the next tens digit: 2024-01-31 12:00:00 gives 02 02 40 13 11 20 00 0C.
  bcd.bytes[1] = static_cast<unsigned char>(kUnitsHighNibble[hi] | kTensDigit[lo]);
  bcd.bytes[2] = static_cast<unsigned char>(kUnitsHighNibble[lo] | kTensDigit[m]);
  bcd.bytes[3] = static_cast<unsigned char>(kUnitsHighNibble[m] | kTensDigit[d]);
  bcd.bytes[4] = static_cast<unsigned char>(kUnitsHighNibble[d] | kTensDigit[h]);
  bcd.bytes[5] = static_cast<unsigned char>(kUnitsHighNibble[h] | kTensDigit[mi]);
  bcd.bytes[6] = static_cast<unsigned char>(kUnitsHighNibble[mi] | kTensDigit[se]);
  bcd.bytes[7] = static_cast<unsigned char>(kUnitsHighNibble[se] | 0x0C);
  return bcd;
}

unsigned time_stamp::year() const { return dateOf(*this).year(); }
unsigned time_stamp::month() const { return dateOf(*this).month(); }
unsigned time_stamp::day() const { return dateOf(*this).day(); }
void time_stamp::year_month_day(std::uint16_t& year, std::uint16_t& month, std::uint16_t& day) const {
  dateOf(*this).year_month_day(year, month, day);
}
unsigned time_stamp::day_of_year() const { return dateOf(*this).day_of_year(); }

// Space is checked piece by piece, so a null result may leave the date part already written in
// buf.
char* time_stamp::c_str(char* buf, std::size_t len, time_formats format) const noexcept {
  if (is_infinite()) {
    if (len <= 13) return nullptr;
    std::memcpy(buf, "infinite-time", 14);
    return buf;
  }
  const std::uint64_t s = seconds();
  if (s / 86400 > 0xFFFFFFFFu) return nullptr;
  char* end = buf + len;
  char* p = impl::date2string(static_cast<std::uint32_t>(s / 86400), buf, len, format);
  if (p == nullptr || end - p < 2) return nullptr;
  *p++ = format == time_format_iso ? ' ' : '-';
  p = impl::time2string(s % 86400, p, static_cast<std::size_t>(end - p), format);
  if (p == nullptr) return nullptr;
  if (fraction() != 0) {
    if (end - p < 8) return nullptr;
    // fraction() is below 2^24, so the result is at most 999999 and fits six digits.
    const std::uint64_t micros = (static_cast<std::uint64_t>(fraction()) * 1000000) >> 24;
    *p++ = '.';
    impl::write_integer<std::uint64_t>(micros, p, impl::fmt_dec, 6);
    p[6] = '\0';
  }
  return buf;
}

}  // namespace mion
