#pragma once

// Character operations of the in-house strings and streams, in the standard
// shape: the char side for the strings, the int_type side (end of file,
// conversions between characters and their int form) for the stream buffers.

#include <cstddef>
#include <cstring>
#include <cwchar>

namespace mion {

template <class C>
struct char_traits;

template <>
struct char_traits<char> {
  using char_type = char;
  using int_type = int;

  static std::size_t length(const char* s) noexcept { return std::strlen(s); }
  static char* copy(char* dst, const char* src, std::size_t n) noexcept {
    return n ? static_cast<char*>(std::memcpy(dst, src, n)) : dst;
  }
  static char* move(char* dst, const char* src, std::size_t n) noexcept {
    return n ? static_cast<char*>(std::memmove(dst, src, n)) : dst;
  }
  static char* assign(char* dst, std::size_t n, char c) noexcept {
    return n ? static_cast<char*>(std::memset(dst, static_cast<unsigned char>(c), n)) : dst;
  }
  static void assign(char& dst, char c) noexcept { dst = c; }
  // The raw memcmp result is part of the contract of compare(), so it is passed on unchanged.
  static int compare(const char* a, const char* b, std::size_t n) noexcept { return n ? std::memcmp(a, b, n) : 0; }
  static const char* find(const char* s, std::size_t n, char c) noexcept {
    return n ? static_cast<const char*>(std::memchr(s, static_cast<unsigned char>(c), n)) : nullptr;
  }
  static bool eq(char a, char b) noexcept { return a == b; }
  static bool lt(char a, char b) noexcept { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); }

  static constexpr int_type eof() noexcept { return -1; }
  // Bytes count as unsigned, so that no character reads as the end of file.
  static constexpr int_type to_int_type(char c) noexcept { return static_cast<unsigned char>(c); }
  static constexpr char to_char_type(int_type i) noexcept { return static_cast<char>(i); }
  static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
  static constexpr int_type not_eof(int_type i) noexcept { return i == eof() ? 0 : i; }
};

template <>
struct char_traits<wchar_t> {
  using char_type = wchar_t;
  using int_type = std::wint_t;

  static std::size_t length(const wchar_t* s) noexcept { return std::wcslen(s); }
  static wchar_t* copy(wchar_t* dst, const wchar_t* src, std::size_t n) noexcept {
    return n ? std::wmemcpy(dst, src, n) : dst;
  }
  static wchar_t* move(wchar_t* dst, const wchar_t* src, std::size_t n) noexcept {
    return n ? std::wmemmove(dst, src, n) : dst;
  }
  static wchar_t* assign(wchar_t* dst, std::size_t n, wchar_t c) noexcept { return n ? std::wmemset(dst, c, n) : dst; }
  static void assign(wchar_t& dst, wchar_t c) noexcept { dst = c; }
  static int compare(const wchar_t* a, const wchar_t* b, std::size_t n) noexcept {
    return n ? std::wmemcmp(a, b, n) : 0;
  }
  static const wchar_t* find(const wchar_t* s, std::size_t n, wchar_t c) noexcept {
    return n ? std::wmemchr(s, c, n) : nullptr;
  }
  static bool eq(wchar_t a, wchar_t b) noexcept { return a == b; }
  static bool lt(wchar_t a, wchar_t b) noexcept { return a < b; }

  static constexpr int_type eof() noexcept { return static_cast<int_type>(WEOF); }
  static constexpr int_type to_int_type(wchar_t c) noexcept { return static_cast<int_type>(c); }
  static constexpr wchar_t to_char_type(int_type i) noexcept { return static_cast<wchar_t>(i); }
  static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
  static constexpr int_type not_eof(int_type i) noexcept { return i == eof() ? 0 : i; }
};

}  // namespace mion
