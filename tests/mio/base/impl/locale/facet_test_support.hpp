// Helpers of the money and time facet tests: stream buffers over a fixed text
// for either character type, and locales that carry a test punctuation facet.
#pragma once

#include <cstdlib>
#include <string>

#include "../stream_test_support.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/locale/monetary.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace facettest {

// The stream tests' malloc allocator: one function, whichever namespace names it.
using streamtest::heap;

// Stream states the facets leave.
constexpr mion::impl::IosIostate kGood = 0;
constexpr mion::impl::IosIostate kEof = 2;
constexpr mion::impl::IosIostate kFail = 4;

template <class C>
std::basic_string<C> widen(const char* s) {
  std::basic_string<C> out;
  for (; *s != '\0'; ++s) out.push_back(static_cast<C>(static_cast<unsigned char>(*s)));
  return out;
}

template <class C>
std::string narrow(const std::basic_string<C>& s) {
  std::string out;
  for (C c : s) out.push_back(static_cast<char>(c));
  return out;
}

// Reads a fixed text; rest() is what was not consumed.
template <class C>
class InBuf : public mion::basic_streambuf<C, mion::char_traits<C>> {
 public:
  explicit InBuf(const char* text) : text_(widen<C>(text)) {
    this->setg(text_.data(), text_.data(), text_.data() + text_.size());
  }
  std::string rest() const { return narrow(std::basic_string<C>(this->gptr(), this->egptr())); }
  mion::istreambuf_iterator<C, mion::char_traits<C>> begin() {
    return mion::istreambuf_iterator<C, mion::char_traits<C>>(this);
  }
  static mion::istreambuf_iterator<C, mion::char_traits<C>> end() { return {}; }

 private:
  std::basic_string<C> text_;
};

// Collects what is written; with a room it refuses everything beyond it.
template <class C>
class OutBuf : public mion::basic_streambuf<C, mion::char_traits<C>> {
 public:
  using Traits = mion::char_traits<C>;
  using int_type = typename Traits::int_type;
  explicit OutBuf(long room = -1) : room_(room) {}
  std::string text() const { return narrow(text_); }
  std::basic_string<C> wide() const { return text_; }
  mion::ostreambuf_iterator<C, Traits> it() { return mion::ostreambuf_iterator<C, Traits>(this); }

 protected:
  int_type overflow(int_type c) override {
    if (c == Traits::eof()) return Traits::not_eof(c);
    if (room_ >= 0 && static_cast<long>(text_.size()) >= room_) return Traits::eof();
    text_.push_back(Traits::to_char_type(c));
    return c;
  }

 private:
  long room_;
  std::basic_string<C> text_;
};

// Keeps test facets and locales reachable until the process ends, as the
// library keeps its own.
inline const void* kept[4096];
inline int keptCount = 0;
inline void keep(const void* p) {
  if (keptCount == 4096) std::abort();  // raise the bound rather than leak
  kept[keptCount++] = p;
}

// A monetary punctuation facet with chosen answers (texts given narrow).
struct Punct {
  char decimalPoint = '.';
  char thousandsSep = ',';
  const char* grouping = "\3";
  const char* symbol = "$";
  const char* positiveSign = "";
  const char* negativeSign = "-";
  int fracDigits = 2;
  mion::money_base::pattern posFormat{
      {mion::money_base::symbol, mion::money_base::sign, mion::money_base::none, mion::money_base::value}};
  mion::money_base::pattern negFormat{
      {mion::money_base::symbol, mion::money_base::sign, mion::money_base::none, mion::money_base::value}};
};

template <class C, bool Intl>
class TestPunct : public mion::moneypunct<C, Intl> {
 public:
  using string_type = typename mion::moneypunct<C, Intl>::string_type;
  explicit TestPunct(const Punct& p) : p_(p) {
    this->posFormat = p.posFormat;
    this->negFormat = p.negFormat;
  }

 protected:
  C do_decimal_point() const override { return static_cast<C>(p_.decimalPoint); }
  C do_thousands_sep() const override { return static_cast<C>(p_.thousandsSep); }
  void do_grouping(mion::string& out) const override { out.assign(p_.grouping); }
  void do_curr_symbol(string_type& out) const override { assignWide(out, p_.symbol); }
  void do_positive_sign(string_type& out) const override { assignWide(out, p_.positiveSign); }
  void do_negative_sign(string_type& out) const override { assignWide(out, p_.negativeSign); }
  int do_frac_digits() const override { return p_.fracDigits; }

 private:
  static void assignWide(string_type& out, const char* s) {
    std::basic_string<C> w = widen<C>(s);
    out.assign(w.data(), w.size());
  }
  Punct p_;
};

// The classic locale with `p` as the local punctuation of both character types and
// `intl` (default: the same) as the international one.
inline mion::locale punctLocale(const Punct& p, const Punct* intl = nullptr) {
  const Punct& i = intl != nullptr ? *intl : p;
  mion::locale loc(mion::locale::copyNameLessLocale_(mion::locale::classic().impl_()));
  keep(loc.impl_());
  mion::locale::facet* made[4] = {new TestPunct<char, false>(p), new TestPunct<char, true>(i),
                                  new TestPunct<wchar_t, false>(p), new TestPunct<wchar_t, true>(i)};
  for (auto* f : made) keep(f);
  loc.insertFaset_(made[0], mion::moneypunct<char, false>::id);
  loc.insertFaset_(made[1], mion::moneypunct<char, true>::id);
  loc.insertFaset_(made[2], mion::moneypunct<wchar_t, false>::id);
  loc.insertFaset_(made[3], mion::moneypunct<wchar_t, true>::id);
  return loc;
}

}  // namespace facettest
