// The stream buffer base with the standard buffer protocol, and the
// iterators through which the number facets read and write a buffer.
#pragma once

#include <cstring>

#include "mio/base/impl/char_traits.hpp"
#include "mio/base/impl/ios_types.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/refcounted.hpp"

namespace mion {

// Get area and put area are plain pointer triples: characters from m_gnext up to m_gend are still
// to be read, places from m_pnext up to m_pend are still free. All six start null, so both areas
// look empty and the first read or write goes straight to a virtual function. A derived class
// supplies its areas through setg and setp.
template <class C, class Traits = char_traits<C>>
class basic_streambuf : public non_copyable {
 public:
  using char_type = C;
  using traits_type = Traits;
  using int_type = typename Traits::int_type;
  using pos_type = streampos;
  using off_type = streamoff;

  virtual ~basic_streambuf() = default;

  // The hook runs before m_locale is replaced, so an override of imbue that calls getloc() still
  // sees the old locale.
  locale pubimbue(const locale& loc) {
    imbue(loc);
    locale previous = m_locale;
    m_locale = loc;
    return previous;
  }
  locale getloc() const noexcept { return m_locale; }
  basic_streambuf* pubsetbuf(C* s, streamsize n) { return setbuf(s, n); }
  pos_type pubseekoff(off_type off, impl::IosSeekdir dir, impl::IosOpenmode which = 0x18) {
    return seekoff(off, dir, which);
  }
  pos_type pubseekpos(pos_type pos, impl::IosOpenmode which = 0x18) { return seekpos(pos, which); }
  int pubsync() { return sync(); }

  // showmanyc is asked only when the get area is used up; otherwise the answer counts the buffered
  // characters alone.
  streamsize in_avail() {
    if (m_gnext < m_gend) return m_gend - m_gnext;
    return showmanyc();
  }
  // Consumes one character, then peeks at the next without consuming it. An end met in the first
  // step is returned at once, so underflow is not tried again.
  int_type snextc() {
    if (sbumpc() == Traits::eof()) return Traits::eof();
    return sgetc();
  }
  // On an empty get area uflow must consume the character itself, as nothing is advanced here
  // afterwards.
  int_type sbumpc() {
    if (m_gnext < m_gend) return Traits::to_int_type(*m_gnext++);
    return uflow();
  }
  // Unlike uflow, underflow must leave m_gnext on the character it returns, or the next read would
  // skip it.
  int_type sgetc() {
    if (m_gnext < m_gend) return Traits::to_int_type(*m_gnext);
    return underflow();
  }
  streamsize sgetn(C* s, streamsize n) { return xsgetn(s, n); }
  // Steps back only over a character equal to c, so the buffer's contents are not changed. Any
  // other case is left to pbackfail, which refuses unless overridden.
  int_type sputbackc(C c) {
    if (m_gbegin < m_gnext && m_gnext[-1] == c) return Traits::to_int_type(*--m_gnext);
    return pbackfail(Traits::to_int_type(c));
  }
  int_type sungetc() {
    if (m_gbegin < m_gnext) return Traits::to_int_type(*--m_gnext);
    return pbackfail(Traits::eof());
  }
  // With no room left, overflow receives the character and has to deal with it itself; it is not
  // stored again after the call.
  int_type sputc(C c) {
    if (m_pnext < m_pend) {
      *m_pnext++ = c;
      return Traits::to_int_type(c);
    }
    return overflow(Traits::to_int_type(c));
  }
  streamsize sputn(const C* s, streamsize n) { return xsputn(s, n); }
  void stossc() {
    if (m_gnext < m_gend)
      ++m_gnext;
    else
      uflow();
  }

  // Runs the virtual destructor without freeing the memory.
  void destroy_() { this->~basic_streambuf(); }

 protected:
  basic_streambuf() : m_locale() {}
  explicit basic_streambuf(const locale& loc) : m_locale(loc) {}

  C* eback() const noexcept { return m_gbegin; }
  C* gptr() const noexcept { return m_gnext; }
  C* egptr() const noexcept { return m_gend; }
  // Moves without any bounds check, like the other bump functions; the variants with a trailing
  // underscore take a long, for distances beyond the range of int.
  void gbump(int n) noexcept { m_gnext += n; }
  void setg(C* b, C* n, C* e) noexcept {
    m_gbegin = b;
    m_gnext = n;
    m_gend = e;
  }
  C* pbase() const noexcept { return m_pbegin; }
  C* pptr() const noexcept { return m_pnext; }
  C* epptr() const noexcept { return m_pend; }
  void pbump(int n) noexcept { m_pnext += n; }
  void pbump_(long n) noexcept { m_pnext += n; }
  void gbump_(long n) noexcept { m_gnext += n; }
  // Also puts m_pnext back to the start, so characters still waiting in the old area are forgotten
  // unless they were written out before.
  void setp(C* b, C* e) noexcept {
    m_pbegin = b;
    m_pnext = b;
    m_pend = e;
  }
  void setp_(C* b, C* e) noexcept { setp(b, e); }
  void setg_(C* b, C* n, C* e) noexcept { setg(b, n, e); }

  virtual void imbue(const locale&) {}
  virtual basic_streambuf* setbuf(C*, streamsize) { return this; }
  virtual pos_type seekoff(off_type, impl::IosSeekdir, impl::IosOpenmode) { return pos_type(-1); }
  virtual pos_type seekpos(pos_type, impl::IosOpenmode) { return pos_type(-1); }
  virtual int sync() { return 0; }
  virtual streamsize showmanyc() { return 0; }
  // Copies what the get area holds, then takes one character through uflow, whose refill lets the
  // next round copy in bulk again. With n = 10, 4 characters buffered and a refill of 8, it copies
  // 4, takes 1, copies 5 and leaves 2. The result is below n only when the end came first.
  virtual streamsize xsgetn(C* s, streamsize n) {
    streamsize done = 0;
    while (done < n) {
      if (m_gnext < m_gend) {
        streamsize chunk = m_gend - m_gnext;
        if (chunk > n - done) chunk = n - done;
        if (chunk > 0 && s != nullptr) Traits::copy(s + done, m_gnext, static_cast<std::size_t>(chunk));
        m_gnext += chunk;
        done += chunk;
      } else {
        int_type c = uflow();
        if (c == Traits::eof()) break;
        s[done++] = Traits::to_char_type(c);
      }
    }
    return done;
  }
  virtual int_type underflow() { return Traits::eof(); }
  // Relies on underflow having set up a get area, since it steps m_gnext over the returned
  // character. A derived class without a get area has to override this function too.
  virtual int_type uflow() {
    int_type c = underflow();
    if (c != Traits::eof()) ++m_gnext;
    return c;
  }
  virtual int_type pbackfail(int_type) { return Traits::eof(); }
  // The mirror of xsgetn: fills the free places, then hands one character to overflow, which may
  // make room for the next bulk copy. The result counts the characters accepted, including those
  // that only reached the put area.
  virtual streamsize xsputn(const C* s, streamsize n) {
    streamsize done = 0;
    while (done < n) {
      if (m_pnext < m_pend) {
        streamsize chunk = m_pend - m_pnext;
        if (chunk > n - done) chunk = n - done;
        if (chunk > 0 && s != nullptr) Traits::copy(m_pnext, s + done, static_cast<std::size_t>(chunk));
        m_pnext += chunk;
        done += chunk;
      } else {
        // The character goes in as the argument and counts as done once overflow accepts it, so it
        // must not be copied again in the next round.
        if (overflow(Traits::to_int_type(s[done])) == Traits::eof()) break;
        ++done;
      }
    }
    return done;
  }
  virtual int_type overflow(int_type = Traits::eof()) { return Traits::eof(); }

 private:
  C* m_gbegin = nullptr;
  C* m_gnext = nullptr;
  C* m_gend = nullptr;
  C* m_pbegin = nullptr;
  C* m_pnext = nullptr;
  C* m_pend = nullptr;
  locale m_locale;
};

// Reads a buffer: one cached character, null buffer at the end.
template <class C, class Traits = char_traits<C>>
class istreambuf_iterator {
 public:
  using int_type = typename Traits::int_type;
  using buffer_type = basic_streambuf<C, Traits>;

  // This is the end iterator: its null buffer is what at_end_ looks for.
  istreambuf_iterator() noexcept : m_buf(nullptr), m_cached(Traits::eof()) {}
  explicit istreambuf_iterator(buffer_type* b) noexcept : m_buf(b), m_cached(Traits::eof()) {}

  C operator*() const {
    fetch_();
    return Traits::to_char_type(m_cached);
  }
  // Fetching first turns m_buf null at the end, so no character is consumed there. Clearing the
  // cache makes the next access look at the buffer again.
  istreambuf_iterator& operator++() {
    fetch_();
    if (m_buf != nullptr) m_buf->sbumpc();
    m_cached = Traits::eof();
    return *this;
  }
  // Compares only whether both are at the end: two iterators in the middle of different buffers
  // count as equal. It serves to test against an end iterator, not to compare positions.
  bool equal(const istreambuf_iterator& o) const { return at_end_() == o.at_end_(); }
  bool operator==(const istreambuf_iterator& o) const { return equal(o); }
  bool operator!=(const istreambuf_iterator& o) const { return !equal(o); }
  buffer_type* buffer() const noexcept { return m_buf; }

 private:
  // Peeks with sgetc, so the character stays in the buffer until operator++. The fields are
  // mutable because reading and comparing are const yet may discover the end.
  void fetch_() const {
    if (m_cached != Traits::eof() || m_buf == nullptr) return;
    m_cached = m_buf->sgetc();
    if (m_cached == Traits::eof()) m_buf = nullptr;
  }
  bool at_end_() const {
    fetch_();
    return m_buf == nullptr;
  }

  mutable buffer_type* m_buf;
  mutable int_type m_cached;
};

// Writes a buffer; remembers a refused character.
template <class C, class Traits = char_traits<C>>
class ostreambuf_iterator {
 public:
  using buffer_type = basic_streambuf<C, Traits>;

  explicit ostreambuf_iterator(buffer_type* b) noexcept : m_buf(b), m_failed(b == nullptr) {}

  // After one refusal, or with a null buffer from the start, later characters are dropped without
  // touching the buffer; failed() tells the caller afterwards.
  ostreambuf_iterator& operator=(C c) {
    if (!m_failed && m_buf->sputc(c) == Traits::eof()) m_failed = true;
    return *this;
  }
  // Dereference and increment do nothing, as the assignment alone writes and the buffer keeps the
  // position.
  ostreambuf_iterator& operator*() noexcept { return *this; }
  ostreambuf_iterator& operator++() noexcept { return *this; }
  ostreambuf_iterator& operator++(int) noexcept { return *this; }
  bool failed() const noexcept { return m_failed; }

 private:
  buffer_type* m_buf;
  bool m_failed;
};

using streambuf = basic_streambuf<char, char_traits<char>>;
using wstreambuf = basic_streambuf<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
