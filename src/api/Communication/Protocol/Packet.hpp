#pragma once
// View of a packet: a 32-byte header followed by the varpart with its segments.
// The view never owns the buffer.

#include "api/Communication/Protocol/RawLayout.hpp"

namespace Communication::Protocol {

class Packet {
 public:
  Packet() = default;
  explicit Packet(RawPacket* raw, EndiannessEnum endianness = HostByteOrder)
      : m_rawPacket(raw), m_endianness(endianness) {}

  RawPacket* getRawPacket() const { return m_rawPacket; }
  EndiannessEnum getEndianness() const { return m_endianness; }
  bool isSwapped() const { return m_endianness != HostByteOrder; }
  bool isEmpty() const { return m_rawPacket == nullptr; }

  // Header fields, read in the packet's byte order.
  long long getSessionID() const;
  int getPacketCount() const;
  unsigned getVarpartLength() const;
  unsigned getVarpartSize() const;
  short getNumberOfSegments() const;
  unsigned char getPacketOptions() const;
  unsigned getUncompressedVarpartLength() const;

  // Written in host order, before a packet is sent.
  void setSessionID(long long sessionId);
  void setPacketCount(int packetCount);

  static void adjustHeaderAfterCompress(RawPacket* raw, unsigned compressedLength);
  static void adjustHeaderAfterDecompress(RawPacket* raw);

  // Moves the view to a larger copy of its buffer; every part's buffer size
  // grows by the added room so that an open last part can use it.
  void ReplaceRawPacketPointer(RawPacket* raw, unsigned newSize);

  // Byte-order conversion of the whole packet; flips the view's byte order.
  void swapFromNative();
  void swapToNative();

 protected:
  unsigned char* bytes() const { return bytesOf(m_rawPacket); }
  // The segment behind the given one, when its header lies within the used bytes.
  RawSegment* nextSegment(const RawSegment* segment) const;
  RawSegment* findSegmentByNumber(short number) const;

  RawPacket* m_rawPacket = nullptr;
  EndiannessEnum m_endianness = HostByteOrder;
};

}  // namespace Communication::Protocol
