/*
 * Turns argument values into text in buffers supplied by the caller, and attaches text and pointer
 * arguments to an exception. The integer renderers collect digits from the lowest up and then copy
 * them out in reverse. The streaming operators render into a local buffer where needed and pass
 * the result on with the argument's name and replace flag.
 */
#include "mio/base/impl/message_argument.hpp"

#include <cstdint>
#include <cstring>

#include "mio/base/impl/float_text.hpp"

namespace mion {
namespace impl {

namespace {

const char lowerHex[] = "0123456789abcdef";
const char upperHex[] = "0123456789ABCDEF";

// "0x" and the value's digits without leading zeros.
const char* hexText(char* buf, unsigned long long v) {
  char tmp[20];
  int n = 0;
  // The body runs once even for zero, which gives "0x0". 0x1F is collected as f, 1 and comes out
  // as "0x1f".
  do {
    tmp[n++] = lowerHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  char* p = buf;
  *p++ = '0';
  *p++ = 'x';
  while (n > 0) *p++ = tmp[--n];
  *p = '\0';
  return buf;
}

}  // namespace

const char* renderBool(char* buf, bool v, bool numeric) noexcept {
  std::strcpy(buf, numeric ? (v ? "1" : "0") : (v ? "true" : "false"));
  return buf;
}

const char* renderChar(char* buf, unsigned char v, bool hex) noexcept {
  if (hex) return hexText(buf, v);
  buf[0] = static_cast<char>(v);
  buf[1] = '\0';
  return buf;
}

const char* renderSigned(char* buf, long long v, unsigned bits, bool hex) noexcept {
  if (hex) {
    unsigned long long pattern = static_cast<unsigned long long>(v);
    // Sign extension has filled the upper bits, so they are cut to the type's width: -1 with 16
    // bits gives "0xffff". A width of 64 needs no mask, and shifting by 64 would be undefined.
    if (bits < 64) pattern &= (1ULL << bits) - 1;
    return hexText(buf, pattern);
  }
  if (v >= 0) return renderUnsigned(buf, static_cast<unsigned long long>(v), false);
  buf[0] = '-';
  // Subtracting in unsigned arithmetic also yields the magnitude of the smallest long long, which
  // negation as a signed value would overflow.
  renderUnsigned(buf + 1, 0ULL - static_cast<unsigned long long>(v), false);
  return buf;
}

const char* renderUnsigned(char* buf, unsigned long long v, bool hex) noexcept {
  if (hex) return hexText(buf, v);
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  char* p = buf;
  while (n > 0) *p++ = tmp[--n];
  *p = '\0';
  return buf;
}

const char* renderPointer(char* buf, const void* v) noexcept {
  std::uintptr_t x = reinterpret_cast<std::uintptr_t>(v);
  buf[0] = '0';
  buf[1] = 'x';
  // Takes the highest four bits first (shift 60, then 56, down to 0), so leading zeros are kept.
  for (int i = 0; i < 16; ++i) buf[2 + i] = lowerHex[(x >> (60 - 4 * i)) & 0xF];
  buf[18] = '\0';
  return buf;
}

const char* renderDouble(char* buf, double v) noexcept {
  const char* text = mion::dtoa(v, 12, buf, 66);
  if (text == nullptr || *text == '\0') {
    std::strcpy(buf, "NaN");
    return buf;
  }
  // Callers must use the returned pointer, as dtoa chooses where the text starts.
  return text;
}

const char* renderTextHex(char* buf, const char* v) noexcept {
  char* p = buf;
  // 341 bytes at three characters each make 1023, which leaves room for the terminator in 1024;
  // later bytes are cut off. "AB" becomes "41 42".
  for (int i = 0; i < 341 && v[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    *p++ = upperHex[c >> 4];
    *p++ = upperHex[c & 0xF];
    *p++ = ' ';
  }
  if (p != buf) --p;  // the last blank is dropped
  *p = '\0';
  return buf;
}

}  // namespace impl

exception& operator<<(exception& e, const msgarg_text& a) noexcept {
  if (a.value == nullptr) return e;
  if (a.hex) {
    char buf[1024];
    e.define_argument(a.name, impl::renderTextHex(buf, a.value), a.replace);
  } else {
    e.define_argument(a.name, a.value, a.replace);
  }
  return e;
}

exception& operator<<(exception& e, const msgarg_ptr& a) noexcept {
  char buf[24];
  e.define_argument(a.name, impl::renderPointer(buf, a.value), a.replace);
  return e;
}

}  // namespace mion
