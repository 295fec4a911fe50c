/*
 * Keeps a result part alive past its reply buffer by copying header and data into one block and
 * pointing a value iterator at the copy. Both copying paths measure the part with copySize, copy
 * it, release the block held before and then let adopt take the new one. The part pointer,
 * allocator, size and iterator change together, so an empty object has a null part and size 0. The
 * block goes back to the allocator it came with, or to the caller through takeBuffer.
 */
#include "Interfaces/VELQOR/ResultSet/HeapResultSetPart.hpp"

#include <cstring>

#include "api/Communication/Protocol/RawLayout.hpp"

namespace VELQOR {

namespace PartHeader = Communication::Protocol::PartHeader;

namespace {

// Bytes to copy: the data length from the part header plus the header itself. A negative length
// counts as 0, so such a part is copied as a bare header instead of turning into a huge unsigned
// size.
unsigned long copySize(const Communication::Protocol::Part& source) noexcept {
  const int length = source.getBufferLength();
  return (length > 0 ? static_cast<unsigned long>(length) : 0UL) + PartHeader::Size;
}

}  // namespace

void HeapResultSetPart::set(std::int32_t connectionID, const Communication::Protocol::ResultSetPart& source,
                            FormatVersion version, mion::allocator& allocator, const TypeCode* typesBegin,
                            const TypeCode* typesEnd) {
  copyPart(connectionID, source, version, allocator, typesBegin, typesEnd);
}

void HeapResultSetPart::set(std::int32_t connectionID, const Communication::Protocol::OutputParametersPart& source,
                            FormatVersion version, mion::allocator& allocator, const TypeCode* typesBegin,
                            const TypeCode* typesEnd) {
  copyPart(connectionID, source, version, allocator, typesBegin, typesEnd);
}

void HeapResultSetPart::set(std::int32_t connectionID, const Communication::Protocol::ResultSetPart& source,
                            void* buffer, unsigned long bufferSize, FormatVersion version, mion::allocator& allocator,
                            const TypeCode* typesBegin, const TypeCode* typesEnd) {
  m_connectionID = connectionID;
  const unsigned long n = copySize(source);
  // A refused buffer still empties this object, so rows of an earlier part cannot be taken for the
  // new one.
  if (buffer == nullptr || bufferSize < n) {
    release();
    return;
  }
  std::memcpy(buffer, source.getRawPart(), n);
  // Released after the copy, because the source may lie in the block that is freed here.
  release();
  adopt(buffer, bufferSize, allocator, version, typesBegin, typesEnd);
}

void HeapResultSetPart::copyPart(std::int32_t connectionID, const Communication::Protocol::Part& source,
                                 FormatVersion version, mion::allocator& allocator, const TypeCode* typesBegin,
                                 const TypeCode* typesEnd) {
  m_connectionID = connectionID;
  const unsigned long n = copySize(source);
  void* copy = allocator.allocate(n);  // raises before the held copy is touched
  std::memcpy(copy, source.getRawPart(), n);
  release();
  adopt(copy, n, allocator, version, typesBegin, typesEnd);
}

void HeapResultSetPart::adopt(void* buffer, unsigned long size, mion::allocator& allocator, FormatVersion version,
                              const TypeCode* typesBegin, const TypeCode* typesEnd) noexcept {
  setRawPart(static_cast<Communication::Protocol::RawPart*>(buffer));
  m_allocator = &allocator;
  m_size = size;
  // Reads the length from the copy, since setRawPart above already points this object at it; the
  // iterator therefore depends on nothing in the source.
  const int length = getBufferLength();
  m_iterator.setData(static_cast<const unsigned char*>(buffer) + PartHeader::Size,
                     length > 0 ? std::uint64_t(length) : 0, getArgumentCount());
  m_iterator.setTypeCodes(typesBegin, typesEnd);
  m_iterator.setDataFormatVersion(std::int32_t(version));
}

// Ownership passes to the caller, and the allocator is forgotten here, so the caller must know
// which one frees the block.
void* HeapResultSetPart::takeBuffer(unsigned long& size) noexcept {
  void* buffer = getRawPart();
  size = m_size;
  setRawPart(nullptr);
  m_allocator = nullptr;
  m_size = 0;
  m_iterator.clear();
  return buffer;
}

void HeapResultSetPart::releaseHeld_() noexcept {
  unsigned long size = 0;
  // Fetched before takeBuffer, which sets m_allocator to null. The caller has checked that a block
  // is held.
  mion::allocator* allocator = m_allocator;
  void* buffer = takeBuffer(size);
  allocator->deallocate(buffer);
}

}  // namespace VELQOR
