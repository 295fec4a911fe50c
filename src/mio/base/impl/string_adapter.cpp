/*
 * Carries out the adapter's operations by passing them to the one wrapped string, m_str, and
 * returning the adapter itself where calls may be chained. Constructors without an allocator
 * argument add the adaptor allocator on the way. Only a few members do work of their own: the
 * concatenating constructors size the buffer before they append, one form of compare cuts its
 * operand down first, and convert reinterprets a reference. The explicit instantiations at the end
 * produce the code for char and wchar_t, which is why the templates can be defined here and not in
 * the header.
 */
#include "mio/base/impl/string_adapter.hpp"

#include <cstdint>

#include "mio/base/impl/exception_classes.hpp"

namespace mion_adp {

namespace {
// The constructors that take no allocator all get theirs here, so this is the one place that
// decides it.
mion::allocator& adaptorAllocator() { return mion::allocator::adaptor_allocator(); }
}  // namespace

// Shorthand for the definitions below, removed again at the end of the file. Tag takes part in the
// type's identity only; no function body uses it.
#define MION_ADP_TEMPLATE template <class C, class T, class Tag>
#define MION_ADP basic_string<C, T, Tag>

// ---- construction ---------------------------------------------------------------------------

MION_ADP_TEMPLATE MION_ADP::basic_string() : m_str(adaptorAllocator()) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(mion::allocator& a) : m_str(a) {}
// The copy is given the adaptor allocator, not the one that other was built with.
MION_ADP_TEMPLATE MION_ADP::basic_string(const basic_string& other) : m_str(other.m_str, adaptorAllocator()) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const string_type& s) : m_str(s, adaptorAllocator()) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const string_type& s, mion::allocator& a) : m_str(s, a) {}
// Also the way substr makes its result, so a substring uses the adaptor allocator whatever the
// source string uses.
MION_ADP_TEMPLATE MION_ADP::basic_string(const basic_string& other, size_type pos, size_type n)
    : m_str(other.m_str, pos, n, adaptorAllocator()) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const string_type& s, size_type pos, size_type n, mion::allocator& a)
    : m_str(s, pos, n, a) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const C* s, size_type n) : m_str(s, n, adaptorAllocator()) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const C* s, size_type n, mion::allocator& a) : m_str(s, n, a) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const C* s) : m_str(s, adaptorAllocator()) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const C* s, mion::allocator& a) : m_str(s, a) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(size_type n, C ch) : m_str(n, ch, adaptorAllocator()) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(size_type n, C ch, mion::allocator& a) : m_str(n, ch, a) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const mion::basic_string_retval<C, T>& value)
    : m_str(value, adaptorAllocator()) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const mion::basic_string_retval<C, T>& value, mion::allocator& a)
    : m_str(value, a) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const mion::basic_string_funcarg<C, T>& value)
    : m_str(value, adaptorAllocator()) {}
MION_ADP_TEMPLATE MION_ADP::basic_string(const mion::basic_string_funcarg<C, T>& value, mion::allocator& a)
    : m_str(value, a) {}

// Called by the concatenating constructors on a string that is still empty, before the first
// append. Operands of 10 and 5 characters make 19 the size to compare: if that is within
// in_object_capacity nothing is grown, otherwise grow_ is asked for 19 at once.
MION_ADP_TEMPLATE void MION_ADP::reserve_sum_(size_type sum) {
  // Room for the operands and a little more, made once.
  if (sum + 4 > string_type::in_object_capacity) m_str.grow_(sum + 4);
}

MION_ADP_TEMPLATE MION_ADP::basic_string(C a, const basic_string& b) : m_str(adaptorAllocator()) {
  // Counts b alone; the single character is covered by the 4 spare places. For a b of 20
  // characters the request is 24 and 21 are used.
  reserve_sum_(b.size());
  // The cast gives the count its exact type, selecting the overload that takes a count and a
  // character.
  m_str.append(size_type(1), a);
  // The size is passed along with the pointer, so zero characters inside b are kept and do not end
  // the copy.
  m_str.append(b.c_str(), b.size());
}

MION_ADP_TEMPLATE MION_ADP::basic_string(const basic_string& a, C b) : m_str(adaptorAllocator()) {
  // As above, the one character that follows fits in the spare places.
  reserve_sum_(a.size());
  m_str.append(a.c_str(), a.size());
  m_str.append(size_type(1), b);
}

MION_ADP_TEMPLATE MION_ADP::basic_string(const C* a, const basic_string& b) : m_str(adaptorAllocator()) {
  // A null a is measured as 0, because T::length would have to read through it. The pointer itself
  // then goes to the wrapped append unchanged.
  reserve_sum_((a == nullptr ? 0 : T::length(a)) + b.size());
  m_str.append(a);
  m_str.append(b.c_str(), b.size());
}

MION_ADP_TEMPLATE MION_ADP::basic_string(const basic_string& a, const C* b) : m_str(adaptorAllocator()) {
  // The same null test as for a leading C string, here for the second operand.
  reserve_sum_(a.size() + (b == nullptr ? 0 : T::length(b)));
  m_str.append(a.c_str(), a.size());
  m_str.append(b);
}

MION_ADP_TEMPLATE MION_ADP::basic_string(const basic_string& a, const basic_string& b) : m_str(adaptorAllocator()) {
  reserve_sum_(a.size() + b.size());
  m_str.append(a.c_str(), a.size());
  m_str.append(b.c_str(), b.size());
}

MION_ADP_TEMPLATE MION_ADP::~basic_string() = default;

// ---- assignment -----------------------------------------------------------------------------

MION_ADP_TEMPLATE MION_ADP& MION_ADP::operator=(const basic_string& other) { return *this = other.m_str; }

// Copy assignment from another adapter ends here as well. check_writable_ comes before the self
// test, so assigning a string to itself goes through the check too.
MION_ADP_TEMPLATE MION_ADP& MION_ADP::operator=(const string_type& other) {
  m_str.check_writable_();
  // Compares the addresses of the wrapped strings, so a string is also recognised as itself when
  // one side is a basis string and the other its view made by convert.
  if (&other != &m_str) m_str.assign_(other);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::operator=(const C* s) {
  m_str.assign(s);
  return *this;
}

// Replaces the whole content with the one character, through the wrapped string's own operator.
MION_ADP_TEMPLATE MION_ADP& MION_ADP::operator=(C ch) {
  m_str = ch;
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::assign(const basic_string& other) {
  m_str.assign(other.m_str);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::assign(const basic_string& other, size_type pos, size_type n) {
  m_str.assign(other.m_str, pos, n);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::assign(const C* s, size_type n) {
  m_str.assign(s, n);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::assign(const C* s) {
  m_str.assign(s);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::assign(size_type n, C ch) {
  m_str.assign(n, ch);
  return *this;
}

// ---- appending ------------------------------------------------------------------------------

MION_ADP_TEMPLATE MION_ADP& MION_ADP::append(const basic_string& other) {
  m_str.append(other.m_str);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::append(const basic_string& other, size_type pos, size_type n) {
  m_str.append(other.m_str, pos, n);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::append(const C* s, size_type n) {
  m_str.append(s, n);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::append(const C* s) {
  m_str.append(s);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::append(size_type n, C ch) {
  m_str.append(n, ch);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::operator+=(const basic_string& other) {
  m_str += other.m_str;
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::operator+=(const C* s) {
  m_str += s;
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::operator+=(C ch) {
  m_str += ch;
  return *this;
}

// ---- inserting and erasing ------------------------------------------------------------------

MION_ADP_TEMPLATE MION_ADP& MION_ADP::insert(size_type pos, const basic_string& other) {
  m_str.insert(pos, other.m_str);
  return *this;
}

// pos is a place in this string, while subpos and n select the part of other to insert.
MION_ADP_TEMPLATE MION_ADP& MION_ADP::insert(size_type pos, const basic_string& other, size_type subpos, size_type n) {
  m_str.insert(pos, other.m_str, subpos, n);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::insert(size_type pos, const C* s, size_type n) {
  m_str.insert(pos, s, n);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::insert(size_type pos, const C* s) {
  m_str.insert(pos, s);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::insert(size_type pos, size_type n, C ch) {
  m_str.insert(pos, n, ch);
  return *this;
}

// Target of the header's pointer-based insert templates. The returned iterator comes from the
// wrapped string; use it in place of the one passed in, since an insertion may move the
// characters.
MION_ADP_TEMPLATE typename MION_ADP::iterator MION_ADP::insert_at_(const C* it, size_type n, C ch) {
  return m_str.insert(it, n, ch);
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::erase(size_type pos, size_type n) {
  m_str.erase(pos, n);
  return *this;
}

MION_ADP_TEMPLATE typename MION_ADP::iterator MION_ADP::erase_at_(const C* it) { return m_str.erase(it); }

// The range is half open: the character at last stays.
MION_ADP_TEMPLATE typename MION_ADP::iterator MION_ADP::erase_range_(const C* first, const C* last) {
  return m_str.erase(first, last);
}

// ---- replacing ------------------------------------------------------------------------------

MION_ADP_TEMPLATE MION_ADP& MION_ADP::replace(size_type pos, size_type n, const basic_string& other) {
  m_str.replace(pos, n, other.m_str);
  return *this;
}

// pos and n select what is removed here, subpos and n2 what is taken from other.
MION_ADP_TEMPLATE MION_ADP& MION_ADP::replace(size_type pos, size_type n, const basic_string& other, size_type subpos,
                                              size_type n2) {
  m_str.replace(pos, n, other.m_str, subpos, n2);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::replace(size_type pos, size_type n, const C* s, size_type n2) {
  m_str.replace(pos, n, s, n2);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::replace(size_type pos, size_type n, const C* s) {
  m_str.replace(pos, n, s);
  return *this;
}

// Two counts in a row: n characters are removed and n2 copies of ch take their place.
MION_ADP_TEMPLATE MION_ADP& MION_ADP::replace(size_type pos, size_type n, size_type n2, C ch) {
  m_str.replace(pos, n, n2, ch);
  return *this;
}

MION_ADP_TEMPLATE MION_ADP& MION_ADP::replace_range_(const C* first, const C* last, const C* first2, const C* last2) {
  m_str.replace(first, last, first2, last2);
  return *this;
}

// Turns a pointer into this string into an index, which lets the header's pointer-based replace
// templates use the position-based overloads.
MION_ADP_TEMPLATE typename MION_ADP::size_type MION_ADP::offset_(const C* it) const { return m_str.raw_offset_(it); }

// ---- substrings, comparison, search ---------------------------------------------------------

MION_ADP_TEMPLATE MION_ADP MION_ADP::substr(size_type pos, size_type n) const { return basic_string(*this, pos, n); }

MION_ADP_TEMPLATE void MION_ADP::substr(string_type& result, size_type pos, size_type n) const {
  // The position is checked against this string's size before result is assigned, so the check
  // comes ahead of any change to the caller's string.
  m_str.check_position_(pos, m_str.size());
  result.assign(m_str, pos, n);
}

MION_ADP_TEMPLATE int MION_ADP::compare(const basic_string& other) const { return m_str.compare(other.m_str); }

MION_ADP_TEMPLATE int MION_ADP::compare(size_type pos, size_type n, const basic_string& other) const {
  return m_str.compare(pos, n, other.m_str);
}

MION_ADP_TEMPLATE int MION_ADP::compare(size_type pos, size_type n, const basic_string& other, size_type subpos,
                                        size_type n2) const {
  return m_str.compare(pos, n, other.m_str, subpos, n2);
}

MION_ADP_TEMPLATE int MION_ADP::compare(const C* s) const { return m_str.compare(s); }

MION_ADP_TEMPLATE int MION_ADP::compare(size_type pos, size_type n, const C* s) const {
  return m_str.compare(pos, n, s);
}

MION_ADP_TEMPLATE int MION_ADP::compare(size_type pos, size_type n, const C* s, size_type n2) const {
  return m_str.compare(pos, n, s, n2);
}

// Compares a part of this string with a part of s. For s = "abcdef", subpos = 2 and n2 = 10, the
// length is 6, rest is 4, and the comparison uses the 4 characters "cdef".
MION_ADP_TEMPLATE int MION_ADP::compare(size_type pos, size_type n, const C* s, size_type subpos, size_type n2) const {
  // The operand's subposition is tested first, against its own length.
  const size_type length = s == nullptr ? 0 : T::length(s);
  // subpos equal to the length is accepted and leaves an empty operand. For a null s the length is
  // 0, so any subpos other than 0 is refused.
  if (subpos > length) string_type::raise_out_of_range_(subpos, length);
  // Depends on raise_out_of_range_ not returning: with subpos above length this unsigned
  // subtraction would wrap to a huge count.
  const size_type rest = length - subpos;
  // A null s is passed on without adding an offset to it, and the count is then 0. Taking the
  // smaller of n2 and rest keeps the comparison inside s.
  return m_str.compare(pos, n, s == nullptr ? s : s + subpos, n2 < rest ? n2 : rest);
}

MION_ADP_TEMPLATE typename MION_ADP::size_type MION_ADP::find(const basic_string& other, size_type pos) const {
  return m_str.find(other.m_str, pos);
}

// Mind the order: pos is where the search starts in this string, n is how many characters of s to
// look for.
MION_ADP_TEMPLATE typename MION_ADP::size_type MION_ADP::find(const C* s, size_type pos, size_type n) const {
  return m_str.find(s, pos, n);
}

MION_ADP_TEMPLATE typename MION_ADP::size_type MION_ADP::find(const C* s, size_type pos) const {
  return m_str.find(s, pos);
}

MION_ADP_TEMPLATE typename MION_ADP::size_type MION_ADP::find(C ch, size_type pos) const { return m_str.find(ch, pos); }

// ---- access and exchange --------------------------------------------------------------------

MION_ADP_TEMPLATE const C* MION_ADP::c_str() const { return m_str.c_str(); }
MION_ADP_TEMPLATE const C* MION_ADP::data() const { return m_str.data(); }
MION_ADP_TEMPLATE typename MION_ADP::size_type MION_ADP::size() const { return m_str.size(); }
MION_ADP_TEMPLATE typename MION_ADP::size_type MION_ADP::length() const { return m_str.length(); }
MION_ADP_TEMPLATE typename MION_ADP::size_type MION_ADP::capacity() const { return m_str.capacity(); }
MION_ADP_TEMPLATE bool MION_ADP::empty() const { return m_str.empty(); }
MION_ADP_TEMPLATE mion::allocator& MION_ADP::get_allocator() const { return m_str.get_allocator(); }
// Uses the wrapped string's non-const operator, because the caller can write through the returned
// reference. Reading through a const adapter takes the overload below instead.
MION_ADP_TEMPLATE typename MION_ADP::reference MION_ADP::operator[](size_type i) { return m_str[i]; }
MION_ADP_TEMPLATE typename MION_ADP::const_reference MION_ADP::operator[](size_type i) const { return m_str[i]; }
// Like operator[], the non-const begin and end hand out writable access, and so call the wrapped
// string's non-const versions.
MION_ADP_TEMPLATE typename MION_ADP::iterator MION_ADP::begin() { return m_str.begin(); }
MION_ADP_TEMPLATE typename MION_ADP::iterator MION_ADP::end() { return m_str.end(); }
MION_ADP_TEMPLATE typename MION_ADP::const_iterator MION_ADP::begin() const { return m_str.begin(); }
MION_ADP_TEMPLATE typename MION_ADP::const_iterator MION_ADP::end() const { return m_str.end(); }

// Needs a non-empty string. For a size of 5 it erases one character at index 4; for a size of 0
// the subtraction would wrap to the largest size_type.
MION_ADP_TEMPLATE void MION_ADP::pop_back() { m_str.erase(m_str.size() - 1, 1); }

MION_ADP_TEMPLATE void MION_ADP::swap(basic_string& other) { m_str.swap(other.m_str); }
// Exchanges contents with a basis string directly, with no adapter built around it.
MION_ADP_TEMPLATE void MION_ADP::swap(string_type& other) { m_str.swap(other); }

// Works only because the adapter consists of m_str and nothing else, so both types have the same
// layout. A further field or a virtual function in the adapter would break it.
MION_ADP_TEMPLATE MION_ADP& MION_ADP::convert(string_type& s) { return reinterpret_cast<basic_string&>(s); }

MION_ADP_TEMPLATE const MION_ADP& MION_ADP::convert(const string_type& s) {
  return reinterpret_cast<const basic_string&>(s);
}

#undef MION_ADP
#undef MION_ADP_TEMPLATE

// These match the extern declarations in the header. A further character type needs a line in both
// places, or its users fail to link.
template class basic_string<char, mion::char_traits<char>, mion::integral_constant<bool, true>>;
template class basic_string<wchar_t, mion::char_traits<wchar_t>, mion::integral_constant<bool, true>>;

// Stops the build if the adapter grows beyond the wrapped string, which convert could not
// tolerate. The test is made for the char version.
static_assert(sizeof(basic_string<char, mion::char_traits<char>, mion::integral_constant<bool, true>>) ==
              sizeof(mion::basic_string<char>));

}  // namespace mion_adp
