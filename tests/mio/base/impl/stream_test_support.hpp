// Helpers of the stream tests: a string stream on the malloc allocator and
// stream buffers that refuse or count.
#pragma once

#include <string>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/locale/numpunct.hpp"
#include "mio/base/impl/sstream.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace streamtest {

inline mion::allocator& heap() { return mion::impl::getMallocAllocator(); }

// Takes the stream's text out.
template <class S>
std::string text(S& s) {
  auto t = s.str();
  return std::string(t.data(), t.size());
}

// Put area of `room` characters; refuses everything beyond; counts syncs.
class LimitedBuf : public mion::streambuf {
 public:
  explicit LimitedBuf(long room) : room_(room) { setp(data_, data_ + (room < 64 ? room : 64)); }
  std::string written() const { return std::string(pbase(), pptr()); }
  int syncs = 0;

 protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
  int sync() override {
    ++syncs;
    return 0;
  }

 private:
  long room_;
  char data_[64];
};

// Takes the text of a wide stream out.
template <class S>
std::wstring wtext(S& s) {
  auto t = s.str();
  return std::wstring(t.data(), t.size());
}

// Wide punctuation with non-ASCII marks: groups of three, separator U+00A0,
// decimal point U+066B, and bool words that are not the classic ones.
class WidePunct : public mion::numpunct<wchar_t> {
 protected:
  wchar_t do_decimal_point() const override { return L'\u066b'; }
  wchar_t do_thousands_sep() const override { return L'\u00a0'; }
  void do_grouping(mion::string& out) const override { out.assign("\3"); }
  void do_truename(string_type& out) const override { out.assign(L"ja"); }
  void do_falsename(string_type& out) const override { out.assign(L"nein"); }
};

// A copy of the classic locale whose wide punctuation is WidePunct; made once,
// as locale implementations live until the process ends.
inline mion::locale widePunctLocale() {
  static WidePunct punct;
  static const mion::locale loc = [] {
    mion::locale l(mion::locale::classic(), mion::locale::classic(), mion::locale::numeric);
    mion::locale::id slot{mion::numpunct<wchar_t>::id.m_index};
    l.insertFaset_(&punct, slot);
    return l;
  }();
  return loc;
}

}  // namespace streamtest
