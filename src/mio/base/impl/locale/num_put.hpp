// Number output facet: bool, integers, pointers and floating values into
// characters under the stream's flags, width, fill and the locale's punctuation.
#pragma once

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ios_types.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

class ios_base;

template <class C, class It>
class num_put_base : public locale::facet {};

template <class C, class It = ostreambuf_iterator<C, char_traits<C>>>
class num_put : public num_put_base<C, It> {
 public:
  using char_type = C;
  using iter_type = It;
  static locale::id id;

  explicit num_put(allocator& a, unsigned long = 0) noexcept : m_alloc(a) {}
  ~num_put() override = default;

  It put(It it, ios_base& s, C fill, bool v) const { return do_put(it, s, fill, v); }
  It put(It it, ios_base& s, C fill, long v) const { return do_put(it, s, fill, v); }
  It put(It it, ios_base& s, C fill, unsigned long v) const { return do_put(it, s, fill, v); }
  It put(It it, ios_base& s, C fill, long long v) const { return do_put(it, s, fill, v); }
  It put(It it, ios_base& s, C fill, unsigned long long v) const { return do_put(it, s, fill, v); }
  It put(It it, ios_base& s, C fill, const void* v) const { return do_put(it, s, fill, v); }
  It put(It it, ios_base& s, C fill, double v) const { return do_put(it, s, fill, v); }
  It put(It it, ios_base& s, C fill, long double v) const { return do_put(it, s, fill, v); }

  allocator& get_allocator() const noexcept { return m_alloc; }

  // The stream inserters call these directly.
  virtual It do_put(It it, ios_base& s, C fill, bool v) const;
  virtual It do_put(It it, ios_base& s, C fill, long v) const;
  virtual It do_put(It it, ios_base& s, C fill, unsigned long v) const;
  virtual It do_put(It it, ios_base& s, C fill, long long v) const;
  virtual It do_put(It it, ios_base& s, C fill, unsigned long long v) const;
  virtual It do_put(It it, ios_base& s, C fill, const void* v) const;
  virtual It do_put(It it, ios_base& s, C fill, double v) const;
  virtual It do_put(It it, ios_base& s, C fill, long double v) const;

 private:
  allocator& m_alloc;
};

using num_put_char = num_put<char, ostreambuf_iterator<char, char_traits<char>>>;

using num_put_wchar = num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

template <>
locale::id num_put_char::id;
template <>
locale::id num_put_wchar::id;
extern template class num_put<char, ostreambuf_iterator<char, char_traits<char>>>;
extern template class num_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

namespace impl {

const char* hexCharTableLO() noexcept;
const char* hexCharTableHI() noexcept;

// Integer digits written backward from end; the text is [result, end).
char* writeIntegerBackward(char* end, IosFmtflags flags, long v) noexcept;
char* writeIntegerBackward(char* end, IosFmtflags flags, unsigned long v) noexcept;
char* writeIntegerBackward(char* end, IosFmtflags flags, long long v) noexcept;
char* writeIntegerBackward(char* end, IosFmtflags flags, unsigned long long v) noexcept;

// Floating text by the flags and precision; answers the index of the first '.', 'e' or 'E'
// (the length when none). Never cut: a text longer than the staging buffer is formatted again
// into a buffer of its own size.
unsigned long writeFloat(string& out, IosFmtflags flags, int precision, double v);
unsigned long writeFloat(string& out, IosFmtflags flags, int precision, long double v);

// Inserts separators by the grouping; the buffer forms answer the new length and need
// room for the separators and one more element.
long insertGrouping(char* first, char* last, const string& grouping, char sep, char plus, char minus,
                    int prefix) noexcept;
long insertGrouping(wchar_t* first, wchar_t* last, const string& grouping, wchar_t sep, wchar_t plus, wchar_t minus,
                    int prefix) noexcept;
void insertGrouping(string& s, unsigned long pos, const string& grouping, char sep, char plus, char minus, int prefix);
void insertGrouping(wstring& s, unsigned long pos, const string& grouping, wchar_t sep, wchar_t plus, wchar_t minus,
                    int prefix);

// Appends the integer part of v as "%Lf" rounds it.
void getMoneyDigitsAux(allocator& a, string& out, ios_base& s, long double v);

}  // namespace impl
}  // namespace mion
