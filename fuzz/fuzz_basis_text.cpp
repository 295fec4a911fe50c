// Arbitrary zero-terminated text through the number and calendar parsers of the
// basis, and values taken from the same bytes through their printers into
// buffers of exactly the size given (so the address sanitizer sees any write
// past them). The input is: one byte of parameters, one byte of buffer length,
// then the text; a zero byte in it splits off a second text (the time for the
// two-text time stamp). Exceptions of the mion tree are results here and are
// marked as looked at; anything else escaping, a sanitizer report or a failed
// check is a finding.

#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/float_text.hpp"
#include "mio/base/impl/integer_text.hpp"
#include "mio/base/impl/time_date.hpp"
#include "mio/base/impl/time_stamp.hpp"
#include "mio/base/impl/time_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

// A buffer of exactly n bytes.
struct Exact {
  explicit Exact(std::size_t n) : bytes(new char[n]) {}
  std::unique_ptr<char[]> bytes;
  char* get() const { return bytes.get(); }
};

// A printer's answer: null, or the buffer holding a text terminated within it.
void checkText(const char* result, const char* buf, std::size_t len) {
  if (result == nullptr) {
    return;
  }
  check(result == buf && len > 0 && std::memchr(buf, 0, len) != nullptr);
}

// Runs f; an exception of the mion tree is an expected answer.
template <class F>
bool attempt(F f) {
  try {
    f();
    return true;
  } catch (const mion::exception& e) {
    e.dump();
    return false;
  }
}

// [sign] digits [. digits] [e|E [sign] digits], the whole text, at most 15
// significant digits: the shape where the result must match the C library.
bool plainNumber(const char* t) {
  if (*t == '+' || *t == '-') {
    ++t;
  }
  int digits = 0;
  int significant = 0;
  auto digit = [&](char c) {
    ++digits;
    if (significant != 0 || c != '0') {
      ++significant;
    }
  };
  while (*t >= '0' && *t <= '9') {
    digit(*t++);
  }
  if (*t == '.') {
    ++t;
    while (*t >= '0' && *t <= '9') {
      digit(*t++);
    }
  }
  if (digits == 0) {
    return false;
  }
  if (*t == 'e' || *t == 'E') {
    ++t;
    if (*t == '+' || *t == '-') {
      ++t;
    }
    if (*t < '0' || *t > '9') {
      return false;
    }
    while (*t >= '0' && *t <= '9') {
      ++t;
    }
  }
  return *t == '\0' && significant <= 15;
}

bool near(double a, double b, double relative) { return std::fabs(a - b) <= relative * std::fabs(b); }

void numbers(const char* text, unsigned param, std::size_t len, std::uint64_t bits) {
  const double d = mion::strtod(text);
  const float f = mion::strtof(text);
  const long double ld = mion::strtold(text);
  check(std::isnan(d) == std::isnan(f));
  if (!std::isnan(d)) {
    check(f == static_cast<float>(d));
    check(std::signbit(d) == std::signbit(ld));
  }
  check(!std::isnan(d));  // the grammar has no NaN
  if (plainNumber(text)) {
    const double reference = std::strtod(text, nullptr);
    const double magnitude = std::fabs(reference);
    if (magnitude == 0.0) {
      check(d == 0.0);
    } else if (magnitude >= 1e-300 && magnitude <= 1e300) {
      check(near(d, reference, 1e-14));
      check(near(static_cast<double>(ld), reference, 1e-14));
    }
  }

  // Printing: the parsed value and the raw bits, into exactly len bytes.
  const int ndigit = static_cast<int>(param & 0x1F);
  double raw;
  std::memcpy(&raw, &bits, sizeof raw);
  for (double v : {d, raw}) {
    Exact buf(len);
    int decpt = 0;
    int sign = 0;
    checkText(mion::ecvt_r(v, ndigit, &decpt, &sign, buf.get(), len), buf.get(), len);
    check(sign == (std::signbit(v) ? 1 : 0));
    Exact out(len);
    checkText(mion::dtoa(v, ndigit, out.get(), len), out.get(), len);
    // Fifteen digits read back close to the value.
    char wide[64];
    if (std::isfinite(v) && std::fabs(v) >= 1e-300 && std::fabs(v) <= 1e300) {
      const char* t = mion::dtoa(v, 15, wide, sizeof wide);
      check(t != nullptr);
      check(near(mion::strtod(t), v, 1e-12));
    }
  }
}

void integers(std::uint64_t bits, unsigned param, std::size_t len) {
  const auto i32 = static_cast<std::int32_t>(bits);
  {
    const std::string expected = std::to_string(i32);
    Exact buf(len);
    char* r = mion::impl::iToA(i32, buf.get(), static_cast<unsigned>(len));
    if (r != nullptr) {
      check(r == buf.get() && expected == r);
    } else {
      check(len < expected.size() + 1);
      if (len > 0) {
        check(std::memchr(buf.get(), 0, len) != nullptr);
      }
    }
  }
  // write_integer into exactly the room its contract asks for.
  const auto i64 = static_cast<std::int64_t>(bits);
  const mion::impl::FmtFlags flags[] = {mion::impl::fmt_dec, mion::impl::fmt_hex,
                                        mion::impl::fmt_hex | mion::impl::fmt_uppercase, mion::impl::fmt_oct};
  const mion::impl::FmtFlags flag = flags[param & 3];
  const int width = static_cast<int>(len) - 8;
  char tmp[24];
  const char* first = mion::impl::integer_text_(i64, flag, tmp + sizeof tmp);
  const std::size_t n = static_cast<std::size_t>(tmp + sizeof tmp - first);
  check(n >= 1 && n <= 23);
  const std::size_t room = width == 0 ? n + 1 : width < 0 ? 0 : static_cast<std::size_t>(width);
  Exact dst(room);
  const unsigned long written = mion::impl::write_integer(i64, dst.get(), flag, width);
  if (width == 0) {
    check(written == n + 1 && std::memcmp(dst.get(), first, n) == 0 && dst.get()[n] == '\0');
  } else if (width < 0) {
    check(written == n);
  } else if (room >= n) {
    check(written == room && std::memcmp(dst.get() + (room - n), first, n) == 0);
  } else {
    check(written == n && std::memcmp(dst.get(), first + (n - room), room) == 0);
  }
  // The checked form into len bytes, base and width from the parameters.
  const int bases[] = {10, 16, 8, 2};
  const unsigned checkedWidth = (param >> 2) & 0x1F;
  Exact buf(len);
  attempt([&] {
    const unsigned long r = mion::impl::iToA(i64, buf.get(), len, bases[param & 3], checkedWidth);
    check(r <= len);
  });
}

void calendar(const char* date, const char* time, unsigned param, std::size_t len) {
  const auto format = static_cast<mion::time_formats>(param % 7);
  attempt([&] { mion::impl::parseDate(date); });
  attempt([&] { mion::impl::parseTime(date); });
  attempt([&] { mion::impl::parseDateTime(date); });
  attempt([&] {
    const mion::time_date d(date);
    check(d.days() <= mion::impl::kMaxDayNumber);
    check(d.month() >= 1 && d.month() <= 12 && d.day() >= 1 && d.day() <= 31);
    // The ISO text of the day reads back as the same day; the day after
    // 9999-12-31 is allowed but has no four-digit year to print.
    char iso[16];
    const bool printable = mion::impl::date2string(d.days(), iso, sizeof iso, mion::time_format_iso) != nullptr;
    check(printable == (d.days() < mion::impl::kMaxDayNumber));
    if (printable) {
      check(mion::time_date(iso) == d);
    }
    Exact buf(len);
    checkText(mion::impl::date2string(d.days(), buf.get(), len, format) == nullptr ? nullptr : buf.get(), buf.get(),
              len);
  });
  for (int which = 0; which < 2; ++which) {
    attempt([&] {
      const mion::time_stamp ts = which == 0 ? mion::time_stamp(date) : mion::time_stamp(date, time);
      check(ts.seconds() <= mion::impl::kMaxSeconds && ts.fraction() == 0);
      Exact buf(len);
      checkText(ts.c_str(buf.get(), len, format), buf.get(), len);
      Exact clock(len);
      const char* end = mion::impl::time2string(ts.seconds() % 86400, clock.get(), len, format);
      if (end != nullptr) {
        check(end >= clock.get() && end < clock.get() + len && *end == '\0');
      }
      // The ISO text of the moment reads back as the same moment.
      char iso[40];
      check(ts.c_str(iso, sizeof iso, mion::time_format_iso) != nullptr);
      check(mion::time_stamp(iso) == ts);
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2 || size > 1024) {
    return 0;
  }
  const unsigned param = data[0];
  const std::size_t len = data[1] & 0x3F;
  // Exactly the text and its zero byte, so a read past the end is seen.
  const std::size_t n = size - 2;
  std::unique_ptr<char[]> text(new char[n + 2]);
  std::memcpy(text.get(), data + 2, n);
  text[n] = '\0';
  text[n + 1] = '\0';
  const char* second = text.get() + std::strlen(text.get()) + 1;
  if (second > text.get() + n) {
    second = text.get() + n;
  }
  std::uint64_t bits = 0;
  std::memcpy(&bits, data + 2, n < 8 ? n : 8);

  numbers(text.get(), param, len, bits);
  integers(bits, param, len);
  calendar(text.get(), second, param, len);
  return 0;
}
