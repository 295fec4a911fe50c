#pragma once
// View of one part: a 16-byte header followed by its data, padded to 8 bytes by
// the segment when the part is closed. The view never owns the buffer.

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

#include <cstdint>
#include <cstring>

namespace Communication::Protocol {

class Part {
 public:
  Part() = default;
  explicit Part(RawPart* raw) : m_rawPart(raw) {}
  Part(const Part&) = default;
  Part& operator=(const Part&) = default;
  virtual ~Part() = default;

  // Called by Segment::ClosePart before the part is padded; typed parts that
  // keep data pending in the view flush it here.
  virtual void close() {}

  RawPart* getRawPart() const { return m_rawPart; }
  void setRawPart(RawPart* raw) { m_rawPart = raw; }
  bool isEmpty() const { return m_rawPart == nullptr; }
  explicit operator bool() const { return m_rawPart != nullptr; }

  // Header fields, read in host order. Inline: walks call them per row and field.
  PartKindEnum getPartKind() const {
    return m_rawPart ? static_cast<PartKindEnum>(header()[PartHeader::Kind]) : PartKindEnum::Nil;
  }
  unsigned char getAttributes() const { return m_rawPart ? header()[PartHeader::Attributes] : 0; }
  short getShortArgumentCount() const { return m_rawPart ? headerField<short>(PartHeader::ArgumentCount) : 0; }
  int getBigArgumentCount() const { return m_rawPart ? headerField<int>(PartHeader::BigArgumentCount) : 0; }
  // The big count when the 16-bit field is -1.
  int getArgumentCount() const {
    const short count = getShortArgumentCount();
    return count == -1 ? getBigArgumentCount() : count;
  }
  int getBufferLength() const { return m_rawPart ? headerField<int>(PartHeader::BufferLength) : 0; }
  int getBufferSize() const { return m_rawPart ? headerField<int>(PartHeader::BufferSize) : 0; }
  // Buffer size - buffer length, 0 when not positive.
  unsigned getFreeBytes() const {
    if (!m_rawPart) {
      return 0;
    }
    const std::int64_t free = std::int64_t(getBufferSize()) - std::int64_t(getBufferLength());
    return free > 0 ? static_cast<unsigned>(free) : 0u;
  }

  // Sets the count outright: counts above threshold go to the big count.
  void setArgumentCount(int count, int threshold = 32767);
  // Counts one more argument (32767 switches to the big count).
  void countArgument() {
    if (!m_rawPart) {
      return;
    }
    const short count = getShortArgumentCount();
    if (count == 32767) [[unlikely]] {
      setArgumentCountFields(-1, 32768);
    } else if (count == -1) {
      detail::store<int>(header() + PartHeader::BigArgumentCount, getBigArgumentCount() + 1);
    } else {
      detail::store<short>(header() + PartHeader::ArgumentCount, static_cast<short>(count + 1));
    }
  }
  // Counts one more row of a part that holds rows (parameter rows): the
  // 16-bit count names up to 32766 rows, from 32767 on it is -1 and the
  // 32-bit count holds them.
  void countRow() {
    if (!m_rawPart) {
      return;
    }
    const short count = getShortArgumentCount();
    if (count == -1) {
      detail::store<int>(header() + PartHeader::BigArgumentCount, getBigArgumentCount() + 1);
    } else if (count == 32766) [[unlikely]] {
      setArgumentCountFields(-1, 32767);
    } else {
      detail::store<short>(header() + PartHeader::ArgumentCount, static_cast<short>(count + 1));
    }
  }
  void setArgumentCountFields(short count, int bigCount) {
    detail::store<short>(header() + PartHeader::ArgumentCount, count);
    detail::store<int>(header() + PartHeader::BigArgumentCount, bigCount);
  }

  // The last `bytes` of the buffer (a multiple of 8) stay free for a part
  // added behind this one later; nothing when fewer are free.
  void keepFree(unsigned bytes) {
    if (getFreeBytes() <= bytes) {
      return;
    }
    detail::store<int>(header() + PartHeader::BufferSize, getBufferSize() - static_cast<int>(bytes));
  }

  void Init(PartKindEnum kind, unsigned, unsigned space) {
    if (!m_rawPart) {
      return;
    }
    std::memset(header(), 0, PartHeader::Size);
    header()[PartHeader::Kind] = static_cast<unsigned char>(kind);
    detail::store<int>(header() + PartHeader::BufferSize, static_cast<int>(space) - int(PartHeader::Size));
  }

  const unsigned char* getReadData() const { return m_rawPart ? data() : nullptr; }
  const unsigned char* getReadData(unsigned offset) const {
    return m_rawPart && offset <= dataLength() ? data() + offset : nullptr;
  }
  // Position behind the data in use.
  unsigned char* getWriteData() const { return m_rawPart ? data() + dataLength() : nullptr; }

  // Unchecked reads; the caller bounds the offset by the buffer length.
  unsigned char getInt1(int offset) const { return data()[offset]; }
  short getInt2(int offset) const { return detail::load<short>(data() + offset); }
  int getInt4(int offset) const { return detail::load<int>(data() + offset); }
  long long getInt8(int offset) const { return detail::load<long long>(data() + offset); }
  double getDouble(int offset) const { return detail::load<double>(data() + offset); }

  PI_Retcode getData(void* destination, unsigned offset, unsigned length) const;

  PI_Retcode AddInt1(unsigned char value);
  PI_Retcode AddInt2(short value);
  PI_Retcode AddInt4(int value);
  PI_Retcode AddInt8(long long value);
  PI_Retcode AddDouble(double value);
  // Inline: a request is built from many small parts and arguments.
  PI_Retcode AddData(const void* bytes, unsigned length) { return appendBytes(bytes, length); }
  PI_Retcode AddArgument(const void* bytes, int length) {
    if (!m_rawPart) {
      return PI_BUFFER_FULL;
    }
    if (bytes != nullptr) {
      if (length < 0 || appendBytes(bytes, static_cast<unsigned>(length)) != PI_OK) {
        return PI_BUFFER_FULL;
      }
    }
    countArgument();
    return PI_OK;
  }
  unsigned char* addArgument(int length);

  PI_Retcode AddVariableFieldData(const unsigned char* bytes, unsigned length);
  unsigned char* AddVariableField(unsigned length, bool isNull);
  const unsigned char* getNextVariableLengthString(unsigned& offset, unsigned& length) const;

  PI_Retcode ExtendLength(unsigned n, int reserved);
  // Length changes that cannot fail: the caller has checked the room.
  void ShrinkLength(unsigned n);
  void setLength(int n);
  void setAttributes(PartAttributesEnum attribute);

  // Byte-order conversion of a part's payload by its kind; the 16-byte header
  // must already be in host order.
  static void swapToNative(RawPart* raw);
  static void swapFromNative(RawPart* raw);

  // Length of a variable-length field holding n bytes, prefix included.
  static std::uint64_t variableFieldSize(std::uint64_t n);
  static constexpr unsigned NullFieldLength = 0xFFFFFFFFu;

 protected:
  unsigned char* header() const { return bytesOf(m_rawPart); }
  unsigned char* data() const { return bytesOf(m_rawPart) + PartHeader::Size; }
  template <class T>
  T headerField(unsigned offset) const {
    return detail::load<T>(header() + offset);
  }
  // The buffer length as an unsigned byte count (a negative length reads as 0).
  unsigned dataLength() const {
    const int length = getBufferLength();
    return length < 0 ? 0u : static_cast<unsigned>(length);
  }
  PI_Retcode appendBytes(const void* bytes, unsigned width) {
    if (!m_rawPart || getFreeBytes() < width) {
      return PI_BUFFER_FULL;
    }
    // Read once: the copy could alias the header for all the compiler knows.
    const int length = getBufferLength();
    if (width != 0) {
      std::memcpy(data() + (length < 0 ? 0u : static_cast<unsigned>(length)), bytes, width);
    }
    detail::store<int>(header() + PartHeader::BufferLength, length + static_cast<int>(width));
    return PI_OK;
  }

  RawPart* m_rawPart = nullptr;
};

}  // namespace Communication::Protocol
