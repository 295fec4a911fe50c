/*
 * Moves wide characters between memory and a file through a wide buffer, m_buf, shared by the get
 * and put areas, and a byte buffer, m_ext. Reading fills m_ext from m_base and converts into
 * m_buf; writing converts m_buf into m_ext and hands those bytes to m_base. Because the buffers
 * are shared, input and output mode exclude each other, and changing direction takes a seek that
 * flushes output or drops the read-ahead. m_state carries the conversion state from one block to
 * the next.
 */
#include "mio/base/impl/wfstream.hpp"

#include <cstring>

namespace mion {

namespace {
constexpr impl::IosOpenmode kApp = 0x01, kIn = 0x08, kOut = 0x10;
using Traits = char_traits<wchar_t>;
}  // namespace

using wfilebuf_t = basic_filebuf<wchar_t, char_traits<wchar_t>>;

wfilebuf_t::basic_filebuf(allocator& alloc) noexcept : m_alloc(&alloc) { take_codecvt_(getloc()); }

wfilebuf_t::~basic_filebuf() {
  // Must come first: close() flushes pending output through the buffers freed next.
  close();
  free_buffers_();
}

void wfilebuf_t::take_codecvt_(const locale& loc) noexcept {
  m_cvt = static_cast<const codecvt_type*>(loc.getFacet_(codecvt_type::id));
  if (m_cvt != nullptr) {
    const int encoding = m_cvt->encoding();
    // A positive encoding() is the fixed number of bytes per character. Otherwise 1 stands in for
    // buffer sizing, and m_constantWidth keeps it out of offset arithmetic.
    m_width = encoding > 0 ? encoding : 1;
    m_constantWidth = encoding > 0;
    m_maxLength = m_cvt->max_length() > 0 ? m_cvt->max_length() : 1;
  } else {
    m_width = 1;
    m_maxLength = 1;
    m_constantWidth = false;
  }
}

void wfilebuf_t::imbue(const locale& loc) {
  // Ignored once reading or writing has begun, since the bytes in m_ext and m_state belong to the
  // current facet.
  if (!m_inInput && !m_inOutput && !m_inError) take_codecvt_(loc);
}

bool wfilebuf_t::allocate_buffers_() noexcept {
  if (m_buf != nullptr) return true;
  const long page = static_cast<long>(impl::Filebuf_base::page_size());
  // Counts characters, not bytes: 4096 rounded up to whole pages, so 16384 with 16 KiB pages.
  long n = ((4096 + page - 1) / page) * page;
  if (m_userBuf != nullptr) {
    m_buf = m_userBuf;
    m_bufSize = m_userSize;
    m_bufOwned = false;
  } else {
    m_buf = static_cast<wchar_t*>(m_alloc->allocateNoThrow(static_cast<unsigned long>(n) * sizeof(wchar_t)));
    m_bufSize = n;
    m_bufOwned = true;
  }
  long ext = m_bufSize * m_width;
  // At least one character of the longest encoding has to fit, even with a tiny user buffer.
  if (ext < m_maxLength) ext = m_maxLength;
  m_ext = m_buf != nullptr ? static_cast<char*>(m_alloc->allocateNoThrow(static_cast<unsigned long>(ext))) : nullptr;
  if (m_buf == nullptr || m_ext == nullptr) {
    free_buffers_();
    return false;
  }
  m_extSize = ext;
  m_extNext = m_extEnd = m_ext;
  return true;
}

void wfilebuf_t::free_buffers_() noexcept {
  // A buffer given to setbuf stays the caller's and is not freed here.
  if (m_bufOwned && m_buf != nullptr) m_alloc->deallocate(m_buf);
  if (m_ext != nullptr) m_alloc->deallocate(m_ext);
  m_buf = nullptr;
  m_ext = m_extNext = m_extEnd = nullptr;
  m_bufSize = m_extSize = 0;
  m_bufOwned = false;
}

basic_streambuf<wchar_t, char_traits<wchar_t>>* wfilebuf_t::setbuf(wchar_t* buffer, streamsize n) {
  // Only before the first read or write.
  if (m_inInput || m_inOutput || m_inError || m_buf != nullptr || buffer == nullptr || n <= 0) return this;
  m_userBuf = buffer;
  m_userSize = n;
  return this;
}

void wfilebuf_t::leave_input_() noexcept {
  m_inInput = false;
  m_inputFailed = false;
  m_extNext = m_extEnd = m_ext;
  setg(nullptr, nullptr, nullptr);
}

void wfilebuf_t::enter_error_() noexcept {
  leave_input_();
  m_inOutput = false;
  m_inError = true;
  // With both areas empty, the next access has to go through underflow or overflow, which refuse
  // until close() clears the flag.
  setp(nullptr, nullptr);
}

wfilebuf_t::int_type wfilebuf_t::underflow() {
  if (!m_inInput) {
    if (!m_base.is_open() || (m_base.mode() & kIn) == 0 || m_inOutput || m_inError || m_cvt == nullptr)
      return Traits::eof();
    if (!allocate_buffers_()) return Traits::eof();
    m_inInput = true;
    m_extNext = m_extEnd = m_ext;
  }
  if (gptr() < egptr()) return Traits::to_int_type(*gptr());
  if (m_inputFailed) {
    enter_error_();
    return Traits::eof();
  }
  for (;;) {
    // The unconverted rest (a sequence cut by the last read) moves to the front.
    const long rest = m_extEnd - m_extNext;
    // If the last read ended one byte into a sequence, that byte goes to m_ext[0] and the read
    // continues at m_ext + 1. m_stateBefore then matches the byte at m_ext, which input_position_
    // relies on.
    if (rest > 0 && m_extNext != m_ext) std::memmove(m_ext, m_extNext, static_cast<std::size_t>(rest));
    m_extNext = m_ext;
    m_extEnd = m_ext + rest;
    const long n = m_base.read(m_extEnd, static_cast<std::size_t>(m_extSize - rest));
    const bool atEnd = n <= 0;
    if (n > 0) m_extEnd += n;
    if (m_extEnd == m_ext) {
      setg(m_buf, m_buf, m_buf);
      return Traits::eof();
    }
    m_stateBefore = m_state;
    const char* fromNext = m_ext;
    wchar_t* toNext = m_buf;
    const codecvt_base::result r = m_cvt->in(m_state, m_ext, m_extEnd, fromNext, m_buf, m_buf + m_bufSize, toNext);
    // noconv counts as failure because bytes cannot stand in for wide characters unconverted.
    if (r == codecvt_base::noconv || (r == codecvt_base::error && toNext == m_buf)) {
      enter_error_();
      return Traits::eof();
    }
    // The characters before a bad sequence are served first; the next refill fails.
    if (r == codecvt_base::error) m_inputFailed = true;
    m_extNext = const_cast<char*>(fromNext);
    if (toNext > m_buf) {
      setg(m_buf, m_buf, toNext);
      return Traits::to_int_type(*gptr());
    }
    // Nothing converted: a sequence cut at the end of the file, or one longer than the buffer.
    if (atEnd || m_extEnd - m_ext == m_extSize) {
      enter_error_();
      return Traits::eof();
    }
  }
}

bool wfilebuf_t::write_converted_(const wchar_t* first, const wchar_t* last) {
  // The bytes may outgrow m_ext, so this runs in rounds: 4096 characters of 3 bytes with a
  // 4096-byte m_ext take three rounds of 1365 and a last one of 1.
  while (first < last) {
    const wchar_t* fromNext = first;
    char* toNext = m_ext;
    const codecvt_base::result r = m_cvt->out(m_state, first, last, fromNext, m_ext, m_ext + m_extSize, toNext);
    if (r == codecvt_base::error || r == codecvt_base::noconv) return false;
    if (toNext > m_ext && !m_base.write(m_ext, static_cast<std::size_t>(toNext - m_ext))) return false;
    if (fromNext == first && toNext == m_ext) return false;  // no progress
    first = fromNext;
  }
  return true;
}

bool wfilebuf_t::write_unshift_() {
  if (m_constantWidth || m_cvt == nullptr) return true;
  char* toNext = m_ext;
  const codecvt_base::result r = m_cvt->unshift(m_state, m_ext, m_ext + m_extSize, toNext);
  if (r == codecvt_base::error || r == codecvt_base::partial) return false;
  return toNext == m_ext || m_base.write(m_ext, static_cast<std::size_t>(toNext - m_ext));
}

wfilebuf_t::int_type wfilebuf_t::overflow(int_type c) {
  if (!m_inOutput) {
    if (!m_base.is_open() || (m_base.mode() & (kOut | kApp)) == 0 || m_inInput || m_inError || m_cvt == nullptr)
      return Traits::eof();
    if (!allocate_buffers_()) return Traits::eof();
    if ((m_base.mode() & kApp) != 0) m_state = __mbstate_t();
    m_inOutput = true;
    // One character short: room for the character of an overflow.
    setp(m_buf, m_buf + m_bufSize - 1);
  }
  wchar_t* end = pptr();
  // The slot held back by setp makes this store fit even when the put area is full. With eof
  // nothing is added and the call is a plain flush, as sync, seek_init_ and close use it.
  if (!Traits::eq_int_type(c, Traits::eof())) *end++ = Traits::to_char_type(c);
  if (!write_converted_(pbase(), end)) {
    enter_error_();
    return Traits::eof();
  }
  setp(m_buf, m_buf + m_bufSize - 1);
  return Traits::not_eof(c);
}

int wfilebuf_t::sync() {
  if (m_inOutput) return Traits::eq_int_type(overflow(Traits::eof()), Traits::eof()) ? -1 : 0;
  return 0;
}

streamsize wfilebuf_t::showmanyc() {
  if (!m_base.is_open() || m_inOutput || m_inError) return -1;
  if (!m_constantWidth) return 0;
  const streamoff left = m_base.file_size() - m_base.seek(0, 1);
  return left > 0 ? left / m_width : 0;
}

wfilebuf_t::int_type wfilebuf_t::pbackfail(int_type c) {
  // Each refill restarts the get area at m_buf, so nothing can be put back across a refill.
  if (!m_inInput || eback() == gptr()) return Traits::eof();
  gbump(-1);
  if (Traits::eq_int_type(c, Traits::eof())) return Traits::to_int_type(*gptr());
  // The get area is our own converted copy: a different character may go in place.
  *gptr() = Traits::to_char_type(c);
  return c;
}

bool wfilebuf_t::seek_init_() {
  if (m_inError) return false;
  if (m_inOutput) {
    if (Traits::eq_int_type(overflow(Traits::eof()), Traits::eof())) return false;
    m_inOutput = false;
    setp(nullptr, nullptr);
  }
  return true;
}

// The byte position of gptr: the file position less the bytes read ahead of it.
streamoff wfilebuf_t::input_position_() {
  const streamoff filePosition = m_base.seek(0, 1);
  if (filePosition < 0) return -1;
  const streamoff readAhead = m_extEnd - m_ext;
  if (eback() == nullptr) return filePosition - readAhead;
  __mbstate_t st = m_stateBefore;
  // Measures how many bytes the characters already taken came from, on a copy of the state. With
  // the file at 100, 40 bytes in m_ext and 10 two-byte characters taken, the result is 100 - 40 +
  // 20 = 80.
  const long consumed = m_cvt->length(st, m_ext, m_extNext, static_cast<unsigned long>(gptr() - eback()));
  return filePosition - readAhead + consumed;
}

wfilebuf_t::pos_type wfilebuf_t::seekoff(off_type off, impl::IosSeekdir dir, impl::IosOpenmode) {
  // A nonzero offset counts characters and needs a fixed width to become bytes. seek_init_ is
  // tested last because it flushes.
  if (!m_base.is_open() || m_cvt == nullptr || (off != 0 && !m_constantWidth) || !seek_init_()) return pos_type(-1);
  const streamoff bytes = off * m_width;
  if (dir == 1 && m_inInput) {
    const streamoff logical = input_position_();
    if (logical < 0) return pos_type(-1);
    // A pure position query keeps the get area and input mode.
    if (off == 0) return pos_type(logical);
    leave_input_();
    // Seeks absolutely, because the file itself stands past the read-ahead: from 80, an offset of
    // -3 at width 4 gives 68.
    return pos_type(m_base.seek(logical + bytes, 0));
  }
  const streamoff result = m_base.seek(bytes, dir);
  leave_input_();
  if (result == 0) m_state = __mbstate_t();
  return pos_type(result);
}

wfilebuf_t::pos_type wfilebuf_t::seekpos(pos_type pos, impl::IosOpenmode) {
  if (!m_base.is_open() || !seek_init_()) return pos_type(-1);
  const streamoff result = m_base.seek(static_cast<streamoff>(pos), 0);
  leave_input_();
  if (result >= 0) m_state = pos.state();
  return pos_type(result);
}

wfilebuf_t* wfilebuf_t::close() {
  // Taken before the flags are reset below; later failures only clear it, so the file is closed
  // and the state reset regardless. The buffers stay for a reopen.
  bool ok = m_base.is_open() && !m_inError && !m_inputFailed;
  if (m_inOutput) {
    try {
      if (Traits::eq_int_type(overflow(Traits::eof()), Traits::eof()) || !write_unshift_()) ok = false;
    } catch (const bad_alloc& e) {
      e.dump();
      ok = false;
    }
  }
  if (!m_base.close()) ok = false;
  m_inInput = m_inOutput = m_inError = m_inputFailed = false;
  m_extNext = m_extEnd = m_ext;
  m_state = m_stateBefore = __mbstate_t();
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  return ok ? this : nullptr;
}

// The one instantiation behind the header's extern template declaration.
template class basic_fstream<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
