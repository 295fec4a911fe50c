/*
 * Builds a reply of a single segment inside a zeroed byte vector and hands out copies of it. The
 * constructor lays a packet and its segment over the vector; part() and metadata() then open a
 * part at the segment's end, fill it and close it, and into() copies the bytes used so far into a
 * buffer that the target reply owns. The free functions only produce payload bytes for part().
 * Parts stand in the order of the calls, and since only a copy leaves the builder, it can be
 * filled further after into().
 */
#pragma once
// Execute replies built in memory with the codec's reply writers: one segment
// with a function code and any parts, handed over as a library reply packet
// (as the request cycle delivers it), plus the byte forms of option lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/ReplySegment.hpp"
#include "mio/base/impl/allocator.hpp"

namespace reply_test {

using Bytes = std::vector<unsigned char>;
using Communication::Protocol::PartKindEnum;

struct Column {
  int code;
  short length;
  unsigned short fraction;
  std::string name;
};

// Option records of a multi-line options part.
inline void appendBigIntOption(Bytes& b, unsigned char key, long long value) {
  b.push_back(key);
  b.push_back(4);  // BIGINT
  unsigned char v[8];
  // The value is copied in the host's byte order, while the 16-bit lengths and counts below are
  // split by hand, low byte first.
  std::memcpy(v, &value, 8);
  b.insert(b.end(), v, v + 8);
}
inline void appendStringOption(Bytes& b, unsigned char key, const std::string& text) {
  b.push_back(key);
  b.push_back(29);  // STRING
  // The length is a 16-bit field, low byte first: a text of 300 bytes is announced as 0x2C 0x01.
  // Texts of 65536 bytes or more would lose the upper bits.
  const auto n = static_cast<short>(text.size());
  b.push_back(static_cast<unsigned char>(n & 0xFF));
  b.push_back(static_cast<unsigned char>((n >> 8) & 0xFF));
  b.insert(b.end(), text.begin(), text.end());
}
// Announces how many option records follow in this line. Nothing checks the number, so the caller
// has to append exactly that many records.
inline void appendLineStart(Bytes& b, short options) {
  b.push_back(static_cast<unsigned char>(options & 0xFF));
  b.push_back(static_cast<unsigned char>((options >> 8) & 0xFF));
}
inline Bytes int4(int value) {
  Bytes b(4);
  std::memcpy(b.data(), &value, 4);
  return b;
}

class ReplyBuilder {
 public:
  // The packet and the segment point into m_bytes, so the vector must keep its size and address
  // for the builder's whole life.
  explicit ReplyBuilder(short functionCode, unsigned size = 1u << 16) : m_bytes(size, 0) {
    m_packet = Communication::Protocol::ReplyPacket(raw(), size);
    m_segment = m_packet.AddSegment(false);
    m_segment.setFunctionCode(static_cast<Communication::Protocol::FunctionCodeEnum>(functionCode));
  }

  ReplyBuilder& part(PartKindEnum kind, const Bytes& data, int arguments = 1, unsigned char attributes = 0) {
    Communication::Protocol::Part p = m_segment.AddPart(kind, static_cast<unsigned>(data.size()));
    // Empty data leaves a part that consists of its header only.
    if (!data.empty()) {
      EXPECT_EQ(p.AddData(data.data(), static_cast<unsigned>(data.size())), Communication::Protocol::PI_OK);
    }
    p.setArgumentCount(arguments);
    // The attributes byte is written straight into the raw part header at its offset.
    reinterpret_cast<unsigned char*>(p.getRawPart())[Communication::Protocol::PartHeader::Attributes] = attributes;
    m_segment.ClosePart(p);
    return *this;
  }
  ReplyBuilder& metadata(const std::vector<Column>& columns) {
    using namespace Communication::Protocol;
    Part p = m_segment.AddPart(PartKindEnum::ResultSetMetadata, 0);
    p.setArgumentCount(static_cast<int>(columns.size()));
    ResultSetMetaDataPart writer(p.getRawPart());
    for (const Column& c : columns) {
      const auto* name = reinterpret_cast<const unsigned char*>(c.name.data());
      (void)writer.addOutputColumnMetaData(0x02, DataTypeCodeEnum(c.code), c.fraction, c.length, nullptr, 0, nullptr, 0,
                                           name, int(c.name.size()), name, int(c.name.size()), 0, 0, nullptr);
    }
    m_segment.ClosePart(writer);
    return *this;
  }
  // Only the last of the eight bytes varies, which is enough to tell two result sets apart.
  ReplyBuilder& resultSetID(unsigned char last) {
    return part(PartKindEnum::ResultSetId, Bytes{1, 2, 3, 4, 5, 6, 7, last});
  }

  // A copy on the global allocator, owned by `reply` from here on.
  void into(VELQOR::ReplyPacket& reply, int connectionID = 1) const {
    // Just the header and the part bytes in use are copied, not the whole vector of 65536 bytes by
    // default.
    const unsigned size = Communication::Protocol::PacketHeader::Size + m_packet.getVarpartLength();
    void* buffer = mion::allocator::global_allocator().allocate(size);
    std::memcpy(buffer, m_bytes.data(), size);
    // A null connection means the buffer goes back to the allocator. Moving it through a temporary
    // packet lets `reply` give up what it held before.
    VELQOR::ReplyPacket made(buffer, size, &mion::allocator::global_allocator(), nullptr, connectionID);
    made.movePacketMemoryTo(reply);
  }
  Communication::Protocol::ReplySegment& segment() { return m_segment; }

 private:
  Communication::Protocol::RawPacket* raw() {
    return reinterpret_cast<Communication::Protocol::RawPacket*>(m_bytes.data());
  }
  Bytes m_bytes;
  Communication::Protocol::ReplyPacket m_packet;
  Communication::Protocol::ReplySegment m_segment;
};

}  // namespace reply_test
