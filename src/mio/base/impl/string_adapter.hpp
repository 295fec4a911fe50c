/*
 * Declares the adapter and keeps inline only the templates that accept pointers as iterators.
 * Those turn a pair of pointers into a count, or into an offset and a count, and pass the work to
 * ordinary members, either public overloads by position or private helpers taking const C*. The
 * ordinary members are defined in the source file and instantiated there for char and wchar_t, so
 * including this header does not generate them again.
 */
#pragma once

// Standard-shaped string for code written against the standard string interface: no
// allocator argument needed (the adaptor allocator is used), every operation forwarded to
// the one wrapped copy-on-write string. The adapter has no field of its own, so a string of
// the basis can be seen as an adapter without copying (convert).

#include <cstddef>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/integral_constant.hpp"

namespace mion_adp {

// C is the character type and T its traits; Tag changes nothing in the behaviour and only makes
// distinct types.
template <class C, class T, class Tag>
class basic_string {
 public:
  using string_type = mion::basic_string<C, T>;
  using value_type = C;
  using traits_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = C&;
  using const_reference = const C&;
  using iterator = C*;
  using const_iterator = const C*;
  // Taken from the wrapped string, so that its results and default counts can be passed through
  // without translation.
  static constexpr size_type npos = string_type::npos;

  basic_string();
  // Explicit, so that an allocator is not silently turned into an empty string where a string is
  // expected.
  explicit basic_string(mion::allocator& a);
  basic_string(const basic_string& other);
  // Not explicit: a basis string is accepted where an adapter is expected, at the price of
  // constructing a new string object. Use convert to see the existing one instead.
  basic_string(const string_type& s);
  basic_string(const string_type& s, mion::allocator& a);
  basic_string(const basic_string& other, size_type pos, size_type n);
  basic_string(const string_type& s, size_type pos, size_type n, mion::allocator& a);
  basic_string(const C* s, size_type n);
  basic_string(const C* s, size_type n, mion::allocator& a);
  // Takes the half-open range from first to last, so pointers 5 apart give a count of 5. The
  // second argument of the delegated call is a size_type and no longer a P, which leads to the
  // constructor with pointer and count and not back to this template. first must not lie after
  // last, as a negative distance would become a huge count.
  template <class P>
  requires mion::char_pointer<P, C> basic_string(P first, P last)
      : basic_string(first, static_cast<size_type>(last - first)) {}
  template <class P>
  requires mion::char_pointer<P, C> basic_string(P first, P last, mion::allocator& a)
      : basic_string(first, static_cast<size_type>(last - first), a) {}
  // Not explicit, so a literal can be passed where an adapter is expected.
  basic_string(const C* s);
  basic_string(const C* s, mion::allocator& a);
  // The count comes first, then the character to repeat.
  basic_string(size_type n, C ch);
  basic_string(size_type n, C ch, mion::allocator& a);
  basic_string(const mion::basic_string_retval<C, T>& value);
  basic_string(const mion::basic_string_retval<C, T>& value, mion::allocator& a);
  basic_string(const mion::basic_string_funcarg<C, T>& value);
  basic_string(const mion::basic_string_funcarg<C, T>& value, mion::allocator& a);
  // Concatenations, built on the adaptor allocator.
  basic_string(C a, const basic_string& b);
  // Separate overloads for a character, a C string and an adapter on either side let each
  // concatenation reserve its space once, without first building a temporary string from the other
  // operand.
  basic_string(const basic_string& a, C b);
  basic_string(const C* a, const basic_string& b);
  basic_string(const basic_string& a, const C* b);
  basic_string(const basic_string& a, const basic_string& b);
  ~basic_string();

  basic_string& operator=(const basic_string& other);
  basic_string& operator=(const string_type& other);
  basic_string& operator=(const C* s);
  basic_string& operator=(C ch);

  basic_string& assign(const basic_string& other);
  basic_string& assign(const basic_string& other, size_type pos, size_type n);
  basic_string& assign(const C* s, size_type n);
  // The same range rule as in the constructor: last is not included and must not precede first.
  template <class P>
  requires mion::char_pointer<P, C> basic_string& assign(P first, P last) {
    return assign(static_cast<const C*>(first), static_cast<size_type>(last - first));
  }
  basic_string& assign(const C* s);
  basic_string& assign(size_type n, C ch);

  basic_string& append(const basic_string& other);
  basic_string& append(const basic_string& other, size_type pos, size_type n);
  basic_string& append(const C* s, size_type n);
  basic_string& append(const C* s);
  basic_string& append(size_type n, C ch);
  basic_string& operator+=(const basic_string& other);
  basic_string& operator+=(const C* s);
  basic_string& operator+=(C ch);

  basic_string& insert(size_type pos, const basic_string& other);
  basic_string& insert(size_type pos, const basic_string& other, size_type subpos, size_type n);
  basic_string& insert(size_type pos, const C* s, size_type n);
  basic_string& insert(size_type pos, const C* s);
  basic_string& insert(size_type pos, size_type n, C ch);
  // The pointer must point into this string. The result is an iterator, unlike the position-based
  // overloads, which return the string.
  template <class P>
  requires mion::char_pointer<P, C> iterator insert(P it, C ch) { return insert_at_(it, 1, ch); }
  // Inserts a zero character.
  template <class P>
  requires mion::char_pointer<P, C> iterator insert(P it) { return insert_at_(it, 1, C()); }
  template <class P>
  requires mion::char_pointer<P, C> iterator insert(P it, size_type n, C ch) { return insert_at_(it, n, ch); }

  // With both defaults the whole content is erased.
  basic_string& erase(size_type pos = 0, size_type n = npos);
  template <class P>
  requires mion::char_pointer<P, C> iterator erase(P it) { return erase_at_(it); }
  template <class P>
  requires mion::char_pointer<P, C> iterator erase(P first, P last) { return erase_range_(first, last); }

  basic_string& replace(size_type pos, size_type n, const basic_string& other);
  basic_string& replace(size_type pos, size_type n, const basic_string& other, size_type subpos, size_type n2);
  basic_string& replace(size_type pos, size_type n, const C* s, size_type n2);
  basic_string& replace(size_type pos, size_type n, const C* s);
  basic_string& replace(size_type pos, size_type n, size_type n2, C ch);
  // Rewrites the range as an index and a count: with first at index 2 and last at index 5 it calls
  // replace(2, 3, other). Both pointers must belong to this string, because the index is measured
  // from its own characters.
  template <class P>
  requires mion::char_pointer<P, C> basic_string& replace(P first, P last, const basic_string& other) {
    return replace(offset_(first), static_cast<size_type>(last - first), other);
  }
  template <class P>
  requires mion::char_pointer<P, C> basic_string& replace(P first, P last, const C* s, size_type n2) {
    return replace(offset_(first), static_cast<size_type>(last - first), s, n2);
  }
  template <class P>
  requires mion::char_pointer<P, C> basic_string& replace(P first, P last, const C* s) {
    return replace(offset_(first), static_cast<size_type>(last - first), s);
  }
  // n2 is the number of copies of ch put in; the number removed comes from the range.
  template <class P>
  requires mion::char_pointer<P, C> basic_string& replace(P first, P last, size_type n2, C ch) {
    return replace(offset_(first), static_cast<size_type>(last - first), n2, ch);
  }
  // The two ranges have separate pointer types, so that a C* range of this string can be replaced
  // from a const C* range. This form goes to replace_range_ with the pointers as they are, not by
  // way of an offset.
  template <class P, class Q>
  requires mion::char_pointer<P, C> && mion::char_pointer<Q, C> basic_string& replace(P first, P last, Q first2,
                                                                                      Q last2) {
    return replace_range_(first, last, first2, last2);
  }

  // The default count npos asks for everything from pos to the end.
  basic_string substr(size_type pos = 0, size_type n = npos) const;
  // Writes into a basis string owned by the caller, whose previous content is replaced.
  void substr(string_type& result, size_type pos = 0, size_type n = npos) const;

  int compare(const basic_string& other) const;
  int compare(size_type pos, size_type n, const basic_string& other) const;
  int compare(size_type pos, size_type n, const basic_string& other, size_type subpos, size_type n2) const;
  int compare(const C* s) const;
  int compare(size_type pos, size_type n, const C* s) const;
  int compare(size_type pos, size_type n, const C* s, size_type n2) const;
  // subpos stands before n2 and counts within s: compare(0, 3, "xabc", 1, 3) sets the first three
  // characters against "abc".
  int compare(size_type pos, size_type n, const C* s, size_type subpos, size_type n2) const;

  size_type find(const basic_string& other, size_type pos = 0) const;
  // pos has no default here, so a search with a count must state both numbers; the two-argument
  // call takes the next overload.
  size_type find(const C* s, size_type pos, size_type n) const;
  size_type find(const C* s, size_type pos = 0) const;
  size_type find(C ch, size_type pos = 0) const;

  const C* c_str() const;
  const C* data() const;
  size_type size() const;
  size_type length() const;
  size_type capacity() const;
  bool empty() const;
  mion::allocator& get_allocator() const;
  // The reference points into the string's storage; do not keep it across calls that may change
  // the string.
  reference operator[](size_type i);
  const_reference operator[](size_type i) const;
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  void pop_back();

  void swap(basic_string& other);
  void swap(string_type& other);

  // The result is the same object as s under another type: changes through either are seen through
  // both, and the reference must not outlive s.
  static basic_string& convert(string_type& s);
  static const basic_string& convert(const string_type& s);

 private:
  // The helpers from here on take const C*, so one compiled function serves each pointer type that
  // the templates above accept.
  size_type offset_(const C* it) const;
  void reserve_sum_(size_type sum);
  iterator insert_at_(const C* it, size_type n, C ch);
  iterator erase_at_(const C* it);
  iterator erase_range_(const C* first, const C* last);
  basic_string& replace_range_(const C* first, const C* last, const C* first2, const C* last2);

  // Has to remain the only data member, as convert treats a bare string_type as a whole adapter.
  string_type m_str;
};

using string = basic_string<char, mion::char_traits<char>, mion::integral_constant<bool, true>>;
using wstring = basic_string<wchar_t, mion::char_traits<wchar_t>, mion::integral_constant<bool, true>>;

// Keeps including files from instantiating the members themselves; they link to the instantiation
// in the source file. For other template arguments the members defined there are not available.
extern template class basic_string<char, mion::char_traits<char>, mion::integral_constant<bool, true>>;
extern template class basic_string<wchar_t, mion::char_traits<wchar_t>, mion::integral_constant<bool, true>>;

}  // namespace mion_adp
