// Streams over character arrays: a caller's fixed array, or a dynamic array
// that doubles through an allocator (starting in a 16-character array inside
// the object). msgarg_stream collects the text of one exception argument.
#pragma once

#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

class exception;

class strstreambuf : public basic_streambuf<char, char_traits<char>> {
 public:
  // Dynamic: grows through a.
  explicit strstreambuf(allocator& a);
  // Fixed over a caller's array: n < 0 gives 32767 characters, n == 0 strlen(buffer).
  strstreambuf(char* buffer, int n, impl::IosOpenmode mode);
  ~strstreambuf() override;

  void freeze(bool f = true) noexcept {
    if (f)
      m_flags |= kFrozen;
    else
      m_flags &= ~kFrozen;
  }
  bool frozen() const noexcept { return (m_flags & kFrozen) != 0; }
  // The text written so far as a new string on a (32-bit length).
  string strp(allocator& a) const;
  const char* begin_() const noexcept { return pbase(); }
  long length_() const noexcept { return pptr() - pbase(); }
  long capacity_() const noexcept { return epptr() - pbase(); }

 protected:
  int_type overflow(int_type c) override { return overflow_(c); }
  int_type underflow() override { return underflow_(); }
  int_type pbackfail(int_type c) override { return pbackfail_(c); }
  basic_streambuf* setbuf(char*, streamsize) override { return this; }
  pos_type seekoff(off_type off, impl::IosSeekdir dir, impl::IosOpenmode which) override {
    return seekoff_(off, dir, which);
  }
  pos_type seekpos(pos_type pos, impl::IosOpenmode which) override {
    return seekoff_(static_cast<streamoff>(pos), 0, which);
  }

 private:
  static constexpr unsigned char kFrozen = 1;
  static constexpr unsigned char kConstant = 2;

  int_type overflow_(int_type c);
  int_type underflow_();
  int_type pbackfail_(int_type c);
  pos_type seekoff_(off_type off, impl::IosSeekdir dir, impl::IosOpenmode which);
  static void destroy_(strstreambuf* b) noexcept;

  char m_local[16];
  allocator* m_alloc;
  unsigned char m_flags;
};

class ostrstream : public basic_ostream<char, char_traits<char>> {
 public:
  explicit ostrstream(allocator& a) : ios(), basic_ostream(), m_buf(a) { init(&m_buf, 0); }
  ostrstream(char* buffer, int n, impl::IosIostate mask = 0, impl::IosOpenmode mode = ios_base::out)
      : ios(), basic_ostream(), m_buf(buffer, n, mode) {
    init(&m_buf, mask);
  }
  ~ostrstream() override = default;
  strstreambuf* rdbuf() noexcept { return &m_buf; }
  string strp(allocator& a) const { return m_buf.strp(a); }

 private:
  strstreambuf m_buf;
};

class strstream : public basic_iostream<char, char_traits<char>> {
 public:
  explicit strstream(allocator& a) : ios(), basic_iostream(), m_buf(a) { init(&m_buf, 0); }
  strstream(char* buffer, int n, impl::IosIostate mask = 0, impl::IosOpenmode mode = ios_base::in | ios_base::out)
      : ios(), basic_iostream(), m_buf(buffer, n, mode) {
    init(&m_buf, mask);
  }
  ~strstream() override = default;
  strstreambuf* rdbuf() noexcept { return &m_buf; }

 private:
  strstreambuf m_buf;
};

// Collects the text of one named exception argument.
class msgarg_stream : public ostrstream {
 public:
  // Dynamic, on the emergency allocator.
  explicit msgarg_stream(const char* name);
  // Over a caller's array; text beyond n characters is cut off.
  msgarg_stream(const char* name, char* buffer, int n) : ostrstream(buffer, n, 0, ios_base::out), m_name(name) {}
  const char* name() const noexcept { return m_name; }

 private:
  const char* m_name;
};

// Attaches the collected text as a text argument; dropped silently when it cannot be copied.
exception& operator<<(exception& e, const msgarg_stream& s);

}  // namespace mion
