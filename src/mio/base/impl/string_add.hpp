#pragma once

// Concatenation expression built by '+' on strings: it only refers to its operands, so it
// must be consumed (constructed into a string, assigned, or written to a stream) within the
// full expression that made it. The final size is known before building, so a + b + c
// allocates once.

#include <cstddef>

#include "mio/base/impl/basic_string.hpp"

namespace mion {
namespace impl {

template <class C, class T>
class StringAdd {
 public:
  using size_type = std::size_t;
  using string_type = basic_string<C, T>;

  class Argument {
   public:
    enum Kind { character = 0, text = 1, string = 2, expression = 3 };

    Argument(C ch) noexcept : m_kind(character) { m_value.ch = ch; }
    Argument(const C* s) noexcept : m_kind(text) { m_value.text = s; }
    Argument(const string_type& s) noexcept : m_kind(string) { m_value.str = &s; }
    Argument(const StringAdd& e) noexcept : m_kind(expression) { m_value.expr = &e; }

    Kind kind() const noexcept { return m_kind; }
    size_type size() const noexcept {
      switch (m_kind) {
        case character:
          return 1;
        case text:
          return m_value.text ? T::length(m_value.text) : 0;
        case string:
          return m_value.str->size();
        case expression:
          return m_value.expr->size();
      }
      return 0;
    }
    void append_to(string_type& target) const {
      switch (m_kind) {
        case character:
          target.append(size_type(1), m_value.ch);
          break;
        case text:
          target.append(m_value.text);
          break;
        case string:
          target.append(m_value.str->c_str(), m_value.str->size());
          break;
        case expression:
          m_value.expr->append_to(target);
          break;
      }
    }

   private:
    union {
      C ch;
      const C* text;
      const string_type* str;
      const StringAdd* expr;
    } m_value;
    Kind m_kind;
  };

  StringAdd(Argument first, Argument second) noexcept : m_first(first), m_second(second) {}

  size_type size() const noexcept { return m_first.size() + m_second.size(); }
  // Appends the operands left to right, nested expressions recursively.
  void append_to(string_type& target) const {
    m_first.append_to(target);
    m_second.append_to(target);
  }
  const Argument& first() const noexcept { return m_first; }
  const Argument& second() const noexcept { return m_second; }

 private:
  Argument m_first;
  Argument m_second;
};

// Allocator of the temporaries that only go to a stream: a named sub-allocator of the global
// allocator, made when the library loads and held until process exit.
struct StringAddAllocator {
  static allocator& get_allocator();
};

}  // namespace impl

template <class C, class T>
impl::StringAdd<C, T> operator+(const basic_string<C, T>& a, const basic_string<C, T>& b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(const basic_string<C, T>& a, const C* b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(const C* a, const basic_string<C, T>& b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(const basic_string<C, T>& a, C b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(C a, const basic_string<C, T>& b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(const impl::StringAdd<C, T>& a, const basic_string<C, T>& b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(const basic_string<C, T>& a, const impl::StringAdd<C, T>& b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(const impl::StringAdd<C, T>& a, const C* b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(const C* a, const impl::StringAdd<C, T>& b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(const impl::StringAdd<C, T>& a, C b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(C a, const impl::StringAdd<C, T>& b) noexcept {
  return {a, b};
}
template <class C, class T>
impl::StringAdd<C, T> operator+(const impl::StringAdd<C, T>& a, const impl::StringAdd<C, T>& b) noexcept {
  return {a, b};
}

}  // namespace mion
