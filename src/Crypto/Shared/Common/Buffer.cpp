/*
 * Implements the byte-buffer operations over storage reached through get, get_nc and _resize. The
 * used size bounds what can be read, the reserved size bounds how far the used size can be raised
 * or bytes overwritten. Methods that change bytes get their pointer from writable, which throws if
 * the buffer gives out no writable storage. Range errors are thrown before the bytes concerned are
 * touched.
 */
#include "Crypto/Shared/Common/Buffer.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Common/impl/BufferErrors.hpp"

#include <cstring>

namespace Crypto {

unsigned char* Buffer::writable() {
  unsigned char* p = get_nc();
  if (p == nullptr) impl::throwReadOnlyBuffer();
  return p;
}

// Moves only the mark: raising it exposes whatever the storage holds, and lowering it leaves the
// bytes in place.
void Buffer::size_used(std::size_t n) {
  if (n > m_SizeReserved) impl::throwSizeUsedTooBig(n, m_SizeReserved);
  m_SizeUsed = n;
}

void Buffer::checkRange(std::size_t offset, std::size_t size) const {
  if (offset >= m_SizeUsed) impl::throwOffsetOutOfRange(offset, m_SizeUsed);
  // After the test above the subtraction cannot wrap, whereas offset + size could. With 10 bytes
  // used and offset 4, size may be at most 6; offset 10 is refused even for size 0.
  if (size > m_SizeUsed - offset) impl::throwSizeOutOfRange(size, m_SizeUsed, offset);
}

bool Buffer::checkRangeNoThrow(std::size_t offset, std::size_t size) const {
  return offset < m_SizeUsed && size <= m_SizeUsed - offset;
}

unsigned char Buffer::at(std::size_t offset) const { return (*this)[offset]; }

unsigned char const& Buffer::operator[](std::size_t offset) const {
  if (offset >= m_SizeUsed) impl::throwOffsetOutOfRange(offset, m_SizeUsed);
  return get()[offset];
}

unsigned char& Buffer::operator[](std::size_t offset) {
  if (offset >= m_SizeUsed) impl::throwOffsetOutOfRange(offset, m_SizeUsed);
  return writable()[offset];
}

// Goes through operator[], so offset == m_SizeUsed throws and no pointer past the last used byte
// can be had.
unsigned char const* Buffer::operator+(std::size_t offset) const { return &(*this)[offset]; }

unsigned char* Buffer::operator+(std::size_t offset) { return &(*this)[offset]; }

void Buffer::append(void const* data, std::size_t size) {
  _resize(m_SizeUsed + size, true, false);
  // Fetched after _resize, since growing may move the storage.
  unsigned char* p = writable();
  if (size != 0) std::memcpy(p + m_SizeUsed, data, size);
  m_SizeUsed += size;
}

void Buffer::assign(void const* data, std::size_t size) {
  // Assigning a buffer's own bytes copies nothing, but the size must then equal the used size.
  if (data == get()) {
    if (m_SizeUsed != size) impl::assertionFailed("m_SizeUsed == size", __FILE__, __LINE__);
    return;
  }
  // Size 0 just empties the buffer, without asking for writable storage.
  if (size > 0) {
    _resize(size, false, false);
    std::memcpy(writable(), data, size);
  }
  m_SizeUsed = size;
}

void Buffer::copyTo(void* out, std::size_t outSize) const {
  // An empty buffer leaves out untouched and accepts any outSize, even 0.
  if (get() == nullptr || m_SizeUsed == 0) return;
  if (outSize < m_SizeUsed) impl::throwCopyToTooSmall(m_SizeUsed, outSize);
  std::memcpy(out, get(), m_SizeUsed);
}

void Buffer::copyTo(mion::basic_string<char>& out) const {
  if (get() == nullptr || m_SizeUsed == 0) {
    out.assign("", std::size_t(0));
    return;
  }
  out.assign(reinterpret_cast<char const*>(get()), m_SizeUsed);
}

ReferenceBuffer Buffer::sub(std::size_t offset) const {
  if (offset >= m_SizeUsed) impl::throwOffsetOutOfRange(offset, m_SizeUsed);
  return ReferenceBuffer(get() + offset, m_SizeUsed - offset);
}

ReferenceBuffer Buffer::sub(std::size_t offset, std::size_t size) const {
  checkRange(offset, size);
  return ReferenceBuffer(get() + offset, size);
}

bool Buffer::secureEqual(void const* data, std::size_t size) const {
  return CryptoUtil::safe_memcmp(get(), m_SizeUsed, data, size);
}

// Makes the same comparison as secureEqual, with the two sides handed over in the opposite order.
bool Buffer::secureEqualLocal(void const* data, std::size_t size) const {
  return CryptoUtil::safe_memcmp(data, size, get(), m_SizeUsed);
}

bool Buffer::equals(void const* data, std::size_t size) const {
  // memcmp is skipped for two empty sides, whose pointers may be null.
  return size == m_SizeUsed && (size == 0 || std::memcmp(get(), data, size) == 0);
}

int Buffer::compare(void const* data, std::size_t size) const {
  // The shared prefix decides first, then the length: "ab" comes before "abc", and "b" after
  // "abc".
  std::size_t const common = size < m_SizeUsed ? size : m_SizeUsed;
  if (common != 0) {
    int const c = std::memcmp(get(), data, common);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (m_SizeUsed == size) return 0;
  return m_SizeUsed < size ? -1 : 1;
}

int Buffer::compareStr(char const* data, std::size_t size) const {
  std::size_t const common = size < m_SizeUsed ? size : m_SizeUsed;
  // Only the shared length counts here, unlike in compare: "ab" against "abc" gives 0, and so does
  // an empty side. strncmp also stops at a zero byte.
  if (common == 0) return 0;
  return std::strncmp(reinterpret_cast<char const*>(get()), data, common);
}

void Buffer::overwriteAt(void const* data, std::size_t size, std::size_t offset) {
  if (offset >= m_SizeUsed) impl::throwOffsetOutOfRange(offset, m_SizeUsed);
  // The start must lie in the used part, but the data may run on to the reserved end. With 10 used
  // and 16 reserved, 8 bytes at offset 8 fit, and the used size stays 10.
  if (size > m_SizeReserved - offset) impl::throwOverwriteBehind(offset, size, m_SizeReserved);
  unsigned char* p = writable();
  if (size != 0) std::memcpy(p + offset, data, size);
}

void Buffer::trimFront(std::size_t n) {
  if (n == 0) return;
  if (n > m_SizeUsed) impl::throwTrimTooLong(n, m_SizeUsed);
  if (n == m_SizeUsed) {
    _clear(false);
    return;
  }
  unsigned char* p = writable();
  // Source and target can overlap, which memmove allows and memcpy does not: cutting 4 of 10 bytes
  // moves the last 6 to the front.
  std::memmove(p, p + n, m_SizeUsed - n);
  m_SizeUsed -= n;
}

void Buffer::trimBack(std::size_t n) {
  if (n == 0) return;
  if (n > m_SizeUsed) impl::throwTrimTooLong(n, m_SizeUsed);
  // Only the mark moves, so this needs no writable storage.
  m_SizeUsed -= n;
}

Buffer& operator<<(Buffer& target, Buffer const& source) {
  // Appending a buffer to itself is left out, so the target stays unchanged.
  if (&target != &source) target.append(source.get(), source.size_used());
  return target;
}

Buffer& operator<<(Buffer& target, char const* text) {
  // The terminating zero is not appended, and text must not be null.
  target.append(text, std::strlen(text));
  return target;
}

Buffer& operator<<(Buffer& target, mion::basic_string<char> const& text) {
  target.append(text.data(), text.size());
  return target;
}

}  // namespace Crypto
