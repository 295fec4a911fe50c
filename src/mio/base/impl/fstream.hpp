// Buffered file streams. Input from a regular file is served from read-only
// mappings of at most 1 MiB instead of being copied through a buffer; pipes
// and other files are read. Characters are written and read as they are: a
// char file is never converted.
#pragma once

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/filebuf_base.hpp"
#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

template <class C, class Traits>
class basic_filebuf;

template <>
class basic_filebuf<char, char_traits<char>> : public basic_streambuf<char, char_traits<char>> {
 public:
  static constexpr streamoff kMapWindow = 0x100000;

  explicit basic_filebuf(allocator& alloc) noexcept;
  ~basic_filebuf() override;

  bool is_open() const noexcept { return m_base.is_open(); }
  basic_filebuf* open(const char* path, impl::IosOpenmode mode, long permissions = 0666) {
    return m_base.open(path, mode, permissions) ? this : nullptr;
  }
  basic_filebuf* open(int fd, impl::IosOpenmode mode) { return m_base.open(fd, mode) ? this : nullptr; }
  // Writes what is pending; the buffer when everything succeeded, else null.
  basic_filebuf* close();
  int fd() const noexcept { return m_base.fd(); }

 protected:
  int_type underflow() override;
  int_type overflow(int_type c) override;
  int_type pbackfail(int_type c) override;
  int sync() override;
  streamsize showmanyc() override;
  basic_streambuf* setbuf(char* buffer, streamsize n) override;
  pos_type seekoff(off_type off, impl::IosSeekdir dir, impl::IosOpenmode which) override;
  pos_type seekpos(pos_type pos, impl::IosOpenmode which) override;

 private:
  bool allocate_buffers_();
  void free_buffers_() noexcept;
  void unmap_() noexcept;
  void leave_input_() noexcept;
  bool seek_init_();
  bool in_mapping_() const noexcept { return m_mmapBase != nullptr; }

  allocator* m_alloc;
  impl::Filebuf_base m_base;
  bool m_inInput;
  bool m_inOutput;
  bool m_inError;
  bool m_inPutback;
  char* m_buf;
  char* m_bufEnd;
  bool m_bufOwned;
  char* m_userBuf;
  streamsize m_userSize;
  char* m_mmapBase;
  streamoff m_mmapLen;
  char* m_savedBegin;
  char* m_savedNext;
  char* m_savedEnd;
  char m_putbackSlot;
};

// A file stream over its own file buffer, for either character type.
template <class C, class Traits = char_traits<C>>
class basic_fstream : public basic_iostream<C, Traits> {
 public:
  using ios_type = basic_ios<C, Traits>;
  explicit basic_fstream(allocator& alloc) : ios_type(), basic_iostream<C, Traits>(), m_buf(alloc) {
    this->init(&m_buf, 0);
  }
  ~basic_fstream() override { m_buf.close(); }

  // Clears the state when the file opened, else adds failbit.
  void open(const char* path, impl::IosOpenmode mode, long permissions = 0666) {
    if (m_buf.open(path, mode, permissions) != nullptr)
      this->clear();
    else
      this->setstate(ios_base::failbit);
  }
  // Adds failbit when something written could not be converted or stored.
  void close() {
    if (m_buf.close() == nullptr) this->setstate(ios_base::failbit);
  }
  bool is_open() const noexcept { return m_buf.is_open(); }
  basic_filebuf<C, Traits>* rdbuf() noexcept { return &m_buf; }

 private:
  basic_filebuf<C, Traits> m_buf;
};

extern template class basic_fstream<char, char_traits<char>>;

using filebuf = basic_filebuf<char, char_traits<char>>;
using fstream = basic_fstream<char, char_traits<char>>;

}  // namespace mion
