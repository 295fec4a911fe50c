// The error number and text of a failed system call, attached to exceptions
// as the two arguments `sysrc` and `sysmsg`:
//   int rc = Diagnose::getSystemError();   // right after the failing call
//   e << mion::msgarg_sysrc(rc);
#pragma once

#include <cstddef>
#include <cstdint>

#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace Diagnose {

// The calling thread's errno.
int getSystemError() noexcept;

// Text of a system error number, always NUL-terminated (cut to size - 1).
// Never fails: a text the system cannot give becomes a bracketed replacement.
void getSystemErrorMessage(int code, char* buffer, std::size_t size) noexcept;

}  // namespace Diagnose

namespace mion {

class msgarg_sysrc {
 public:
  explicit msgarg_sysrc(std::int32_t rc) noexcept : value(rc) {}
  std::int32_t value;
};

// Attaches `sysrc` (the number) and `sysmsg` (its text).
exception& operator<<(exception& e, const msgarg_sysrc& a) noexcept;

// Writes "<number> (<text>)"; the number unsigned when the stream prints octal or hex.
basic_ostream<char, char_traits<char>>& operator<<(basic_ostream<char, char_traits<char>>& os, const msgarg_sysrc& a);

}  // namespace mion
