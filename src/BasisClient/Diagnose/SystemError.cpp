#include "BasisClient/Diagnose/SystemError.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mio/base/impl/message_argument.hpp"
#include "mio/base/impl/ostream.hpp"

// The XSI form (int result, text in the caller's buffer); glibc's string.h
// gives the GNU form under _GNU_SOURCE, which the C++ compiler always defines.
extern "C" int __xpg_strerror_r(int errnum, char* buf, std::size_t buflen);

namespace Diagnose {

int getSystemError() noexcept { return errno; }

void getSystemErrorMessage(int code, char* buffer, std::size_t size) noexcept {
  if (buffer == nullptr || size == 0) return;
  if (code == 0) {
    std::snprintf(buffer, size, "%s", "[no error]");
  } else {
    int saved = errno;
    int rc = __xpg_strerror_r(code, buffer, size);
    // Older glibc reports failures through errno and returns -1.
    if (rc == -1) rc = errno;
    errno = saved;
    if (rc == EINVAL) {
      std::snprintf(buffer, size, "[unknown error code %d]", code);
    } else if (rc == ERANGE) {
      std::snprintf(buffer, size, "[not enough space to format message of error code %d]", code);
    } else if (rc != 0) {
      std::snprintf(buffer, size, "[error %d formatting message for error code %d]", rc, code);
    }
  }
  buffer[size - 1] = '\0';
}

}  // namespace Diagnose

namespace mion {

exception& operator<<(exception& e, const msgarg_sysrc& a) noexcept {
  char text[256];
  Diagnose::getSystemErrorMessage(a.value, text, sizeof text);
  e << message_argument<std::int64_t>("sysrc", a.value) << msgarg_text("sysmsg", text);
  return e;
}

basic_ostream<char, char_traits<char>>& operator<<(basic_ostream<char, char_traits<char>>& os, const msgarg_sysrc& a) {
  char text[256];
  Diagnose::getSystemErrorMessage(a.value, text, sizeof text);
  ios_base::fmtflags base = os.flags() & ios_base::basefield;
  if (base == ios_base::oct || base == ios_base::hex)
    os << static_cast<unsigned int>(a.value);
  else
    os << static_cast<int>(a.value);
  os << " (" << text << ")";
  return os;
}

}  // namespace mion
