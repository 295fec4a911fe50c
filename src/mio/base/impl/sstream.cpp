/*
 * Implements the string buffer over one string whose whole capacity serves as the put area, so the
 * written text is measured by the stream pointers and not by the string's size. When the area is
 * full, overflow() moves the text into a larger string. Text just written becomes readable once
 * raiseGet_() has lifted egptr() to pptr(), which the reading methods do first. str() trims the
 * string to the written length, hands it out and starts over through reset_(). After setbuf() the
 * same pointers run over the caller's array instead.
 */
#include "mio/base/impl/sstream.hpp"

#include <utility>

namespace mion {

// The put area always spans the whole text; the text's length is its capacity,
// and the string keeps room for a terminating zero behind it.
template <class C, class Traits>
void basic_stringbuf<C, Traits>::reset_() {
  m_callerArray = false;
  m_text.clear();
  m_text.raw_resize(m_text.capacity(), false);
  C* b = &m_text[0];
  // The get area starts empty; it grows later, as raiseGet_() or overflow() takes in written text.
  this->setg(b, b, b);
  if ((m_mode & ios_base::out) != 0)
    this->setp(b, b + m_text.size());
  else
    this->setp(nullptr, nullptr);
}

template <class C, class Traits>
typename basic_stringbuf<C, Traits>::int_type basic_stringbuf<C, Traits>::overflow(int_type c) {
  if ((m_mode & ios_base::out) == 0) return Traits::eof();
  // With eof there is no character to store; 0 reports success because it differs from eof.
  if (c == Traits::eof()) return 0;
  if (this->pptr() < this->epptr()) {
    *this->pptr() = Traits::to_char_type(c);
    this->pbump_(1);
    return c;
  }
  // The caller's array has a fixed size and cannot be swapped for a larger string.
  if (m_callerArray) return Traits::eof();
  // Positions are kept as offsets, because the pointers die with the old storage.
  long oldCap = this->epptr() - this->pbase();
  long putOff = this->pptr() - this->pbase();
  long getOff = this->gptr() - this->eback();
  // Doubles the area with a floor of 512: 0 and 256 both give 512, 257 gives 514, 512 gives 1024.
  long newCap = 2 * oldCap < 514 ? 512 : 2 * oldCap;
  string_type fresh(m_text.get_allocator());
  fresh.raw_resize(static_cast<typename string_type::size_type>(newCap), false);
  C* b = &fresh[0];
  if (oldCap > 0) Traits::copy(b, this->pbase(), static_cast<std::size_t>(oldCap));
  b[putOff] = Traits::to_char_type(c);
  m_text = std::move(fresh);
  // The address is taken again from m_text, since the move need not keep the one fresh had.
  b = &m_text[0];
  this->setp(b, b + m_text.size());
  this->pbump_(putOff + 1);
  if ((m_mode & ios_base::in) != 0)
    this->setg(b, b + getOff, b + putOff + 1);
  else
    this->setg(b + putOff + 1, b + putOff + 1, b + putOff + 1);
  return c;
}

template <class C, class Traits>
typename basic_stringbuf<C, Traits>::int_type basic_stringbuf<C, Traits>::underflow() {
  if ((m_mode & ios_base::in) == 0) return Traits::eof();
  raiseGet_();
  if (this->gptr() < this->egptr()) return Traits::to_int_type(*this->gptr());
  return Traits::eof();
}

template <class C, class Traits>
typename basic_stringbuf<C, Traits>::int_type basic_stringbuf<C, Traits>::pbackfail(int_type c) {
  if (this->gptr() == this->eback()) return Traits::eof();
  if (c == Traits::eof()) {
    this->gbump_(-1);
    return 0;
  }
  // Putting back the character already there stores nothing, so it works on an input-only buffer
  // too; a different one changes the text and needs out mode.
  if (this->gptr()[-1] == Traits::to_char_type(c)) {
    this->gbump_(-1);
    return c;
  }
  if ((m_mode & ios_base::out) == 0) return Traits::eof();
  this->gbump_(-1);
  *this->gptr() = Traits::to_char_type(c);
  return c;
}

template <class C, class Traits>
streamsize basic_stringbuf<C, Traits>::showmanyc() {
  if ((m_mode & ios_base::in) == 0) return -1;
  raiseGet_();
  return this->egptr() - this->gptr();
}

template <class C, class Traits>
typename basic_stringbuf<C, Traits>::pos_type basic_stringbuf<C, Traits>::seekoff(off_type off, impl::IosSeekdir dir,
                                                                                  impl::IosOpenmode which) {
  bool in = (which & ios_base::in) != 0 && (m_mode & ios_base::in) != 0;
  bool out = (which & ios_base::out) != 0 && (m_mode & ios_base::out) != 0;
  // The read and write positions can differ, so one relative move cannot serve both; the caller
  // must name a single side.
  if (in && out && dir == ios_base::cur) return pos_type(-1);
  if (!in && !out) return pos_type(-1);
  if (this->pptr() != nullptr) {
    if ((m_mode & ios_base::in) != 0) {
      raiseGet_();
    } else {
      this->setg(this->pbase(), this->pptr(), this->pptr());
    }
  }
  C* start = this->pbase() != nullptr ? this->pbase() : this->eback();
  if (start == nullptr) return off == 0 ? pos_type(0) : pos_type(-1);
  long endOff = this->egptr() - start;
  // The text ends at the farther of egptr() and pptr(), so moving the write position back does not
  // shorten it.
  if (this->pptr() != nullptr && this->pptr() - start > endOff) endOff = this->pptr() - start;
  long base;
  if (dir == ios_base::beg)
    base = 0;
  else if (dir == ios_base::end)
    base = endOff;
  else if (dir == ios_base::cur)
    base = in ? this->gptr() - start : this->pptr() - start;
  else
    return pos_type(-1);
  long target = base + off;
  // The end itself is a valid target: with 10 characters, offset 10 from the start succeeds and 11
  // fails, while -3 from the end gives 7.
  if (target < 0 || target > endOff) return pos_type(-1);
  if (in) this->setg(start, start + target, this->egptr() < start + target ? start + target : this->egptr());
  if (out) {
    C* e = this->epptr();
    // setp() returns pptr() to the start of the area, so the bump that follows covers the full
    // target offset.
    this->setp(this->pbase(), e);
    this->pbump_(start + target - this->pbase());
  }
  return pos_type(target);
}

// The array stays the caller's and must outlive its use here, which lasts until str() resets the
// buffer. A null array or negative length leaves the buffer as it was.
template <class C, class Traits>
basic_streambuf<C, Traits>* basic_stringbuf<C, Traits>::setbuf(C* s, streamsize n) {
  if (s == nullptr || n < 0) return this;
  m_text.clear();
  m_callerArray = true;
  if ((m_mode & ios_base::in) != 0)
    this->setg(s, s, s + n);
  else
    this->setg(s + n, s + n, s + n);
  if ((m_mode & ios_base::out) != 0)
    this->setp(s, s + n);
  else
    this->setp(nullptr, nullptr);
  return this;
}

template <class C, class Traits>
typename basic_stringbuf<C, Traits>::string_type basic_stringbuf<C, Traits>::str(allocator& a) {
  C* start = this->pbase() != nullptr ? this->pbase() : this->eback();
  C* last = this->pptr() > this->egptr() ? this->pptr() : this->egptr();
  long n = start != nullptr ? last - start : 0;
  if (n < 0) n = 0;
  string_type result(a);
  if (m_callerArray) {
    result.assign(start, static_cast<typename string_type::size_type>(n));
  } else {
    m_text.raw_resize(static_cast<typename string_type::size_type>(n), false);
    // Storage can change hands only within one allocator; otherwise the trimmed text is copied
    // into the result's own.
    if (&a == &m_text.get_allocator()) {
      result = std::move(m_text);
    } else {
      result.assign(m_text.data(), m_text.size());
    }
  }
  reset_();
  return result;
}

// The member bodies are visible only here, so another character type needs its own instantiation
// line.
template class basic_stringbuf<char, char_traits<char>>;
template class basic_stringbuf<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
