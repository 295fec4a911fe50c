/*
 * Converts between time_t and a local time that does not repeat itself when daylight time ends.
 * IsDoubleInterval_GetInterval finds the stretch of one shift before and one shift after the
 * switch; within it the localtime side halves the elapsed seconds and mktime_cont doubles them
 * again. The last interval found is kept separately for each direction, so nearby times skip the
 * search. The on/off mode is shared by the whole process and is taken over only by conversions
 * outside such a stretch, which keeps the clock from jumping inside one.
 */
#include "flat/contloct.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kModeUnknown = 0;
constexpr int kModeOn = 1;
constexpr int kModeOff = 2;
constexpr time_t kLookAround = 7200;
// Bounds the second-by-second searches; a shift never exceeds a day.
constexpr time_t kSearchLimit = 2 * 86400;

// PPCurrent is the mode last set or read, PPBuffer the one conversions use. A change made during a
// double interval waits in PPCurrent until RefreshBuffer runs for a time outside it.
int PPCurrent = kModeUnknown;
int PPBuffer = kModeUnknown;
ContLoctParamReader gparam = nullptr;

time_t localtimeStart = 0, localtimeEnd = 0;
time_t mktimeStart = 0, mktimeEnd = 0;
struct tm localtimeResult;
char ctimeResult[26];

int DetermineMode() {
  if (PPCurrent == kModeUnknown) {
    // The reader is asked only while the mode is unknown; no reader, no value or any text but
    // "off" means on.
    char const* value = gparam != nullptr ? gparam("zdate/DSTswitch_contloctime") : nullptr;
    PPCurrent = value != nullptr && std::strcmp(value, "off") == 0 ? kModeOff : kModeOn;
    PPBuffer = PPCurrent;
  }
  return PPCurrent;
}

void RefreshBuffer() { PPBuffer = DetermineMode(); }

int BufferedMode() {
  if (PPBuffer == kModeUnknown) PPBuffer = DetermineMode();
  return PPBuffer;
}

// 1 daylight, 0 standard, -1 conversion failed.
int Daylight(time_t t) {
  struct tm broken;
  if (localtime_r(&t, &broken) == nullptr) return -1;
  return broken.tm_isdst > 0 ? 1 : 0;
}

bool SameClock(struct tm const& a, struct tm const& b, bool withSeconds) {
  return a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && (!withSeconds || a.tm_sec == b.tm_sec);
}

// Last daylight second at or before `from`, stepping back by minutes first.
time_t LastDaylightSecond(time_t from, bool* ok) {
  time_t x = from;
  for (time_t n = 0; Daylight(x) == 0; x -= 60, n += 60)
    if (n > kSearchLimit) return *ok = false, 0;
  // Back to the last minute step that was still standard time; the switch lies within the 60
  // seconds before it.
  x += 60;
  for (time_t n = 0; Daylight(x) == 0; --x, ++n)
    if (n > kSearchLimit) return *ok = false, 0;
  return x;
}

// Shift found by searching the switch between `earlier` and the repeat of its last daylight reading.
time_t SearchShift(time_t earlier) {
  time_t x = earlier;
  for (time_t n = 0; Daylight(x) == 1; x += 60, n += 60)
    if (n > kSearchLimit) return 0;
  for (time_t n = 0; Daylight(x) != 1; --x, ++n)
    if (n > kSearchLimit || Daylight(x) < 0) return 0;
  time_t const s = x;
  struct tm last, probe;
  if (localtime_r(&s, &last) == nullptr) return 0;
  // The reading of s comes round again one shift later. If 01:59:59 is followed by 01:30:00, it
  // returns at s + 1800, so the shift is 1800.
  time_t y = s + 60;
  for (; y - s <= kSearchLimit; y += 60) {
    if (localtime_r(&y, &probe) == nullptr) return 0;
    if (SameClock(probe, last, false)) break;
  }
  // The minute search ignored seconds, so go back one step and look for the exact second. s itself
  // is skipped, as it would match with a shift of 0.
  for (y -= 60; y - s <= kSearchLimit; ++y) {
    if (y <= s) continue;
    if (localtime_r(&y, &probe) == nullptr) return 0;
    if (SameClock(probe, last, true)) return y - s;
  }
  return 0;
}

}  // namespace

extern "C" {

int IsDoubleInterval_GetInterval(time_t t, time_t* start, time_t* end) {
  if (t <= kLookAround) return 0;
  struct tm tm1, tm2;
  if (localtime_r(&t, &tm1) == nullptr) return -1;
  // Looks ahead from daylight time and back from standard time, so only a change from daylight to
  // standard can show up, not the one in spring.
  time_t const other = tm1.tm_isdst > 0 ? t + kLookAround : t - kLookAround;
  if (localtime_r(&other, &tm2) == nullptr) return -1;
  if ((tm1.tm_isdst > 0) == (tm2.tm_isdst > 0)) return 0;

  struct tm const& earlierTm = other < t ? tm2 : tm1;
  struct tm const& laterTm = other < t ? tm1 : tm2;
  time_t d;
  if (tm1.tm_min == tm2.tm_min) {
    // Equal minutes mean a shift of whole hours. From 23:30 to 00:30 the clock gained -23 + 24 = 1
    // hour in 7200 seconds, so d is 3600.
    int h = laterTm.tm_hour - earlierTm.tm_hour;
    if (h < 0) h += 24;
    d = kLookAround - 3600 * h;
  } else {
    d = SearchShift(other < t ? other : t);
  }
  if (d <= 0) return 0;

  struct tm before, after;
  time_t const tb = t - d, ta = t + d;
  if (localtime_r(&tb, &before) == nullptr || localtime_r(&ta, &after) == nullptr) return -1;
  // A time belongs to the interval only if its clock reading also occurs one shift earlier or
  // later.
  if (!SameClock(before, tm1, false) && !SameClock(after, tm1, false)) return 0;

  time_t w;
  // Tries the multiples of d on either side of t first, since a switch usually falls on one: for t
  // = w - 1800 and d = 3600, c is w - 3600 and c + d is w. Otherwise the switch is searched second
  // by second.
  time_t const c = t - t % d;
  if (Daylight(c) == 0 && Daylight(c - 1) == 1) {
    w = c;
  } else if (Daylight(c + d) == 0 && Daylight(c + d - 1) == 1) {
    w = c + d;
  } else {
    bool ok = true;
    w = LastDaylightSecond(tm1.tm_isdst > 0 ? t + d : t, &ok) + 1;
    if (!ok) return 0;
  }
  if (start != nullptr) *start = w - d;
  if (end != nullptr) *end = w + d;
  return 1;
}

int IsDoubleInterval(time_t t) { return IsDoubleInterval_GetInterval(t, nullptr, nullptr); }

struct tm* localtime_cont_r(const time_t* time, struct tm* result) {
  time_t start = 0, end = 0;
  int const found = IsDoubleInterval_GetInterval(*time, &start, &end);
  if (found < 0) return errno = ERANGE, nullptr;
  time_t shown = *time;
  if (found == 0) {
    RefreshBuffer();
  } else if (BufferedMode() == kModeOn) {
    // With a 3600-second shift, 5400 seconds into the interval shows start + 2700, a daylight
    // reading 15 minutes before the switch. At the end the reading meets standard time without a
    // gap.
    shown = start + (*time - start) / 2;
  }
  if (localtime_r(&shown, result) == nullptr) return errno = ERANGE, nullptr;
  return result;
}

struct tm* localtime_cont(const time_t* time) {
  time_t const t = *time;
  // Both bounds start at 0, an empty range, so the first call always searches.
  bool inside = t >= localtimeStart && t < localtimeEnd;
  if (!inside) {
    time_t start = 0, end = 0;
    int const found = IsDoubleInterval_GetInterval(t, &start, &end);
    if (found < 0) return errno = ERANGE, nullptr;
    if (found == 1) localtimeStart = start, localtimeEnd = end, inside = true;
  }
  time_t shown = t;
  if (!inside)
    RefreshBuffer();
  else if (BufferedMode() == kModeOn)
    shown = localtimeStart + (t - localtimeStart) / 2;
  if (localtime_r(&shown, &localtimeResult) == nullptr) return errno = ERANGE, nullptr;
  return &localtimeResult;
}

time_t mktime_cont(struct tm* broken) {
  time_t w = mktime(broken);
  if (w < mktimeStart || w >= mktimeEnd) {
    time_t start = 0, end = 0;
    int const found = IsDoubleInterval_GetInterval(w, &start, &end);
    if (found < 0) {
      std::fputs("mktime_cont: got NULL from localtime(&t)\n", stderr);
      return 0;
    }
    if (found == 0) {
      RefreshBuffer();
      return w;
    }
    mktimeStart = start, mktimeEnd = end;
  }
  struct tm copy = *broken;
  // The slowed clock shows only daylight readings, so the fields are read again as daylight time,
  // on a copy that leaves the caller's flag alone.
  if (copy.tm_isdst != 1) {
    copy.tm_isdst = 1;
    w = mktime(&copy);
  }
  // Inverts the halving: start + 2700 becomes start + 5400. An odd second comes back as the even
  // one before it.
  return BufferedMode() == kModeOn ? 2 * w - mktimeStart : w;
}

char* ctime_cont(const time_t* time) {
  struct tm* broken = localtime_cont(time);
  return broken != nullptr ? asctime_r(broken, ctimeResult) : nullptr;
}

// The buffer must hold at least 26 bytes, as asctime_r requires.
char* ctime_cont_r(const time_t* time, char* buffer) {
  struct tm broken;
  return localtime_cont_r(time, &broken) != nullptr ? asctime_r(&broken, buffer) : nullptr;
}

// Changes only PPCurrent; an unknown value returns 1 and leaves the mode as it was.
int abSet_contloctime(const char* /*name*/, const char* value, ...) {
  if (value == nullptr || std::strcmp(value, "on") == 0) {
    PPCurrent = kModeOn;
  } else if (std::strcmp(value, "off") == 0) {
    PPCurrent = kModeOff;
  } else {
    return 1;
  }
  return 0;
}

int abTest_contloctime(void) { return 0; }

void ContLoct_Init(ContLoctParamReader reader) {
  // Both modes are forgotten so that the next conversion asks the new reader.
  PPCurrent = kModeUnknown;
  PPBuffer = kModeUnknown;
  gparam = reader;
}

}  // extern "C"
