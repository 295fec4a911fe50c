/*
 * Buffers one file through a get area and a put area, and is in one of four states: neutral,
 * input, output or error. The first underflow or overflow enters input or output, and each refuses
 * to run in the other's state, so switching between reading and writing needs a seek that drops
 * the current state. While a regular file is read, the file position stands at the end of the get
 * area, and the seek and count functions rely on this. A failed write leads to the error state,
 * which lasts until close().
 */
#include "mio/base/impl/fstream.hpp"

namespace mion {

namespace {
constexpr impl::IosOpenmode kApp = 0x01, kIn = 0x08, kOut = 0x10;
}

basic_filebuf<char, char_traits<char>>::basic_filebuf(allocator& alloc) noexcept
    : m_alloc(&alloc),
      m_inInput(false),
      m_inOutput(false),
      m_inError(false),
      m_inPutback(false),
      m_buf(nullptr),
      m_bufEnd(nullptr),
      m_bufOwned(false),
      m_userBuf(nullptr),
      m_userSize(0),
      m_mmapBase(nullptr),
      m_mmapLen(0),
      m_savedBegin(nullptr),
      m_savedNext(nullptr),
      m_savedEnd(nullptr),
      m_putbackSlot(0) {}

basic_filebuf<char, char_traits<char>>::~basic_filebuf() {
  // Pending output still lies in the buffer, so closing must come before the buffer is freed.
  close();
  free_buffers_();
}

bool basic_filebuf<char, char_traits<char>>::allocate_buffers_() {
  if (m_buf != nullptr) return true;
  if (m_userBuf != nullptr) {
    m_buf = m_userBuf;
    m_bufEnd = m_userBuf + m_userSize;
    m_bufOwned = false;
    return true;
  }
  const std::size_t page = impl::Filebuf_base::page_size();
  // Without a requested size, 4096 is rounded up to whole pages: 16384-byte pages give one page,
  // 1024-byte pages give four.
  std::size_t n = m_userSize > 0 ? static_cast<std::size_t>(m_userSize) : ((4096 + page - 1) / page) * page;
  char* p = static_cast<char*>(m_alloc->allocateNoThrow(n));
  if (p == nullptr) return false;
  m_buf = p;
  m_bufEnd = p + n;
  m_bufOwned = true;
  return true;
}

void basic_filebuf<char, char_traits<char>>::free_buffers_() noexcept {
  if (m_bufOwned && m_buf != nullptr) m_alloc->deallocate(m_buf);
  m_buf = m_bufEnd = nullptr;
  m_bufOwned = false;
}

void basic_filebuf<char, char_traits<char>>::unmap_() noexcept {
  if (m_mmapBase != nullptr) m_base.unmap(m_mmapBase, m_mmapLen);
  m_mmapBase = nullptr;
  m_mmapLen = 0;
}

// Clears the get area together with the mapping it may point into, so that the next read goes
// through underflow() and starts at the file position.
void basic_filebuf<char, char_traits<char>>::leave_input_() noexcept {
  unmap_();
  m_inInput = false;
  m_inPutback = false;
  setg(nullptr, nullptr, nullptr);
}

basic_streambuf<char, char_traits<char>>* basic_filebuf<char, char_traits<char>>::setbuf(char* buffer, streamsize n) {
  // Only before the first read or write.
  if (m_inInput || m_inOutput || m_inError || m_buf != nullptr) return this;
  // The size is at least 1 because overflow() reserves one character; with exactly 1 the put area
  // is empty and characters go out one by one. A null buffer only sets the size to allocate.
  m_userBuf = buffer;
  m_userSize = n > 0 ? n : 1;
  return this;
}

basic_filebuf<char, char_traits<char>>::int_type basic_filebuf<char, char_traits<char>>::underflow() {
  if (!m_inInput) {
    if (!m_base.is_open() || (m_base.mode() & kIn) == 0 || m_inOutput || m_inError) return traits_type::eof();
    if (!allocate_buffers_()) return traits_type::eof();
    m_inInput = true;
  }
  if (m_inPutback) {
    // The slot has been read: return to the area it interrupted, and load more only if that is
    // used up.
    setg(m_savedBegin, m_savedNext, m_savedEnd);
    m_inPutback = false;
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  }
  if (m_base.regular_file()) {
    unmap_();
    const streamoff position = m_base.seek(0, 1);
    const streamoff size = m_base.file_size();
    if (position >= 0 && position < size) {
      // Mappings start on a page boundary. At position 5000 with 4096-byte pages, start is 4096
      // and reading begins 904 bytes in; the bytes before it can still be put back.
      const streamoff start = position - position % static_cast<streamoff>(impl::Filebuf_base::page_size());
      const streamoff length = size - start < kMapWindow ? size - start : kMapWindow;
      if (void* address = m_base.mmap(start, length)) {
        m_mmapBase = static_cast<char*>(address);
        m_mmapLen = length;
        setg(m_mmapBase, m_mmapBase + (position - start), m_mmapBase + length);
        return traits_type::to_int_type(*gptr());
      }
    }
  }
  const long n = m_base.read(m_buf, static_cast<std::size_t>(m_bufEnd - m_buf));
  if (n <= 0) {
    setg(m_buf, m_buf, m_buf);
    return traits_type::eof();
  }
  setg(m_buf, m_buf, m_buf + n);
  return traits_type::to_int_type(*gptr());
}

basic_filebuf<char, char_traits<char>>::int_type basic_filebuf<char, char_traits<char>>::overflow(int_type c) {
  if (!m_inOutput) {
    if (!m_base.is_open() || (m_base.mode() & (kOut | kApp)) == 0 || m_inInput || m_inError) return traits_type::eof();
    if (!allocate_buffers_()) return traits_type::eof();
    m_inOutput = true;
    // One character short: room for the character of an overflow.
    setp(m_buf, m_bufEnd - 1);
  }
  // c takes the reserved last place, so a full buffer and c go out in one write. The first call
  // after entering output finds an empty put area and writes c alone.
  char* end = pptr();
  if (c != traits_type::eof()) *end++ = static_cast<char>(c);
  if (!m_base.write(pbase(), static_cast<std::size_t>(end - pbase()))) {
    m_inOutput = false;
    m_inError = true;
    setp(nullptr, nullptr);
    return traits_type::eof();
  }
  setp(m_buf, m_bufEnd - 1);
  return c == traits_type::eof() ? 0 : c;
}

int basic_filebuf<char, char_traits<char>>::sync() {
  if (m_inOutput) return overflow(traits_type::eof()) == traits_type::eof() ? -1 : 0;
  return 0;
}

streamsize basic_filebuf<char, char_traits<char>>::showmanyc() {
  if (!m_base.is_open() || m_inOutput || m_inError) return -1;
  if (m_inPutback) return egptr() - gptr();
  const streamoff left = m_base.file_size() - m_base.seek(0, 1);
  return left > 0 ? left : 0;
}

basic_filebuf<char, char_traits<char>>::int_type basic_filebuf<char, char_traits<char>>::pbackfail(int_type c) {
  if (!m_inInput) return traits_type::eof();
  if (eback() < gptr()) {
    if (c == traits_type::eof()) {
      gbump(-1);
      return traits_type::to_int_type(*gptr());
    }
    if (gptr()[-1] == static_cast<char>(c)) {
      gbump(-1);
      return c;
    }
    if (!in_mapping_() && !m_inPutback) {
      gbump(-1);
      *gptr() = static_cast<char>(c);
      return c;
    }
  }
  // The slot also serves the start of the get area, where there is nothing to step back over. It
  // holds one character, so a second different one fails until underflow() has restored the saved
  // area.
  if (c == traits_type::eof() || m_inPutback) return traits_type::eof();
  // A mapping is read-only: a different character goes to the putback slot.
  m_savedBegin = eback();
  m_savedNext = gptr();
  m_savedEnd = egptr();
  m_putbackSlot = static_cast<char>(c);
  setg(&m_putbackSlot, &m_putbackSlot, &m_putbackSlot + 1);
  m_inPutback = true;
  return c;
}

bool basic_filebuf<char, char_traits<char>>::seek_init_() {
  if (m_inError) return false;
  if (m_inOutput) {
    if (overflow(traits_type::eof()) == traits_type::eof()) return false;
    m_inOutput = false;
    setp(nullptr, nullptr);
  }
  // Restoring the real area drops an unread putback character. Measured on the slot, egptr() -
  // gptr() would say nothing about the file.
  if (m_inPutback) {
    setg(m_savedBegin, m_savedNext, m_savedEnd);
    m_inPutback = false;
  }
  return true;
}

basic_filebuf<char, char_traits<char>>::pos_type basic_filebuf<char, char_traits<char>>::seekoff(off_type off,
                                                                                                 impl::IosSeekdir dir,
                                                                                                 impl::IosOpenmode) {
  if (!m_base.is_open() || !seek_init_()) return pos_type(-1);
  if (dir == 1 && m_inInput) {
    const streamoff filePosition = m_base.seek(0, 1);
    if (filePosition < 0) return pos_type(-1);
    // The file position is ahead of the reader by what is left in the get area: 8192 with 100
    // characters unread means 8092. An offset of 0 only asks for the position and keeps the area.
    const streamoff logical = filePosition - (egptr() - gptr());
    if (off == 0) return pos_type(logical);
    leave_input_();
    return pos_type(m_base.seek(logical + off, 0));
  }
  const streamoff result = m_base.seek(off, dir);
  leave_input_();
  return pos_type(result);
}

basic_filebuf<char, char_traits<char>>::pos_type basic_filebuf<char, char_traits<char>>::seekpos(pos_type pos,
                                                                                                 impl::IosOpenmode) {
  if (!m_base.is_open() || !seek_init_()) return pos_type(-1);
  const streamoff result = m_base.seek(static_cast<streamoff>(pos), 0);
  leave_input_();
  return pos_type(result);
}

// Goes on after a failed step, so the descriptor is still closed and the state reset. Pending
// output must be written before the descriptor goes. The buffer is kept for the next open.
basic_filebuf<char, char_traits<char>>* basic_filebuf<char, char_traits<char>>::close() {
  bool ok = m_base.is_open();
  if (m_inOutput && overflow(traits_type::eof()) == traits_type::eof()) ok = false;
  if (m_inInput) unmap_();
  if (!m_base.close()) ok = false;
  m_inInput = m_inOutput = m_inError = m_inPutback = false;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  return ok ? this : nullptr;
}

template class basic_fstream<char, char_traits<char>>;

}  // namespace mion
