#pragma once

#include <cstddef>

#include "mio/base/impl/basic_string.hpp"

namespace Crypto {

class ReferenceBuffer;

// A byte range with a capacity and a used size. Range checks, read-only views
// and random fills are handled here over two accessors and two storage hooks.
class Buffer {
 public:
  virtual Buffer& operator=(Buffer const& other) = 0;
  // First byte for reading; null when there is no storage.
  virtual unsigned char const* get() const = 0;
  // First byte for writing; null for a read-only buffer.
  virtual unsigned char* get_nc() = 0;
  virtual ~Buffer() = default;
  // Empties the buffer; `release` also gives up the storage.
  virtual void _clear(bool release) = 0;
  // Makes room for `size` bytes; `keep` preserves the used bytes (cut to size),
  // otherwise the used size becomes 0; `shrink` allows a smaller storage.
  virtual void _resize(std::size_t size, bool keep, bool shrink) = 0;

  std::size_t size_used() const { return m_SizeUsed; }
  std::size_t size_reserved() const { return m_SizeReserved; }
  bool empty() const { return m_SizeUsed == 0; }
  // Sets the used size; more than the capacity fails.
  void size_used(std::size_t n);

  void checkRange(std::size_t offset, std::size_t size) const;
  bool checkRangeNoThrow(std::size_t offset, std::size_t size) const;

  unsigned char at(std::size_t offset) const;
  unsigned char const& operator[](std::size_t offset) const;
  unsigned char& operator[](std::size_t offset);
  unsigned char const* operator+(std::size_t offset) const;
  unsigned char* operator+(std::size_t offset);

  void append(void const* data, std::size_t size);
  void assign(void const* data, std::size_t size);
  void copyTo(void* out, std::size_t outSize) const;
  void copyTo(mion::basic_string<char>& out) const;

  ReferenceBuffer sub(std::size_t offset) const;
  ReferenceBuffer sub(std::size_t offset, std::size_t size) const;

  // Constant time; the work depends only on `size`.
  bool secureEqual(void const* data, std::size_t size) const;
  // Constant time; the work depends only on the used size.
  bool secureEqualLocal(void const* data, std::size_t size) const;
  bool equals(void const* data, std::size_t size) const;
  int compare(void const* data, std::size_t size) const;
  int compareStr(char const* data, std::size_t size) const;

  void overwriteAt(void const* data, std::size_t size, std::size_t offset);
  void trimFront(std::size_t n);
  void trimBack(std::size_t n);

  // Fill the free capacity with random bytes and make the buffer full.
  void randomFill();
  void secureRandomFill();
  void trySecureRandomFill();

 protected:
  Buffer() : m_SizeReserved(0), m_SizeUsed(0) {}
  Buffer(std::size_t reserved, std::size_t used) : m_SizeReserved(reserved), m_SizeUsed(used) {}
  Buffer(Buffer const&) = default;

  unsigned char* writable();

  std::size_t m_SizeReserved;
  std::size_t m_SizeUsed;
};

Buffer& operator<<(Buffer& target, Buffer const& source);
Buffer& operator<<(Buffer& target, char const* text);
Buffer& operator<<(Buffer& target, mion::basic_string<char> const& text);

}  // namespace Crypto
