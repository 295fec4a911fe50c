// String streams: the text lives in an allocator-bound string. Unlike the
// standard library's, str() takes the text out and leaves the buffer empty.
#pragma once

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

// Text buffer whose mode, fixed at construction, decides which areas exist: without out there is
// no put area, and without in the get area stays empty.
template <class C, class Traits = char_traits<C>>
class basic_stringbuf : public basic_streambuf<C, Traits> {
 public:
  using string_type = basic_string<C, Traits>;
  using int_type = typename Traits::int_type;
  using pos_type = streampos;
  using off_type = streamoff;

  // reset_() reads m_text and m_mode, so it runs in the body, after both are initialised.
  basic_stringbuf(allocator& a, impl::IosOpenmode mode) : m_text(a), m_mode(mode) { reset_(); }
  ~basic_stringbuf() override = default;

  // Takes the text out (without copying when a is the buffer's own allocator); the buffer is empty after.
  string_type str(allocator& a);
  string_type str() { return str(m_text.get_allocator()); }
  // Size of the put area, not the length of the text; 0 when the buffer has no put area.
  long capacity_() const noexcept { return this->epptr() - this->pbase(); }

 protected:
  int_type overflow(int_type c) override;
  int_type underflow() override;
  int_type pbackfail(int_type c) override;
  streamsize showmanyc() override;
  pos_type seekoff(off_type off, impl::IosSeekdir dir, impl::IosOpenmode which) override;
  // Shares the range check of seekoff(), so a position past the written text fails with -1.
  pos_type seekpos(pos_type pos, impl::IosOpenmode which) override {
    return seekoff(static_cast<streamoff>(pos), 0, which);
  }
  basic_streambuf<C, Traits>* setbuf(C* s, streamsize n) override;

 private:
  void reset_();
  // Plain writes move only pptr(). Lifting egptr() to it exposes the new text: after 5 characters
  // written into an empty buffer, 5 become readable. It never lowers egptr(), so text behind a
  // write position moved back stays readable.
  void raiseGet_() {
    if (this->pptr() > this->egptr()) this->setg(this->eback(), this->gptr(), this->pptr());
  }

  // Its size is the whole capacity while writing goes on; only str() cuts it to the real text.
  string_type m_text;
  impl::IosOpenmode m_mode;
  // True while the areas run over the array given to setbuf(): overflow() then refuses to grow and
  // str() copies.
  bool m_callerArray = false;
};

// Reads and writes one buffer through two separate positions, so text put in can be read back from
// the same stream.
template <class C, class Traits = char_traits<C>>
class basic_stringstream : public basic_iostream<C, Traits> {
 public:
  using ios_type = basic_ios<C, Traits>;
  explicit basic_stringstream(allocator& a)
      : ios_type(), basic_iostream<C, Traits>(), m_buf(a, ios_base::in | ios_base::out) {
    // The base classes are constructed before m_buf, so the buffer is attached here, once it
    // exists.
    this->init(&m_buf, 0);
  }
  ~basic_stringstream() override = default;
  basic_stringbuf<C, Traits>* rdbuf() noexcept { return &m_buf; }
  basic_string<C, Traits> str(allocator& a) { return m_buf.str(a); }
  basic_string<C, Traits> str() { return m_buf.str(); }

 private:
  basic_stringbuf<C, Traits> m_buf;
};

// Write-only counterpart: its buffer is opened with out alone, so reading from it yields eof.
template <class C, class Traits = char_traits<C>>
class basic_ostringstream : public basic_ostream<C, Traits> {
 public:
  using ios_type = basic_ios<C, Traits>;
  explicit basic_ostringstream(allocator& a) : ios_type(), basic_ostream<C, Traits>(), m_buf(a, ios_base::out) {
    this->init(&m_buf, 0);
  }
  ~basic_ostringstream() override = default;
  basic_stringbuf<C, Traits>* rdbuf() noexcept { return &m_buf; }
  basic_string<C, Traits> str(allocator& a) { return m_buf.str(a); }
  basic_string<C, Traits> str() { return m_buf.str(); }

 private:
  basic_stringbuf<C, Traits> m_buf;
};

using stringbuf = basic_stringbuf<char, char_traits<char>>;
using stringstream = basic_stringstream<char, char_traits<char>>;
using ostringstream = basic_ostringstream<char, char_traits<char>>;
using wstringbuf = basic_stringbuf<wchar_t, char_traits<wchar_t>>;
using wstringstream = basic_stringstream<wchar_t, char_traits<wchar_t>>;
using wostringstream = basic_ostringstream<wchar_t, char_traits<wchar_t>>;

// Matches the instantiations in sstream.cpp, so including code links to those instead of producing
// its own.
extern template class basic_stringbuf<char, char_traits<char>>;
extern template class basic_stringbuf<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
