#pragma once

// The copy-on-write string of the whole system. Every string is bound for life to the
// allocator it was made with; copies on the same allocator share long text until one of
// them changes. Not synchronised: one thread at a time per object, shared blocks may live
// on several threads.

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "mio/base/impl/string_base.hpp"

namespace mion_adp {
template <class C, class T, class Tag>
class basic_string;
}

namespace mion {

namespace impl {
template <class C, class T>
class StringAdd;
}

// Tag of the read-only form: a string over a literal or other static text.
// The string's iterators are plain character pointers; taking them through this constraint
// keeps a literal 0 meaning a position, not a null iterator.
template <class P, class C>
concept char_pointer = std::is_same_v<P, C*> || std::is_same_v<P, const C*>;

struct read_only_t {
  explicit read_only_t() = default;
};
inline constexpr read_only_t read_only{};

template <class C, class T = char_traits<C>>
class basic_string : public string_base<C, T> {
  using base = string_base<C, T>;

 public:
  using typename base::difference_type;
  using typename base::size_type;
  using typename base::traits_type;
  using typename base::value_type;
  using reference = C&;
  using const_reference = const C&;
  using pointer = C*;
  using const_pointer = const C*;
  using iterator = C*;
  using const_iterator = const C*;
  using base::npos;

  explicit basic_string(allocator& a) noexcept : base(a) {}
  basic_string(const C* s, allocator& a);
  basic_string(const C* s, size_type n, allocator& a);
  template <class P>
  requires char_pointer<P, C> basic_string(P first, P last, allocator& a)
      : basic_string(first, static_cast<size_type>(last - first), a) {}
  basic_string(size_type n, C ch, allocator& a);
  basic_string(const basic_string& other, allocator& a);
  basic_string(const basic_string& other, size_type pos, size_type n, allocator& a);
  basic_string(const impl::StringAdd<C, T>& expr, allocator& a);
  template <class It>
  requires(!std::is_integral_v<It> && !std::is_convertible_v<It, const C*>)
      basic_string(It first, It last, allocator& a)
      : base(a) {
    construct_(first, last);
  }
  // Read-only string over zero-terminated text that outlives it; allocates nothing.
  basic_string(read_only_t, const C* text) noexcept : base(allocator::null_allocator()) { this->make_read_only_(text); }
  // A returned value kept without naming an allocator keeps the value's allocator (and a
  // read-only value stays read-only).
  basic_string(basic_string&& value) noexcept : base(*value.m_allocator) { this->take_(value); }
  // Copies name their allocator: a silent copy could land on the wrong one.
  basic_string(const basic_string&) = delete;

  basic_string& operator=(const basic_string& other) {
    if (this != &other) this->assign_(other);
    return *this;
  }
  basic_string& operator=(basic_string&& other) {
    if (this != &other) this->assign_(other);
    return *this;
  }
  basic_string& operator=(const C* s) { return assign(s); }
  basic_string& operator=(C ch);
  basic_string& operator=(const impl::StringAdd<C, T>& expr);

  basic_string& assign(const basic_string& other) { return *this = other; }
  basic_string& assign(const basic_string& other, size_type pos, size_type n);
  basic_string& assign(const C* s, size_type n);
  basic_string& assign(const C* s);
  template <class P>
  requires char_pointer<P, C> basic_string& assign(P first, P last) {
    return assign(static_cast<const C*>(first), static_cast<size_type>(last - first));
  }
  basic_string& assign(size_type n, C ch);

  basic_string& append(const basic_string& other);
  basic_string& append(const basic_string& other, size_type pos, size_type n);
  basic_string& append(const C* s, size_type n) {
    // Into own room from outside text: nothing to check beyond this, so no call.
    const size_type len = this->m_length;
    if (s != nullptr && n < base::size_limit && !this->read_only_() && n <= this->m_capacity - len &&
        !this->shared_() && !this->points_inside_(s)) {
      T::copy(this->chars_() + len, s, n);
      this->set_length_(len + n);
      return *this;
    }
    return append_checked_(s, n);
  }
  basic_string& append(const C* s);
  basic_string& append(size_type n, C ch);
  template <class It>
  requires(!std::is_integral_v<It>) basic_string& append(It first, It last);
  basic_string& operator+=(const basic_string& other) { return append(other); }
  basic_string& operator+=(const C* s) { return append(s); }
  basic_string& operator+=(C ch) {
    if (!append_in_place_(ch)) append(size_type(1), ch);
    return *this;
  }
  void push_back(C ch) {
    if (!append_in_place_(ch)) push_back_checked_(ch);
  }

  basic_string& insert(size_type pos, const basic_string& other) { return insert(pos, other, 0, npos); }
  basic_string& insert(size_type pos, const basic_string& other, size_type subpos, size_type n);
  basic_string& insert(size_type pos, const C* s, size_type n);
  basic_string& insert(size_type pos, const C* s);
  basic_string& insert(size_type pos, size_type n, C ch);
  template <class P>
  requires char_pointer<P, C> iterator insert(P it, C ch) { return insert_at_(it, ch); }
  template <class P>
  requires char_pointer<P, C> iterator insert(P it, size_type n, C ch) { return insert_at_(it, n, ch); }

  basic_string& erase(size_type pos = 0, size_type n = npos);
  template <class P>
  requires char_pointer<P, C> iterator erase(P it) { return erase_at_(it); }
  template <class P>
  requires char_pointer<P, C> iterator erase(P first, P last) { return erase_range_(first, last); }

  basic_string& replace(size_type pos, size_type n, const basic_string& other) {
    return replace(pos, n, other, 0, npos);
  }
  basic_string& replace(size_type pos, size_type n, const basic_string& other, size_type subpos, size_type n2);
  basic_string& replace(size_type pos, size_type n, const C* s, size_type n2);
  basic_string& replace(size_type pos, size_type n, const C* s);
  basic_string& replace(size_type pos, size_type n, size_type n2, C ch);
  // Iterator forms become (first - start of the characters, last - first).
  template <class P>
  requires char_pointer<P, C> basic_string& replace(P first, P last, const basic_string& other) {
    return replace(raw_offset_(first), static_cast<size_type>(last - first), other);
  }
  template <class P>
  requires char_pointer<P, C> basic_string& replace(P first, P last, const C* s, size_type n2) {
    return replace(raw_offset_(first), static_cast<size_type>(last - first), s, n2);
  }
  template <class P>
  requires char_pointer<P, C> basic_string& replace(P first, P last, const C* s) {
    return replace(raw_offset_(first), static_cast<size_type>(last - first), s);
  }
  template <class P>
  requires char_pointer<P, C> basic_string& replace(P first, P last, size_type n2, C ch) {
    return replace(raw_offset_(first), static_cast<size_type>(last - first), n2, ch);
  }
  template <class P, class Q>
  requires char_pointer<P, C> && char_pointer<Q, C> basic_string& replace(P first, P last, Q first2, Q last2) {
    return replace_range_(first, last, first2, last2);
  }
  // The characters of an outside iterator range, built apart first, replace n at pos.
  template <class It>
  requires(!std::is_integral_v<It> &&
           !std::is_convertible_v<It, const C*>) basic_string& replace(size_type pos, size_type n, It first, It last) {
    const basic_string piece(first, last, *this->m_allocator);
    return replace(pos, n, piece);
  }

  void resize(size_type n) { resize(n, C()); }
  void resize(size_type n, C ch);
  // Sets the length without writing the new characters; the caller fills them.
  void raw_resize(size_type n, bool shrink);
  void clear() { assign(static_cast<const C*>(nullptr), size_type(0)); }
  void swap(basic_string& other);

  // Mutable access gives the string its own copy first; constant access never copies.
  reference operator[](size_type i) { return mutable_chars_()[i]; }
  const_reference operator[](size_type i) const noexcept { return this->chars_()[i]; }
  iterator begin() { return mutable_chars_(); }
  iterator end() { return mutable_chars_() + this->m_length; }
  const_iterator begin() const noexcept { return this->chars_(); }
  const_iterator end() const noexcept { return this->chars_() + this->m_length; }
  const_iterator cbegin() const noexcept { return this->chars_(); }
  const_iterator cend() const noexcept { return this->chars_() + this->m_length; }

  int compare(const basic_string& other) const noexcept {
    return compare_(this->chars_(), this->m_length, other.chars_(), other.m_length);
  }
  int compare(size_type pos, size_type n, const basic_string& other) const;
  int compare(size_type pos, size_type n, const basic_string& other, size_type subpos, size_type n2) const;
  int compare(const C* s) const noexcept;
  int compare(size_type pos, size_type n, const C* s) const;
  int compare(size_type pos, size_type n, const C* s, size_type n2) const;

  size_type find(const basic_string& other, size_type pos = 0) const noexcept {
    return find(other.chars_(), pos, other.m_length);
  }
  size_type find(const C* s, size_type pos, size_type n) const noexcept;
  size_type find(const C* s, size_type pos = 0) const noexcept;
  size_type find(C ch, size_type pos = 0) const noexcept;

  static int compare_(const C* a, size_type na, const C* b, size_type nb) noexcept;

 protected:
  C* mutable_chars_();
  // One more character into own room; false when the checked path must decide.
  bool append_in_place_(C ch) noexcept {
    const size_type len = this->m_length;
    if (this->read_only_() || len >= this->m_capacity || this->shared_()) return false;
    C* p = this->chars_();
    p[len] = ch;
    p[len + 1] = C();
    this->m_length = len + 1;
    return true;
  }
  basic_string& append_checked_(const C* s, size_type n);
  void push_back_checked_(C ch);
  iterator insert_at_(const_iterator it, C ch);
  iterator insert_at_(const_iterator it, size_type n, C ch);
  iterator erase_at_(const_iterator it);
  iterator erase_range_(const_iterator first, const_iterator last);
  basic_string& replace_range_(const_iterator first, const_iterator last, const C* first2, const C* last2);
  void insert_(size_type pos, const C* s, size_type n);
  void insert_(size_type pos, size_type subpos, size_type n);
  void replace_(size_type pos, size_type n1, const C* s, size_type n2);
  // Worker of every replace: src is either outside text or, when self is set, an offset.
  void replace_core_(size_type pos, size_type n1, const C* s, size_type off, size_type n2, bool self);
  void erase_(size_type pos, size_type n);
  size_type raw_offset_(const_iterator it) const noexcept;
  size_type offset_of_(const_iterator it) const;
  template <class It>
  void construct_(It first, It last);

  template <class, class, class>
  friend class mion_adp::basic_string;
  friend class impl::StringAdd<C, T>;
};

// A string returned by value and a string passed as an argument: both hold a string's
// representation unchanged, so a string can be built from them without a deep copy.
template <class C, class T = char_traits<C>>
class basic_string_retval : public basic_string<C, T> {
 public:
  basic_string_retval(basic_string<C, T>&& s) noexcept : basic_string<C, T>(static_cast<basic_string<C, T>&&>(s)) {}
  basic_string_retval(basic_string_retval&& s) noexcept : basic_string<C, T>(static_cast<basic_string<C, T>&&>(s)) {}
};

template <class C, class T = char_traits<C>>
class basic_string_funcarg : public basic_string<C, T> {
 public:
  basic_string_funcarg(basic_string<C, T>&& s) noexcept : basic_string<C, T>(static_cast<basic_string<C, T>&&>(s)) {}
  basic_string_funcarg(basic_string_funcarg&& s) noexcept : basic_string<C, T>(static_cast<basic_string<C, T>&&>(s)) {}
};

using string = basic_string<char, char_traits<char>>;
using wstring = basic_string<wchar_t, char_traits<wchar_t>>;

template <class C, class T>
bool operator==(const basic_string<C, T>& a, const basic_string<C, T>& b) noexcept {
  return a.size() == b.size() && a.compare(b) == 0;
}
template <class C, class T>
bool operator==(const basic_string<C, T>& a, const C* b) noexcept {
  return a.compare(b) == 0;
}
template <class C, class T>
bool operator<(const basic_string<C, T>& a, const basic_string<C, T>& b) noexcept {
  return a.compare(b) < 0;
}

// ---- templates over outside iterators ------------------------------------------------------

template <class C, class T>
template <class It>
void basic_string<C, T>::construct_(It first, It last) {
  const auto n = static_cast<size_type>(std::distance(first, last));
  C* p = this->grow_(n);
  size_type i = 0;
  for (; first != last; ++first) p[i++] = static_cast<C>(*first);
  this->set_length_(i);
}

template <class C, class T>
template <class It>
requires(!std::is_integral_v<It>) basic_string<C, T>
&basic_string<C, T>::append(It first, It last) {
  this->check_writable_();
  if constexpr (std::is_convertible_v<It, const C*>) {
    const C* p = first;
    const C* q = last;
    const auto n = static_cast<size_type>(q - p);
    this->check_add_(this->m_length, n);
    this->unshare_();
    replace_(this->m_length, 0, p, n);
  } else {
    const auto n = static_cast<size_type>(std::distance(first, last));
    this->check_add_(this->m_length, n);
    this->unshare_();
    const size_type len = this->m_length;
    C* p = this->grow_(len + n);
    size_type i = len;
    for (; first != last; ++first) p[i++] = static_cast<C>(*first);
    this->set_length_(i);
  }
  return *this;
}

extern template class basic_string<char, char_traits<char>>;
extern template class basic_string<wchar_t, char_traits<wchar_t>>;

}  // namespace mion

// Concatenation with '+' comes with the string.
#include "mio/base/impl/string_add.hpp"
