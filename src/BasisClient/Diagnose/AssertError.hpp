// Assertion failures are fatal: throwing an AssertError writes the crash report
// and stops the process, unless the thread installed a handler that leaves by
// itself (tests, hosts that end the thread).
#pragma once

#include "mio/base/impl/exception_classes.hpp"

namespace Diagnose {

class AssertError : public mion::logic_error {
 public:
  using Handler = void (*)(const AssertError&);

  AssertError() noexcept = default;
  AssertError(const char* file, int line, const mion::error_code& definition, const char* condition,
              const void* caller) noexcept;
  AssertError(const char* file, int line, int number, const char* message, const char* condition,
              const void* caller) noexcept;
  AssertError(const char* file, int line, const char* message, const char* condition, const void* caller) noexcept;
  AssertError(const char* file, int line, const mion::error_code& definition, const void* caller) noexcept;
  AssertError(const AssertError&) noexcept = default;
  AssertError& operator=(const AssertError&) noexcept = default;
  ~AssertError() override = default;

  // Handler first (it may leave); otherwise the crash report. Never returns normally.
  [[noreturn]] void do_throw() override;

  [[noreturn]] static void triggerAssert(const char* condition, const char* file, int line);
  [[noreturn]] static void triggerAssertUnreachable(const char* file, int line);
  [[noreturn]] static void triggerAssertNotImplemented(const char* file, int line);
  static void setAssertErrorHandler(Handler handler) noexcept;
  static Handler getAssertErrorHandler() noexcept;

 private:
  void attachCondition_(const char* condition) noexcept;

 public:
  // Serialised under its own type number; the creator gives back an empty object.
  static constexpr unsigned short type_id = 100;
  void store_type(mion::basic_ostream<char, mion::char_traits<char>>& os) const override;
  static mion::auto_ptr<mion::exception, mion::default_deleter> creator(
      mion::basic_istream<char, mion::char_traits<char>>& is, mion::allocator& alloc);
  struct type_registrator {
    type_registrator() noexcept;
  };
  static bool registered;
};

}  // namespace Diagnose

// Raise helpers for the basis: build, attach arguments with <<, throw.
#define DIAGNOSE_ASSERT(cond)                                                       \
  do {                                                                              \
    if (!(cond)) ::Diagnose::AssertError::triggerAssert(#cond, __FILE__, __LINE__); \
  } while (0)
