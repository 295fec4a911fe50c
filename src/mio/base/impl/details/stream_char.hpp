// The int_type side of the character operations that the stream buffers need
// (end of file, conversion between characters and their int form).
#pragma once

#include <cwchar>

namespace mion {
namespace impl {

template <class C>
struct streamChar;

template <>
struct streamChar<char> {
  using int_type = int;
  static constexpr int_type eof() noexcept { return -1; }
  static constexpr int_type to_int(char c) noexcept { return static_cast<unsigned char>(c); }
  static constexpr char to_char(int_type i) noexcept { return static_cast<char>(i); }
  static constexpr int_type not_eof(int_type i) noexcept { return i == eof() ? 0 : i; }
};

template <>
struct streamChar<wchar_t> {
  using int_type = std::wint_t;
  static constexpr int_type eof() noexcept { return static_cast<int_type>(-1); }
  static constexpr int_type to_int(wchar_t c) noexcept { return static_cast<int_type>(c); }
  static constexpr wchar_t to_char(int_type i) noexcept { return static_cast<wchar_t>(i); }
  static constexpr int_type not_eof(int_type i) noexcept { return i == eof() ? 0 : i; }
};

}  // namespace impl
}  // namespace mion
