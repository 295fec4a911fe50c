// Named message arguments streamed into an exception after construction:
//   e << mion::message_argument<int>("IDX", 5) << mion::msgarg_text("NAME", "x");
// Values are rendered to text when attached; `$name$` in the template takes
// them when the message is expanded. The replace forms override a plain
// argument of the same name.
#pragma once

#include <type_traits>

#include "mio/base/impl/exception.hpp"

namespace mion {

// Values: bool, characters, signed/unsigned integers, float and double.
// hex: characters and integers as "0x…", bool as "1"/"0"; ignored for floating point.
template <class T>
class message_argument {
  static_assert(std::is_arithmetic<T>::value, "message_argument takes numbers, bool and characters");

 public:
  message_argument(const char* n, T v, bool hexOrNumeric = false) noexcept
      : name(n), value(v), hex(hexOrNumeric), replace(false) {}
  const char* name;
  T value;
  bool hex;
  bool replace;
};

template <class T>
class message_replace : public message_argument<T> {
 public:
  message_replace(const char* n, T v, bool hexOrNumeric = false) noexcept : message_argument<T>(n, v, hexOrNumeric) {
    this->replace = true;
  }
};

// Text; a null value is ignored. hex: each byte as two upper-case digits and a blank.
class msgarg_text {
 public:
  msgarg_text(const char* n, const char* v, bool hexBytes = false) noexcept
      : name(n), value(v), hex(hexBytes), replace(false) {}
  const char* name;
  const char* value;
  bool hex;
  bool replace;
};

class msgrpl_text : public msgarg_text {
 public:
  msgrpl_text(const char* n, const char* v, bool hexBytes = false) noexcept : msgarg_text(n, v, hexBytes) {
    replace = true;
  }
};

// Pointer: "0x" and exactly 16 lower-case digits.
class msgarg_ptr {
 public:
  msgarg_ptr(const char* n, const void* v) noexcept : name(n), value(v), replace(false) {}
  const char* name;
  const void* value;
  bool replace;
};

class msgrpl_ptr : public msgarg_ptr {
 public:
  msgrpl_ptr(const char* n, const void* v) noexcept : msgarg_ptr(n, v) { replace = true; }
};

namespace impl {
// Renderers into a buffer of at least 65 characters; answer the text.
const char* renderBool(char* buf, bool v, bool numeric) noexcept;
const char* renderChar(char* buf, unsigned char v, bool hex) noexcept;
const char* renderSigned(char* buf, long long v, unsigned bits, bool hex) noexcept;
const char* renderUnsigned(char* buf, unsigned long long v, bool hex) noexcept;
const char* renderPointer(char* buf, const void* v) noexcept;
// 12 significant digits; "NaN" when no text results. Buffer of at least 66 characters.
const char* renderDouble(char* buf, double v) noexcept;
// Text arguments may be long; renders hex form into a buffer of 1024 characters.
const char* renderTextHex(char* buf, const char* v) noexcept;
}  // namespace impl

template <class T>
exception& operator<<(exception& e, const message_argument<T>& a) noexcept {
  char buf[72];  // 66 for floating point, 65 for integers
  const char* text;
  if constexpr (std::is_floating_point<T>::value) {
    text = impl::renderDouble(buf, static_cast<double>(a.value));
  } else if constexpr (std::is_same<T, bool>::value) {
    text = impl::renderBool(buf, a.value, a.hex);
  } else if constexpr (std::is_same<T, char>::value || std::is_same<T, signed char>::value ||
                       std::is_same<T, unsigned char>::value) {
    text = impl::renderChar(buf, static_cast<unsigned char>(a.value), a.hex);
  } else if constexpr (std::is_signed<T>::value) {
    text = impl::renderSigned(buf, static_cast<long long>(a.value), sizeof(T) * 8, a.hex);
  } else {
    text = impl::renderUnsigned(buf, static_cast<unsigned long long>(a.value), a.hex);
  }
  e.define_argument(a.name, text, a.replace);
  return e;
}

// Another exception as the value: its long form, at most 2047 characters; it is then marked processed.
template <>
class message_argument<exception> {
 public:
  message_argument(const char* n, const exception& v) noexcept : name(n), value(v), replace(false) {}
  const char* name;
  exception value;
  bool replace;
};

template <>
class message_replace<exception> : public message_argument<exception> {
 public:
  message_replace(const char* n, const exception& v) noexcept : message_argument<exception>(n, v) { replace = true; }
};

exception& operator<<(exception& e, const message_argument<exception>& a);

exception& operator<<(exception& e, const msgarg_text& a) noexcept;
exception& operator<<(exception& e, const msgarg_ptr& a) noexcept;

}  // namespace mion
