// Character classification, case mapping, collation and character conversion
// facets of the classic locale.
#pragma once

#include <cstdint>
#include <cwchar>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/locale/locale.hpp"

namespace mion {

// Nine single-bit classes shared by the narrow and wide facets. Because each class has its own
// bit, masks can be joined with |, and a test against a joined mask succeeds when the character
// has at least one of the bits.
class ctype_base {
 public:
  using mask = unsigned short;
  static constexpr mask space = 1;
  static constexpr mask print = 2;
  static constexpr mask cntrl = 4;
  static constexpr mask upper = 8;
  static constexpr mask lower = 16;
  static constexpr mask alpha = 32;
  static constexpr mask digit = 64;
  static constexpr mask punct = 128;
  static constexpr mask xdigit = 256;
  // 32 | 64 = 96, so a test with alnum passes for a character marked alpha, digit or both.
  static constexpr mask alnum = alpha | digit;
  // 96 | 128 = 224. Neither space nor print is part of it, so a character marked only with those
  // two does not count as graph.
  static constexpr mask graph = alnum | punct;
};

template <class C>
class ctype;

// Classification here is a plain table lookup without virtual calls, so a derived class changes it
// by pointing m_table at other data, as ctype_byname<char> does. Case mapping works differently:
// the public functions forward to virtual do_ functions, which a derived class overrides.
template <>
class ctype<char> : public locale::facet, public ctype_base {
 public:
  static locale::id id;

  explicit ctype(unsigned long = 0) noexcept;
  // Uses table (not null) and frees it through a when destroyed.
  ctype(mask* table, unsigned long, allocator& a) noexcept;
  ~ctype() override;

  static const mask* classic_table() noexcept;
  const mask* table() const noexcept { return m_table; }

  // The cast keeps the index in 0..255 where char is signed: the byte 0xE9 would otherwise be -23
  // and read before the table, but becomes 233. The table must therefore hold an entry for every
  // unsigned char value.
  bool is(mask m, char c) const noexcept { return (m_table[static_cast<unsigned char>(c)] & m) != 0; }
  // Stores the full mask of each character, not a yes or no for one class; out needs room for last
  // - first entries.
  const char* is(const char* first, const char* last, mask* out) const noexcept {
    for (; first != last; ++first, ++out) *out = m_table[static_cast<unsigned char>(*first)];
    return last;
  }
  // Stops at the first character that has a bit of m. An empty range, or one without a match,
  // gives last, so the caller must compare with last before dereferencing the result.
  const char* scan_is(mask m, const char* first, const char* last) const noexcept {
    while (first != last && !is(m, *first)) ++first;
    return first;
  }
  // The reverse of scan_is: with m = space it steps over leading characters marked as space and
  // returns the first other one, or last.
  const char* scan_not(mask m, const char* first, const char* last) const noexcept {
    while (first != last && is(m, *first)) ++first;
    return first;
  }
  char toupper(char c) const { return do_toupper(c); }
  const char* toupper(char* first, const char* last) const { return do_toupper(first, last); }
  char tolower(char c) const { return do_tolower(c); }
  const char* tolower(char* first, const char* last) const { return do_tolower(first, last); }
  char widen(char c) const noexcept { return c; }
  const char* widen(const char* first, const char* last, char* out) const noexcept {
    while (first != last) *out++ = *first++;
    return last;
  }
  // The fallback argument is unnamed because a char narrowed to char always fits.
  char narrow(char c, char) const noexcept { return c; }

 protected:
  virtual char do_toupper(char c) const;
  virtual char do_tolower(char c) const;
  virtual const char* do_toupper(char* first, const char* last) const;
  virtual const char* do_tolower(char* first, const char* last) const;

  allocator* m_alloc;  // null: the table is not owned
  // Read by the is and scan functions, so it must point to a full table before the first of them
  // is called. ctype_byname<char> points it at an array inside itself, and such a table must not
  // be freed through m_alloc.
  const mask* m_table;
};

// Unlike the narrow facet this one has no table: is, the scans and the case mappings go through
// virtual functions, so a derived class can answer from another source. widen and narrow are not
// virtual and equate the wide values 0 to 255 with the char values.
template <>
class ctype<wchar_t> : public locale::facet, public ctype_base {
 public:
  static locale::id id;

  explicit ctype(unsigned long = 0) noexcept {}

  bool is(mask m, wchar_t c) const { return do_is(m, c); }
  const wchar_t* is(const wchar_t* first, const wchar_t* last, mask* out) const { return do_is(first, last, out); }
  const wchar_t* scan_is(mask m, const wchar_t* first, const wchar_t* last) const { return do_scan_is(m, first, last); }
  const wchar_t* scan_not(mask m, const wchar_t* first, const wchar_t* last) const {
    return do_scan_not(m, first, last);
  }
  wchar_t toupper(wchar_t c) const { return do_toupper(c); }
  const wchar_t* toupper(wchar_t* first, const wchar_t* last) const { return do_toupper(first, last); }
  wchar_t tolower(wchar_t c) const { return do_tolower(c); }
  const wchar_t* tolower(wchar_t* first, const wchar_t* last) const { return do_tolower(first, last); }
  // Going through unsigned char avoids sign extension: the byte 0xE9 becomes 233, not -23, and
  // narrow can turn that back into the same byte.
  wchar_t widen(char c) const noexcept { return static_cast<wchar_t>(static_cast<unsigned char>(c)); }
  char narrow(wchar_t c, char dflt) const noexcept {
    // The unsigned comparison also sends a negative wchar_t to dflt, since -1 becomes 4294967295.
    // So 233 narrows to the byte 0xE9, while 256 gives dflt.
    return static_cast<std::uint32_t>(c) < 256 ? static_cast<char>(c) : dflt;
  }

 protected:
  virtual bool do_is(mask m, wchar_t c) const;
  virtual const wchar_t* do_is(const wchar_t* first, const wchar_t* last, mask* out) const;
  virtual const wchar_t* do_scan_is(mask m, const wchar_t* first, const wchar_t* last) const;
  virtual const wchar_t* do_scan_not(mask m, const wchar_t* first, const wchar_t* last) const;
  virtual wchar_t do_toupper(wchar_t c) const;
  virtual wchar_t* do_toupper(wchar_t* first, const wchar_t* last) const;
  virtual wchar_t do_tolower(wchar_t c) const;
  virtual wchar_t* do_tolower(wchar_t* first, const wchar_t* last) const;
};

template <class C>
class collate : public locale::facet {
 public:
  static locale::id id;
  explicit collate(unsigned long = 0) noexcept {}

  int compare(const C* f1, const C* l1, const C* f2, const C* l2) const { return do_compare(f1, l1, f2, l2); }
  void transform(basic_string<C, char_traits<C>>& out, const C* first, const C* last) const {
    do_transform(out, first, last);
  }
  long hash(const C* first, const C* last) const { return do_hash(first, last); }

 protected:
  virtual int do_compare(const C* f1, const C* l1, const C* f2, const C* l2) const;
  virtual void do_transform(basic_string<C, char_traits<C>>& out, const C* first, const C* last) const;
  virtual long do_hash(const C* first, const C* last) const;
};

// Without an initializer these specializations are declarations: they tell the compiler that both
// ids are defined elsewhere and keep it from instantiating the primary template's member.
template <>
locale::id collate<char>::id;
template <>
locale::id collate<wchar_t>::id;

class codecvt_base {
 public:
  enum result { ok = 0, partial = 1, error = 2, noconv = 3 };
};

template <class In, class Ex, class State>
class codecvt;

// Conversion state lives in the caller's st, not in the facet, so one facet can serve several
// streams, each with its own state. fromNext and toNext are references through which the virtual
// functions report how far they got.
template <>
class codecvt<char, char, __mbstate_t> : public locale::facet, public codecvt_base {
 public:
  static locale::id id;
  explicit codecvt(unsigned long = 0) noexcept {}

  result out(__mbstate_t& st, const char* from, const char* fromEnd, const char*& fromNext, char* to, char* toEnd,
             char*& toNext) const {
    return do_out(st, from, fromEnd, fromNext, to, toEnd, toNext);
  }
  result in(__mbstate_t& st, const char* from, const char* fromEnd, const char*& fromNext, char* to, char* toEnd,
            char*& toNext) const {
    return do_in(st, from, fromEnd, fromNext, to, toEnd, toNext);
  }
  result unshift(__mbstate_t& st, char* to, char* toEnd, char*& toNext) const {
    return do_unshift(st, to, toEnd, toNext);
  }
  int encoding() const noexcept { return do_encoding(); }
  bool always_noconv() const noexcept { return do_always_noconv(); }
  int length(__mbstate_t& st, const char* from, const char* end, unsigned long max) const {
    return do_length(st, from, end, max);
  }
  int max_length() const noexcept { return do_max_length(); }

 protected:
  virtual result do_out(__mbstate_t&, const char* from, const char*, const char*& fromNext, char* to, char*,
                        char*& toNext) const;
  virtual result do_in(__mbstate_t&, const char* from, const char*, const char*& fromNext, char* to, char*,
                       char*& toNext) const;
  virtual result do_unshift(__mbstate_t&, char* to, char*, char*& toNext) const;
  virtual int do_encoding() const noexcept;
  virtual bool do_always_noconv() const noexcept;
  virtual int do_length(__mbstate_t&, const char* from, const char* end, unsigned long max) const;
  virtual int do_max_length() const noexcept;
};

// The first type is the internal one and the second the external one: out turns wchar_t into char
// and in turns char into wchar_t, which is why their pointer types are swapped.
template <>
class codecvt<wchar_t, char, __mbstate_t> : public locale::facet, public codecvt_base {
 public:
  static locale::id id;
  explicit codecvt(unsigned long = 0) noexcept {}

  result out(__mbstate_t& st, const wchar_t* from, const wchar_t* fromEnd, const wchar_t*& fromNext, char* to,
             char* toEnd, char*& toNext) const {
    return do_out(st, from, fromEnd, fromNext, to, toEnd, toNext);
  }
  result in(__mbstate_t& st, const char* from, const char* fromEnd, const char*& fromNext, wchar_t* to, wchar_t* toEnd,
            wchar_t*& toNext) const {
    return do_in(st, from, fromEnd, fromNext, to, toEnd, toNext);
  }
  result unshift(__mbstate_t& st, char* to, char* toEnd, char*& toNext) const {
    return do_unshift(st, to, toEnd, toNext);
  }
  int encoding() const noexcept { return do_encoding(); }
  bool always_noconv() const noexcept { return do_always_noconv(); }
  int length(__mbstate_t& st, const char* from, const char* end, unsigned long max) const {
    return do_length(st, from, end, max);
  }
  int max_length() const noexcept { return do_max_length(); }

 protected:
  virtual result do_out(__mbstate_t&, const wchar_t* from, const wchar_t* fromEnd, const wchar_t*& fromNext, char* to,
                        char* toEnd, char*& toNext) const;
  virtual result do_in(__mbstate_t&, const char* from, const char* fromEnd, const char*& fromNext, wchar_t* to,
                       wchar_t* toEnd, wchar_t*& toNext) const;
  virtual result do_unshift(__mbstate_t&, char* to, char*, char*& toNext) const;
  virtual int do_encoding() const noexcept;
  virtual bool do_always_noconv() const noexcept;
  virtual int do_length(__mbstate_t&, const char* from, const char* end, unsigned long max) const;
  virtual int do_max_length() const noexcept;
};

}  // namespace mion
