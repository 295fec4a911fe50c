// Wide file streams: characters are converted to and from the file's bytes by
// the locale's codecvt<wchar_t, char, __mbstate_t>. A conversion that fails, in
// either direction, puts the buffer in error mode: reading ends, writing
// refuses, and close() reports the failure.
#pragma once

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/filebuf_base.hpp"
#include "mio/base/impl/fstream.hpp"
#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/locale/ctype.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

template <>
class basic_filebuf<wchar_t, char_traits<wchar_t>> : public basic_streambuf<wchar_t, char_traits<wchar_t>> {
 public:
  using codecvt_type = codecvt<wchar_t, char, __mbstate_t>;

  explicit basic_filebuf(allocator& alloc) noexcept;
  ~basic_filebuf() override;

  bool is_open() const noexcept { return m_base.is_open(); }
  basic_filebuf* open(const char* path, impl::IosOpenmode mode, long permissions = 0666) {
    return m_base.open(path, mode, permissions) ? this : nullptr;
  }
  basic_filebuf* open(int fd, impl::IosOpenmode mode) { return m_base.open(fd, mode) ? this : nullptr; }
  // Writes what is pending and the final shift sequence; the buffer when
  // everything succeeded (no conversion or write failed since the open), else null.
  basic_filebuf* close();
  int fd() const noexcept { return m_base.fd(); }
  // True once a conversion or a write failed.
  bool error_mode() const noexcept { return m_inError; }

 protected:
  void imbue(const locale& loc) override;
  int_type underflow() override;
  int_type overflow(int_type c) override;
  int_type pbackfail(int_type c) override;
  int sync() override;
  streamsize showmanyc() override;
  basic_streambuf* setbuf(wchar_t* buffer, streamsize n) override;
  pos_type seekoff(off_type off, impl::IosSeekdir dir, impl::IosOpenmode which) override;
  pos_type seekpos(pos_type pos, impl::IosOpenmode which) override;

 private:
  void take_codecvt_(const locale& loc) noexcept;
  bool allocate_buffers_() noexcept;
  void free_buffers_() noexcept;
  bool write_converted_(const wchar_t* first, const wchar_t* last);
  bool write_unshift_();
  void leave_input_() noexcept;
  void enter_error_() noexcept;
  bool seek_init_();
  streamoff input_position_();

  allocator* m_alloc;
  impl::Filebuf_base m_base;
  bool m_inInput = false;
  bool m_inOutput = false;
  bool m_inError = false;
  bool m_inputFailed = false;  // a conversion failed behind the characters still in the get area
  wchar_t* m_buf = nullptr;
  long m_bufSize = 0;
  bool m_bufOwned = false;
  wchar_t* m_userBuf = nullptr;
  streamsize m_userSize = 0;
  char* m_ext = nullptr;
  long m_extSize = 0;
  char* m_extNext = nullptr;  // first byte not yet converted
  char* m_extEnd = nullptr;   // end of the bytes read
  __mbstate_t m_state{};
  __mbstate_t m_stateBefore{};  // the state at the start of the last input conversion
  const codecvt_type* m_cvt = nullptr;
  int m_width = 1;
  int m_maxLength = 1;
  bool m_constantWidth = false;
};

extern template class basic_fstream<wchar_t, char_traits<wchar_t>>;

using wfilebuf = basic_filebuf<wchar_t, char_traits<wchar_t>>;
using wfstream = basic_fstream<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
