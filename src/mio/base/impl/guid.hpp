// 128-bit identifiers: the low half first in memory, then the high half.
// Text form 8-4-4-4-12 hexadecimal digits; identifiers whose time value is a
// valid date print their creation time instead of the last three groups.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace mion {

class allocator;

class invalid_guid_symbol : public runtime_error {
 public:
  static constexpr unsigned short type_id = 25;

  invalid_guid_symbol() noexcept = default;
  // ERR_MIO_INVALID_SYMBOL with its own text; SYMB = the character.
  invalid_guid_symbol(const char* file, int line, char symbol) noexcept;
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }

  // Serialised form: the type word, then the end mark.
  void store_type(basic_ostream<char, char_traits<char>>& os) const override;
  static auto_ptr<exception, default_deleter> creator(basic_istream<char, char_traits<char>>& is, allocator& alloc);
};

class guid {
 public:
  guid() noexcept : m_low(0), m_high(0) {}
  guid(std::uint64_t low, std::uint64_t high) noexcept : m_low(low), m_high(high) {}
  // The canonical 36-character text; a bad character raises invalid_guid_symbol.
  explicit guid(const char* text);

  std::uint64_t low() const noexcept { return m_low; }
  std::uint64_t high() const noexcept { return m_high; }

  // Upper-case text; the stream's fill, width and flags are left as they were.
  void print(basic_ostream<char, char_traits<char>>& os) const;
  // The text form into buf (at least 41 bytes: the time form has 40 characters).
  char* c_str(char* buf) const noexcept;

  // Replaces this identifier by a name-based one over [data, data + len).
  void guid_(const void* data, std::size_t len) noexcept;

  friend bool operator==(const guid& a, const guid& b) noexcept { return a.m_low == b.m_low && a.m_high == b.m_high; }
  friend bool operator!=(const guid& a, const guid& b) noexcept { return !(a == b); }

 private:
  std::uint64_t m_low;
  std::uint64_t m_high;
};

basic_ostream<char, char_traits<char>>& operator<<(basic_ostream<char, char_traits<char>>& os, const guid& g);

}  // namespace mion
