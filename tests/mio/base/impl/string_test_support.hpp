// Helpers of the string tests: a look at the block reference count and the length rule,
// and the expected-exception checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace stringtest {

// Reaches the protected diagnostics of the string through a pointer to member.
template <class C>
struct Peek : mion::basic_string<C> {
  static std::int64_t refCount(const mion::basic_string<C>& s) {
    std::int64_t (mion::string_base<C, mion::char_traits<C>>::*count)() const noexcept = &Peek::ref_count_;
    return (s.*count)();
  }
  static void lengthRule(std::size_t len, std::size_t c) { Peek::check_length_(len, c); }
};

inline std::int64_t refCount(const mion::string& s) { return Peek<char>::refCount(s); }
inline std::int64_t refCount(const mion::wstring& s) { return Peek<wchar_t>::refCount(s); }

inline std::string text(const mion::string& s) { return std::string(s.c_str(), s.size()); }
inline std::wstring text(const mion::wstring& s) { return std::wstring(s.c_str(), s.size()); }

// Runs f, expects it to raise E and returns the caught exception for further checks.
template <class E, class F>
E raised(F&& f) {
  try {
    f();
  } catch (const E& e) {
    e.mark_processed();
    return e;
  } catch (const mion::exception& e) {
    e.mark_processed();
    ADD_FAILURE() << "raised another exception: " << coretest::expanded(e);
    return E();
  }
  ADD_FAILURE() << "nothing raised";
  return E();
}

inline void expectOutOfRange(const mion::out_of_range& e, long idx, long end) {
  EXPECT_EQ(e.error_no(), 1000003);
  EXPECT_STREQ(e.get_msgarg_by_name("IDX"), std::to_string(idx).c_str());
  EXPECT_STREQ(e.get_msgarg_by_name("BEG"), "0");
  EXPECT_STREQ(e.get_msgarg_by_name("END"), std::to_string(end).c_str());
}

}  // namespace stringtest
