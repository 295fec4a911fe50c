#pragma once
// View of one part: a 16-byte header followed by its data, padded to 8 bytes by
// the segment when the part is closed. The view never owns the buffer.

#include "RawLayout.hpp"

#include <cstdint>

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

  // Header fields, read in host order.
  PartKindEnum getPartKind() const;
  unsigned char getAttributes() const;
  short getShortArgumentCount() const;
  int getBigArgumentCount() const;
  int getArgumentCount() const;  // the big count when the 16-bit field is -1
  int getBufferLength() const;
  int getBufferSize() const;
  unsigned getFreeBytes() const;  // buffer size - buffer length, 0 when not positive

  // Sets the count outright: counts above threshold go to the big count.
  void setArgumentCount(int count, int threshold = 32767);
  // Counts one more argument (32767 switches to the big count).
  void countArgument();
  void setArgumentCountFields(short count, int bigCount);

  void Init(PartKindEnum kind, unsigned unused, unsigned space);

  const unsigned char* getReadData() const;
  const unsigned char* getReadData(unsigned offset) const;
  unsigned char* getWriteData() const;  // position behind the data in use

  // Unchecked reads; the caller bounds the offset by the buffer length.
  unsigned char getInt1(int offset) const;
  short getInt2(int offset) const;
  int getInt4(int offset) const;
  long long getInt8(int offset) const;
  double getDouble(int offset) const;

  int getData(void* destination, unsigned offset, unsigned length) const;

  int AddInt1(unsigned char value);
  int AddInt2(short value);
  int AddInt4(int value);
  int AddInt8(long long value);
  int AddDouble(double value);
  int AddData(const void* bytes, unsigned length);
  int AddArgument(const void* bytes, int length);
  unsigned char* addArgument(int length);

  int AddVariableFieldData(const unsigned char* bytes, unsigned length);
  unsigned char* AddVariableField(unsigned length, bool isNull);
  const unsigned char* getNextVariableLengthString(unsigned& offset, unsigned& length) const;

  int ExtendLength(unsigned n, int reserved);
  int ShrinkLength(unsigned n);
  int setLength(int n);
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
  // The buffer length as an unsigned byte count (a negative length reads as 0).
  unsigned dataLength() const;
  int appendBytes(const void* bytes, unsigned width);

  RawPart* m_rawPart = nullptr;
};

}  // namespace Communication::Protocol
