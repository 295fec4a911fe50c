/*
 * Reads the clock, and turns microsecond counts since 1970 into text and back. The micro and
 * high-performance entries start at functions that switch them, under one mutex, to a gettimeofday
 * reader on first call, so no set-up call is needed. Formatting fetches the local zone offset when
 * it is first needed and keeps it in s_TimeZone. Parsing walks the text field by field with one
 * pointer, sums in 128 bits and raises on malformed text or an out-of-range result.
 */
#include "BasisClient/System/Timer.hpp"

#include <sys/time.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/System/SystemTime.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/message_argument.hpp"
#include "mio/base/impl/time_date.hpp"

namespace BasisClient {

// The constexpr constructor makes these three constant-initialised, so static constructors
// elsewhere can already read the clock.
Timer::Entry<Timer::TimerFn> Timer::s_fMicroTimer(&TimerImpl::initialMicroTimer);
Timer::Entry<Timer::TimerFn> Timer::s_fHiPerfTimer(&TimerImpl::initialHiPerfTimer);
Timer::Entry<Timer::ConvertFn> Timer::s_fHiPerfTimerConvert(&TimerImpl::identityConvert);
// Real offsets are stored as whole milliseconds times 1000, so -1 cannot collide with one.
std::atomic<std::int64_t> Timer::s_TimeZone(-1);

namespace {

bool s_mutexMade = false;
// Raw bytes rather than a static object: no destructor is registered, so the clocks remain usable
// while statics are torn down at exit.
alignas(Synchronization::SystemMutex) unsigned char s_mutexStorage[sizeof(Synchronization::SystemMutex)];

void makeMutex(void*) { new (s_mutexStorage) Synchronization::SystemMutex(); }

Synchronization::SystemMutex& timerMutex() {
  Execution::runOnce(&makeMutex, nullptr, s_mutexMade);
  return *std::launder(reinterpret_cast<Synchronization::SystemMutex*>(s_mutexStorage));
}

}  // namespace

namespace TimerImpl {

// Wall-clock time, so it jumps when the system time is set. 5 s and 250 us give 5000250.
std::uint64_t gettimeofday_MicroTimer() {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  return static_cast<std::uint64_t>(tv.tv_sec) * 1000000ULL + static_cast<std::uint64_t>(tv.tv_usec);
}

std::uint64_t identityConvert(std::uint64_t value) { return value; }

std::uint64_t initialMicroTimer() {
  {
    Synchronization::LockedScope<Synchronization::SystemMutex> scope(timerMutex());
    // Several threads may arrive through the old pointer; those that get the lock later find it
    // replaced and switch nothing.
    if (Timer::s_fMicroTimer.get() == &initialMicroTimer) {
      Timer::s_fHiPerfTimer.set(&gettimeofday_MicroTimer);
      Timer::s_fHiPerfTimerConvert.set(&identityConvert);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      // Stored last because this pointer is the sign that the switch is done: a thread that sees
      // the new value here also sees the other two.
      Timer::s_fMicroTimer.set(&gettimeofday_MicroTimer);
    }
  }
  return Timer::s_fMicroTimer();
}

std::uint64_t initialHiPerfTimer() {
  initialMicroTimer();
  return Timer::s_fHiPerfTimer();
}

}  // namespace TimerImpl

std::uint64_t Timer::getTimer() { return static_cast<std::uint64_t>(std::time(nullptr)); }

void Timer::initializeTimezone() {
  // Milliseconds to microseconds: one hour ahead, 3600000, becomes 3600000000. Threads racing here
  // each store a complete value, so no lock is taken.
  s_TimeZone.store(static_cast<std::int64_t>(System::timeZoneDelta()) * 1000, std::memory_order_relaxed);
}

char* Timer::formatTimestamp(std::uint64_t microseconds, char* buf, std::size_t len, unsigned flags) {
  char text[96];
  if (microseconds == 0) {
    std::strcpy(text, "<none>");
  } else {
    // With flags 0x121, 1000000 gives "1970-01-01T00:00:01.000Z": the low nibble 1 picks UTC, the
    // 2 the T and the zone suffix, the third nibble 1 the three digits.
    const bool utc = (flags & 0xF) != 0;
    const unsigned zoneNibble = (flags >> 4) & 0xF;
    const unsigned fractionNibble = (flags >> 8) & 0xF;
    const std::time_t seconds = static_cast<std::time_t>(microseconds / 1000000ULL);
    struct tm t;
    if (utc)
      gmtime_r(&seconds, &t);
    else
      localtime_r(&seconds, &t);
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                          t.tm_mday, zoneNibble == 2 ? 'T' : ' ', t.tm_hour, t.tm_min, t.tm_sec);
    const unsigned micros = static_cast<unsigned>(microseconds % 1000000ULL);
    if (fractionNibble == 0)
      n += std::snprintf(text + n, sizeof text - n, ".%06u", micros);
    else if (fractionNibble == 1)
      n += std::snprintf(text + n, sizeof text - n, ".%03u", micros / 1000);
    if (zoneNibble == 1 || zoneNibble == 2) {
      if (utc) {
        std::snprintf(text + n, sizeof text - n, "Z");
      } else {
        std::int64_t zone = s_TimeZone.load(std::memory_order_relaxed);
        if (zone == -1) {
          initializeTimezone();
          zone = s_TimeZone.load(std::memory_order_relaxed);
        }
        // An offset of -12600000000 splits into 3 hours and 30 minutes and prints "-03:30"; the
        // sign is taken off first so that the division works on the size alone.
        const std::uint64_t magnitude = static_cast<std::uint64_t>(zone < 0 ? -zone : zone);
        std::snprintf(text + n, sizeof text - n, "%c%02llu:%02llu", zone < 0 ? '-' : '+',
                      static_cast<unsigned long long>(magnitude / 3600000000ULL),
                      static_cast<unsigned long long>(magnitude % 3600000000ULL / 60000000ULL));
      }
    } else if ((flags & 0xF) == 1) {
      std::snprintf(text + n, sizeof text - n, "Z");
    }
  }
  if (len == 0) return buf;
  std::size_t length = std::strlen(text);
  // Text that does not fit is cut, not refused: len 5 keeps four characters and the zero byte.
  if (length > len - 1) length = len - 1;
  std::memcpy(buf, text, length);
  buf[length] = '\0';
  return buf;
}

namespace {

[[noreturn]] void timestampError(const char* file, int line, const char* text) {
  int saved = errno;
  mion::exception e(file, line, Basis__ERR_BASE_TIMESTAMP());
  errno = saved;
  e << mion::msgarg_text("timestamp", text);
  mion::tThrow(e);
}

// One number field: white space and a "+" are skipped; a "-" ends the field
// with 0 and stays the next character; an overflowing field saturates.
struct Field {
  unsigned long value;
  const char* digits;  // first digit
  const char* end;     // first character after the field
  int count;           // number of digits
};

// " +07:" gives value 7, count 2 and end at the colon. Without a digit both value and count are 0,
// so callers that need digits must test count.
Field readField(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  if (*p == '+') ++p;
  Field f{0, p, p, 0};
  if (*p == '-') return f;
  while (*p >= '0' && *p <= '9') {
    unsigned long digit = static_cast<unsigned long>(*p - '0');
    // Tested before multiplying, as the product would wrap. Once at ULONG_MAX the field stays
    // there, since further digits pass this test too.
    if (f.value > (ULONG_MAX - digit) / 10)
      f.value = ULONG_MAX;
    else
      f.value = f.value * 10 + digit;
    ++p;
    ++f.count;
  }
  f.end = p;
  return f;
}

unsigned long twoDigits(const char* p) { return static_cast<unsigned long>((p[0] - '0') * 10 + (p[1] - '0')); }

}  // namespace

std::uint64_t Timer::parseTimestamp(const char* text) {
  if (text == nullptr) timestampError(__FILE__, __LINE__, "");
  unsigned long year, month, day;
  const char* p;
  Field f = readField(text);
  if (*f.end == '-' || *f.end == ':') {
    year = f.value;
    Field m = readField(f.end + 1);
    if (*m.end != '-' && *m.end != ':') timestampError(__FILE__, __LINE__, text);
    Field d = readField(m.end + 1);
    month = m.value;
    day = d.value;
    p = d.end;
  } else if (*f.end == 'T' && f.digits == text && f.count == 6) {
    // Compact date such as "240305T": exactly six digits from the very first character, so each
    // pair can be read in place.
    year = twoDigits(text);
    month = twoDigits(text + 2);
    day = twoDigits(text + 4);
    p = f.end;
  } else {
    timestampError(__FILE__, __LINE__, text);
  }
  // The calendar rejects out-of-range values with its own errors.
  const auto clamp = [](unsigned long v) { return v > 0xFFFFFFFFUL ? 0xFFFFFFFFU : static_cast<std::uint32_t>(v); };
  // Clamped, not cast: a plain cast would turn 4294967297 into 1, a valid-looking value.
  mion::time_date date(clamp(year), clamp(month), clamp(day));
  const unsigned __int128 dayMicros = static_cast<unsigned __int128>(date.days()) * 86400ULL * 1000000ULL;
  if (*p == '\0') return static_cast<std::uint64_t>(dayMicros);
  if (*p != ' ' && *p != 'T') timestampError(__FILE__, __LINE__, text);

  unsigned long hours = 0, minutes = 0, seconds = 0, fraction = 0;
  Field h = readField(p + 1);
  p = h.end;
  if (*p == '\0') {
    hours = h.value;
  } else if (*p == '+' || *p == ',' || *p == '-' || *p == '.' || *p == 'Z') {
    // Compact forms HH, HHMM, HHMMSS.
    if (h.count == 2) {
      // Pairs are cut from the digits, so "T093015Z" is 9, 30 and 15.
      hours = twoDigits(h.digits);
    } else if (h.count == 4) {
      hours = twoDigits(h.digits);
      minutes = twoDigits(h.digits + 2);
    } else if (h.count == 6) {
      hours = twoDigits(h.digits);
      minutes = twoDigits(h.digits + 2);
      seconds = twoDigits(h.digits + 4);
    } else {
      timestampError(__FILE__, __LINE__, text);
    }
  } else if (*p == ':') {
    hours = h.value;
    Field m = readField(p + 1);
    minutes = m.value;
    p = m.end;
    if (*p == ':') {
      Field s = readField(p + 1);
      seconds = s.value;
      p = s.end;
    }
  }

  if (*p == '.' || *p == ',') {
    ++p;
    int count = 0;
    while (*p >= '0' && *p <= '9') {
      if (++count > 6) timestampError(__FILE__, __LINE__, text);
      fraction = fraction * 10 + static_cast<unsigned long>(*p - '0');
      ++p;
    }
    // Scales to microseconds: ".25" reads as 25 and becomes 250000.
    for (int i = count; i < 6; ++i) fraction *= 10;
  }

  long long offsetMinutes = 0;
  if (*p == '+' || *p == '-') {
    const long long sign = *p == '-' ? -1 : 1;
    ++p;
    const char* digits = p;
    unsigned long offHours = 0, offMinutes = 0;
    int count = 0;
    // Digits are only counted at first, because the character after them decides how they are
    // split: "+0530" and "+05:30" both mean 330 minutes.
    while (*p >= '0' && *p <= '9') {
      ++p;
      ++count;
    }
    if (*p == '\0') {
      if (count == 2) {
        offHours = twoDigits(digits);
      } else if (count == 4) {
        offHours = twoDigits(digits);
        offMinutes = twoDigits(digits + 2);
      } else {
        timestampError(__FILE__, __LINE__, text);
      }
    } else if (*p == ':') {
      offHours = readField(digits).value;
      Field m = readField(p + 1);
      offMinutes = m.value;
      p = m.end;
    } else if (*p == 'Z') {
      // Digits followed by "Z" are all hours.
      offHours = readField(digits).value;
    } else {
      timestampError(__FILE__, __LINE__, text);
    }
    // Keeps the sum below within range even for fields that saturated.
    if (offHours > 1000000UL || offMinutes > 1000000UL) timestampError(__FILE__, __LINE__, text);
    offsetMinutes = sign * static_cast<long long>(offHours * 60 + offMinutes);
  } else if (*p != 'Z' && *p != '\0') {
    timestampError(__FILE__, __LINE__, text);
  }
  if (*p == 'Z') ++p;
  if (*p != '\0') timestampError(__FILE__, __LINE__, text);

  // Saturated fields and offsets before 1970 would wrap: reject them.
  const __int128 result =
      static_cast<__int128>(dayMicros) +
      (static_cast<__int128>(hours) * 3600 + static_cast<__int128>(minutes) * 60 + seconds) * 1000000 + fraction -
      static_cast<__int128>(offsetMinutes) * 60000000;
  // An offset is time ahead of UTC and was subtracted: 12:00+01:00 is 11:00 UTC, while 1970-01-01
  // 00:00+01:00 comes to -3600000000 and raises. The time part stays below 2^96 even with
  // saturated fields, so the sum itself cannot wrap.
  if (result < 0 || result > static_cast<__int128>(UINT64_MAX)) timestampError(__FILE__, __LINE__, text);
  return static_cast<std::uint64_t>(result);
}

}  // namespace BasisClient
