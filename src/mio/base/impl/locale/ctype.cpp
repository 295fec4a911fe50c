/*
 * Implements the plain facets for character classes, collation and byte conversion, without any
 * layer object. Classification and case mapping read one constant table for codes 0 to 255, which
 * the narrow and wide forms share; wide codes above that have no class and no case. Collation goes
 * by character code, and the wide conversion maps each code up to 255 to the byte of the same
 * value.
 */
#include "mio/base/impl/locale/ctype.hpp"

#include "mio/base/impl/allocator.hpp"

namespace mion {

namespace {

using mask = ctype_base::mask;

// Class mask and both case mappings for each code, filled by ASCII rules. Codes 128 to 255 get
// mask 0 and map to themselves.
struct ClassicTables {
  mask classes[256];
  std::uint32_t upper[256];
  std::uint32_t lower[256];

  constexpr ClassicTables() : classes(), upper(), lower() {
    for (int c = 0; c < 256; ++c) {
      mask m = 0;
      // The order of these tests matters, since some assign and others add. Tab (9) becomes cntrl
      // here and gains space on the next line; 'A' is assigned upper, alpha and print, and xdigit
      // is added after that, because an earlier bit would be overwritten.
      if (c < 32 || c == 127) m = ctype_base::cntrl;
      if (c >= 9 && c <= 13) m |= ctype_base::space;
      if (c == 32) m = ctype_base::space | ctype_base::print;
      if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
        m = ctype_base::punct | ctype_base::print;
      if (c >= '0' && c <= '9') m = ctype_base::digit | ctype_base::xdigit | ctype_base::print;
      if (c >= 'A' && c <= 'Z') m = ctype_base::upper | ctype_base::alpha | ctype_base::print;
      if (c >= 'a' && c <= 'z') m = ctype_base::lower | ctype_base::alpha | ctype_base::print;
      if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) m |= ctype_base::xdigit;
      classes[c] = m;
      // Upper and lower case ASCII letters lie 32 apart: 'a' is 97 and maps to 65, 'A'.
      upper[c] = static_cast<std::uint32_t>(c >= 'a' && c <= 'z' ? c - 32 : c);
      lower[c] = static_cast<std::uint32_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
  }
};

// Computed at compile time, so facets built during static initialization already find it filled.
constexpr ClassicTables S_tables;

// Where wchar_t is signed, a negative value becomes a very large unsigned one and fails the range
// tests instead of indexing before the table.
inline unsigned wideCode(wchar_t c) noexcept { return static_cast<std::uint32_t>(c); }

inline mask wideClasses(wchar_t c) noexcept { return wideCode(c) < 256 ? S_tables.classes[wideCode(c)] : 0; }

}  // namespace

// The ids tell facets apart in a locale, so each number here must stay distinct from the others.
locale::id ctype<char>::id = {2};
locale::id ctype<wchar_t>::id = {15};
template <>
locale::id collate<char>::id = {1};
template <>
locale::id collate<wchar_t>::id = {14};
locale::id codecvt<char, char, __mbstate_t>::id = {3};
locale::id codecvt<wchar_t, char, __mbstate_t>::id = {16};

// ---------------- ctype<char> ----------------

ctype<char>::ctype(unsigned long) noexcept : m_alloc(nullptr), m_table(S_tables.classes) {}

// Takes ownership of table, which must come from a, because the destructor returns it there.
ctype<char>::ctype(mask* table, unsigned long, allocator& a) noexcept : m_alloc(&a), m_table(table) {}

ctype<char>::~ctype() {
  // A null allocator marks the built-in constant table, which must not be freed.
  if (m_alloc != nullptr) m_alloc->deallocate(const_cast<mask*>(m_table));
}

const ctype_base::mask* ctype<char>::classic_table() noexcept { return S_tables.classes; }

// Case mapping reads the built-in table even when the facet was given its own class table. The
// cast to unsigned char keeps a negative char from indexing before the array.
char ctype<char>::do_toupper(char c) const {
  return static_cast<char>(S_tables.upper[static_cast<unsigned char>(c)] & 0xFF);
}
char ctype<char>::do_tolower(char c) const {
  return static_cast<char>(S_tables.lower[static_cast<unsigned char>(c)] & 0xFF);
}
const char* ctype<char>::do_toupper(char* first, const char* last) const {
  for (; first != last; ++first) *first = do_toupper(*first);
  return last;
}
const char* ctype<char>::do_tolower(char* first, const char* last) const {
  for (; first != last; ++first) *first = do_tolower(*first);
  return last;
}

// ---------------- ctype<wchar_t> ----------------

bool ctype<wchar_t>::do_is(mask m, wchar_t c) const { return (wideClasses(c) & m) != 0; }

// Stores the full class mask of each character, so out needs room for last - first masks.
const wchar_t* ctype<wchar_t>::do_is(const wchar_t* first, const wchar_t* last, mask* out) const {
  for (; first != last; ++first, ++out) *out = wideClasses(*first);
  return last;
}

// Returns the first character that has at least one of the classes in m, or last if there is none.
const wchar_t* ctype<wchar_t>::do_scan_is(mask m, const wchar_t* first, const wchar_t* last) const {
  while (first != last && (wideClasses(*first) & m) == 0) ++first;
  return first;
}

// Stops at the first character with none of the classes in m; a code above 255 has mask 0 and
// therefore stops it.
const wchar_t* ctype<wchar_t>::do_scan_not(mask m, const wchar_t* first, const wchar_t* last) const {
  while (first != last && (wideClasses(*first) & m) != 0) ++first;
  return first;
}

// Codes from 256 up come back unchanged.
wchar_t ctype<wchar_t>::do_toupper(wchar_t c) const {
  return wideCode(c) < 256 ? static_cast<wchar_t>(S_tables.upper[wideCode(c)]) : c;
}
wchar_t ctype<wchar_t>::do_tolower(wchar_t c) const {
  return wideCode(c) < 256 ? static_cast<wchar_t>(S_tables.lower[wideCode(c)]) : c;
}
wchar_t* ctype<wchar_t>::do_toupper(wchar_t* first, const wchar_t* last) const {
  for (; first != last; ++first) *first = do_toupper(*first);
  // first has reached last by now; returning it gives the non-const pointer without a cast.
  return first;
}
wchar_t* ctype<wchar_t>::do_tolower(wchar_t* first, const wchar_t* last) const {
  for (; first != last; ++first) *first = do_tolower(*first);
  return first;
}

// ---------------- collate ----------------

namespace {
// Byte 0xE9 counts as 233 and sorts after 'z' (122), whether char is signed or not.
inline long long collateValue(char c) noexcept { return static_cast<unsigned char>(c); }
// Wide characters are ordered as signed 32-bit values, so a code with the top bit set sorts before
// 0.
inline long long collateValue(wchar_t c) noexcept { return static_cast<std::int32_t>(c); }
}  // namespace

template <class C>
int collate<C>::do_compare(const C* f1, const C* l1, const C* f2, const C* l2) const {
  for (; f1 != l1 && f2 != l2; ++f1, ++f2) {
    long long a = collateValue(*f1);
    long long b = collateValue(*f2);
    if (a != b) return a < b ? -1 : 1;
  }
  // One range ended with no difference found, so the shorter one comes first: "ab" against "abc"
  // gives -1.
  if (f1 == l1) return f2 == l2 ? 0 : -1;
  return 1;
}

template <class C>
void collate<C>::do_transform(basic_string<C, char_traits<C>>& out, const C* first, const C* last) const {
  // The key is a copy of the text, as the comparison itself goes by character code.
  out.assign(first, static_cast<typename basic_string<C, char_traits<C>>::size_type>(last - first));
}

template <class C>
long collate<C>::do_hash(const C* first, const C* last) const {
  // Unsigned arithmetic wraps on long input, where overflow of a signed type would be undefined.
  // "ba" gives 98 * 5 + 97 = 587.
  unsigned long h = 0;
  for (; first != last; ++first) h = h * 5 + static_cast<unsigned long>(collateValue(*first));
  return static_cast<long>(h);
}

template class collate<char>;
template class collate<wchar_t>;

// ---------------- codecvt ----------------

using narrow_cvt = codecvt<char, char, __mbstate_t>;
using wide_cvt = codecvt<wchar_t, char, __mbstate_t>;

// noconv means nothing was copied: both next pointers stay at the start and the caller uses the
// source characters as they are.
codecvt_base::result narrow_cvt::do_out(__mbstate_t&, const char* from, const char*, const char*& fromNext, char* to,
                                        char*, char*& toNext) const {
  fromNext = from;
  toNext = to;
  return noconv;
}
codecvt_base::result narrow_cvt::do_in(__mbstate_t&, const char* from, const char*, const char*& fromNext, char* to,
                                       char*, char*& toNext) const {
  fromNext = from;
  toNext = to;
  return noconv;
}
codecvt_base::result narrow_cvt::do_unshift(__mbstate_t&, char* to, char*, char*& toNext) const {
  toNext = to;
  return noconv;
}
int narrow_cvt::do_encoding() const noexcept { return 1; }
bool narrow_cvt::do_always_noconv() const noexcept { return true; }
int narrow_cvt::do_length(__mbstate_t&, const char* from, const char* end, unsigned long max) const {
  unsigned long n = static_cast<unsigned long>(end - from);
  // One byte is one character, so the answer is the smaller number: 10 bytes with max 4 give 4.
  return static_cast<int>(n < max ? n : max);
}
int narrow_cvt::do_max_length() const noexcept { return 1; }

// Given the codes 0x41, 0x20AC, 0x42 and enough room, it writes one byte, leaves fromNext at
// 0x20AC and returns error.
codecvt_base::result wide_cvt::do_out(__mbstate_t&, const wchar_t* from, const wchar_t* fromEnd,
                                      const wchar_t*& fromNext, char* to, char* toEnd, char*& toNext) const {
  long n = fromEnd - from;
  if (toEnd - to < n) n = toEnd - to;
  // A character that has no byte stops the run: writing its low byte would
  // silently store another character.
  long i = 0;
  for (; i < n && wideCode(from[i]) <= 0xFF; ++i) to[i] = static_cast<char>(wideCode(from[i]));
  fromNext = from + i;
  toNext = to + i;
  // i falls short of n only when a code above 0xFF ended the loop.
  return i < n ? error : ok;
}
codecvt_base::result wide_cvt::do_in(__mbstate_t&, const char* from, const char* fromEnd, const char*& fromNext,
                                     wchar_t* to, wchar_t* toEnd, wchar_t*& toNext) const {
  long n = fromEnd - from;
  if (toEnd - to < n) n = toEnd - to;
  // Going through unsigned char makes byte 0xE9 the code 233; a signed char would turn it into a
  // negative wide character.
  for (long i = 0; i < n; ++i) to[i] = static_cast<wchar_t>(static_cast<unsigned char>(from[i]));
  fromNext = from + n;
  toNext = to + n;
  return ok;
}
// There is no shift state to undo, so nothing is written.
codecvt_base::result wide_cvt::do_unshift(__mbstate_t&, char* to, char*, char*& toNext) const {
  toNext = to;
  return noconv;
}
int wide_cvt::do_encoding() const noexcept { return 1; }
// Wide characters always become bytes.
bool wide_cvt::do_always_noconv() const noexcept { return false; }
// Counts bytes without reading them, since every byte converts to exactly one wide character.
int wide_cvt::do_length(__mbstate_t&, const char* from, const char* end, unsigned long max) const {
  unsigned long n = static_cast<unsigned long>(end - from);
  return static_cast<int>(n < max ? n : max);
}
int wide_cvt::do_max_length() const noexcept { return 1; }

}  // namespace mion
