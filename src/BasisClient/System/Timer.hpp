// The process's clocks (seconds and microseconds since 1970-01-01), the local
// zone offset, and ISO-style timestamps in microseconds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace BasisClient {

class Timer {
 public:
  using TimerFn = std::uint64_t (*)();
  using ConvertFn = std::uint64_t (*)(std::uint64_t);

  // A clock entry point that can be switched once while other threads call it.
  template <class Fn>
  class Entry {
   public:
    constexpr explicit Entry(Fn fn) noexcept : m_fn(fn) {}
    template <class... A>
    std::uint64_t operator()(A... a) const {
      return m_fn.load(std::memory_order_acquire)(a...);
    }
    Fn get() const noexcept { return m_fn.load(std::memory_order_acquire); }
    void set(Fn fn) noexcept { m_fn.store(fn, std::memory_order_release); }

   private:
    std::atomic<Fn> m_fn;
  };

  // Microseconds since 1970-01-01; both start at self-initialising functions.
  static Entry<TimerFn> s_fMicroTimer;
  static Entry<TimerFn> s_fHiPerfTimer;
  // High-resolution values to microseconds (the identity here).
  static Entry<ConvertFn> s_fHiPerfTimerConvert;
  // Microseconds local time is ahead of UTC; -1 while not yet known.
  static std::atomic<std::int64_t> s_TimeZone;

  // Whole seconds since 1970-01-01.
  static std::uint64_t getTimer();
  static void initializeTimezone();

  // Flags: low nibble non-zero = UTC, else local time; second nibble 2 = "T"
  // between date and time, 1 or 2 = zone suffix; third nibble 0 = six digits
  // of fraction, 1 = three, other = none. Writes at most len bytes (len >= 1)
  // including the zero byte and returns buf; 0 gives "<none>".
  static char* formatTimestamp(std::uint64_t microseconds, char* buf, std::size_t len, unsigned flags);
  // Microseconds since 1970-01-01 UTC; a malformed text raises ERR_BASE_TIMESTAMP,
  // an impossible date the calendar's overflow errors.
  static std::uint64_t parseTimestamp(const char* text);
};

namespace TimerImpl {
std::uint64_t initialMicroTimer();
std::uint64_t initialHiPerfTimer();
std::uint64_t gettimeofday_MicroTimer();
std::uint64_t identityConvert(std::uint64_t value);
}  // namespace TimerImpl

}  // namespace BasisClient
