// A private copy of one RESULTSET or OUTPUTPARAMETERS part (header and data,
// not the alignment behind it) with a value iterator standing on the copy, so
// that rows can be converted after the reply buffer went back to the
// connection. One copy per reply part; walking it afterwards allocates
// nothing, and a fetch chunk can hand its buffer on to the next chunk.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Conversion/Translators/ResultDataIterator.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

class HeapResultSetPart : public Communication::Protocol::ResultSetPart {
 public:
  using TypeCode = Communication::Protocol::DataTypeCodeEnum;
  using FormatVersion = Communication::Protocol::DataFormatVersionEnum;

  HeapResultSetPart() noexcept = default;
  HeapResultSetPart(const HeapResultSetPart&) = delete;
  HeapResultSetPart& operator=(const HeapResultSetPart&) = delete;
  ~HeapResultSetPart() override { release(); }

  // Copies the part into memory of the allocator. A failed allocation raises
  // mion::bad_alloc and keeps the copy held before.
  void set(std::int32_t connectionID, const Communication::Protocol::ResultSetPart& source, FormatVersion version,
           mion::allocator& allocator, const TypeCode* typesBegin, const TypeCode* typesEnd);
  void set(std::int32_t connectionID, const Communication::Protocol::OutputParametersPart& source,
           FormatVersion version, mion::allocator& allocator, const TypeCode* typesBegin, const TypeCode* typesEnd);
  // Copies into a buffer the caller hands over (freed later through the
  // allocator). A buffer too small for the part leaves the object empty and
  // the buffer untouched (still the caller's); nothing is allocated.
  void set(std::int32_t connectionID, const Communication::Protocol::ResultSetPart& source, void* buffer,
           unsigned long bufferSize, FormatVersion version, mion::allocator& allocator, const TypeCode* typesBegin,
           const TypeCode* typesEnd);

  // Frees the copy; harmless without one.
  // Inline while nothing is held: every execute releases its output row.
  void release() noexcept {
    if (getRawPart() != nullptr) releaseHeld_();
  }

  // Hands the held buffer to the caller (for reuse by the next chunk); the
  // object is left empty. Null without a copy.
  [[nodiscard]] void* takeBuffer(unsigned long& size) noexcept;

  [[nodiscard]] const unsigned char* getColumnData(int column, bool& protocolError) const noexcept {
    return m_iterator.getColumnData(column, protocolError);
  }
  [[nodiscard]] ResultDataIterator& iterator() noexcept { return m_iterator; }
  [[nodiscard]] const ResultDataIterator& iterator() const noexcept { return m_iterator; }
  [[nodiscard]] std::int32_t getConnectionID() const noexcept { return m_connectionID; }
  [[nodiscard]] unsigned long getHeldSize() const noexcept { return m_size; }
  [[nodiscard]] std::int32_t getRowCount() const noexcept { return m_iterator.getRowCount(); }

 private:
  void releaseHeld_() noexcept;
  void adopt(void* buffer, unsigned long size, mion::allocator& allocator, FormatVersion version,
             const TypeCode* typesBegin, const TypeCode* typesEnd) noexcept;
  void copyPart(std::int32_t connectionID, const Communication::Protocol::Part& source, FormatVersion version,
                mion::allocator& allocator, const TypeCode* typesBegin, const TypeCode* typesEnd);

  mutable ResultDataIterator m_iterator;
  mion::allocator* m_allocator = nullptr;
  unsigned long m_size = 0;
  std::int32_t m_connectionID = 0;
};

}  // namespace VELQOR
