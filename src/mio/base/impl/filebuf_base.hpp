// The descriptor layer of the file streams: open modes to system flags,
// unbuffered reads and writes, seeking, and read-only mapping of file regions.
#pragma once

#include <cstddef>

#include "mio/base/impl/ios_types.hpp"

namespace mion {
namespace impl {

class Filebuf_base {
 public:
  // Open mode bit used for "create, fail when present".
  static constexpr IosOpenmode noreplace = 0x40;

  Filebuf_base() noexcept : m_fd(-1), m_mode(0), m_open(false), m_owns(false), m_regular(true) {}
  Filebuf_base(const Filebuf_base&) = delete;
  Filebuf_base& operator=(const Filebuf_base&) = delete;

  // False when already open or the mode has no system form (ate and binary are ignored).
  bool open(const char* path, IosOpenmode mode, long permissions);
  bool open(const char* path, IosOpenmode mode) { return open(path, mode, 0666); }
  // Adopts a descriptor without owning it; the mode comes from its flags.
  bool open(int fd, IosOpenmode mode);
  bool close();

  long read(char* buffer, std::size_t n);
  // Until all n bytes are out; false when a call writes nothing or fails.
  bool write(const char* data, std::size_t n);
  // The new position, or -1.
  streamoff seek(streamoff offset, IosSeekdir dir);
  streamoff file_size();
  // A private read-only mapping of [offset, offset + length); the file position
  // moves behind it. Null on failure.
  void* mmap(streamoff offset, streamoff length);
  void unmap(void* address, streamoff length);
  static std::size_t page_size();

  bool is_open() const noexcept { return m_open; }
  bool regular_file() const noexcept { return m_regular; }
  int fd() const noexcept { return m_fd; }
  IosOpenmode mode() const noexcept { return m_mode; }

 private:
  int m_fd;
  IosOpenmode m_mode;
  bool m_open;
  bool m_owns;
  bool m_regular;
};

}  // namespace impl
}  // namespace mion
