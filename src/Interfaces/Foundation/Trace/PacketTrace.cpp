/*
 * Prints request and reply packets as indented text by reading header fields straight from the raw
 * wire bytes, in the byte order the packet reports. The packet inserters share tracePacket, which
 * walks the segments and passes each one to trace_segment; that prints the segment header and lets
 * traceParts walk the parts with trace_part. Each level loads MaxPacketTraceSize for itself, so
 * short or full form is settled per packet header, segment and part. Segments and parts are found
 * from their predecessor, so an invalid one ends its walk.
 */
#include "Interfaces/Foundation/Trace/PacketTrace.hpp"

#include <cstdio>
#include <cstring>

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/EnumNames.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace Communication::Protocol {

namespace {

// Flushes after the newline, so a finished line does not stay behind in the stream's buffer if the
// process stops soon after.
TraceStream& endl(TraceStream& os) {
  os.put('\n');
  return os.flush();
}

// The offset counts bytes from the start of the given header. swapped comes from the packet,
// because segment and part headers are not asked for their byte order.
template <class T>
T field(unsigned char* header, unsigned offset, bool swapped) {
  return detail::loadOrder<T>(header + offset, swapped);
}

// Part kinds whose data trace_part leaves out of the full form. The short form dumps only kinds
// 10, 13 and 45, so their data does not appear there either.
constexpr unsigned char AuthenticationKind = 33;
constexpr unsigned char ItabResultChunkKind = 56;

// Header fields that request and reply segments have in common, already converted by field; kind
// is a single byte and needs no conversion.
struct SegmentFields {
  int length;
  int offset;
  short parts;
  short number;
  unsigned char kind;
};

SegmentFields segmentFields(const Segment& segment, bool swapped) {
  unsigned char* h = bytesOf(segment.getRawSegment());
  return {field<int>(h, SegmentHeader::Length, swapped), field<int>(h, SegmentHeader::Offset, swapped),
          field<short>(h, SegmentHeader::NoOfParts, swapped), field<short>(h, SegmentHeader::Number, swapped),
          h[SegmentHeader::Kind]};
}

// The two packet classes spell this accessor differently; the overloads let tracePacket serve
// both, and their return type selects the matching trace_segment.
RequestSegment firstSegment(const RequestPacket& p) { return p.getFirstSegment(); }
ReplySegment firstSegment(const ReplyPacket& p) { return p.GetFirstSegment(); }

template <class PacketT>
TraceStream& tracePacket(TraceStream& os, const PacketT& packet, const char* open, const char* close) {
  os << open;
  endl(os);
  // An empty packet is reported before any header field is read.
  if (packet.isEmpty()) {
    os << "  ***INVALID***";
    endl(os);
    os << close;
    return endl(os);
  }
  const bool full = MaxPacketTraceSize.load(std::memory_order_relaxed) != 0;
  const bool swapped = packet.isSwapped();
  unsigned char* h = bytesOf(packet.getRawPacket());
  const unsigned varpartLength = field<unsigned>(h, PacketHeader::VarpartLength, swapped);
  const unsigned compressed = field<unsigned>(h, PacketHeader::UncompressedLength, swapped);
  const short count = field<short>(h, PacketHeader::NoOfSegments, swapped);
  if (full) {
    os << "  SESSION ID: " << static_cast<unsigned long long>(field<long long>(h, PacketHeader::SessionId, swapped))
       << " PACKET COUNT: " << field<int>(h, PacketHeader::PacketCount, swapped);
    endl(os);
    os << "  VARPART LENGTH: " << varpartLength
       << " VARPART SIZE: " << field<unsigned>(h, PacketHeader::VarpartSize, swapped);
    endl(os);
    if (compressed != 0) {
      char rate[32];
      // 32 is added to both lengths before dividing: a varpartLength of 968 and a compressed of
      // 468 give 1000 / 500, printed as 2.00.
      std::snprintf(rate, sizeof(rate), "%.2f",
                    static_cast<double>(static_cast<float>(varpartLength + 32) / static_cast<float>(compressed + 32)));
      os << "  COMPRESSED VARPART LENGTH: " << compressed << " (COMPRESSION RATE: " << rate << ")";
      endl(os);
    }
    os << "  NO OF SEGMENTS: " << count;
    endl(os);
  }
  // The count is a signed short from the header, so a negative value skips the walk just as 0
  // does.
  if (count > 0) {
    auto segment = firstSegment(packet);
    for (int i = 1; i <= count; ++i) {
      if (i > 1) segment = packet.GetNextSegment(segment);
      if (segment.isEmpty()) {
        os << "    SEGMENT " << i << " OF " << count << " INVALID";
        return endl(os);
      }
      trace_segment(os, segment, i, count, swapped);
    }
  }
  os << close;
  return endl(os);
}

// Runs in both trace forms. The count was read from the segment header by the caller, so each part
// is still checked for being empty before it is printed.
TraceStream& traceParts(TraceStream& os, const Segment& segment, short count, bool swapped) {
  if (count == 0) return os;
  Part part = segment.getFirstPart(swapped);
  for (int i = 1; i <= count; ++i) {
    if (i > 1) part = segment.GetNextPart(part, swapped);
    if (part.isEmpty()) {
      os << "        PART ***INVALID ***";
      return endl(os);
    }
    trace_part(os, i, part, swapped);
  }
  return os;
}

}  // namespace

TraceStream& operator<<(TraceStream& os, const RequestPacket& packet) {
  return tracePacket(os, packet, "<REQUEST>", "</REQUEST>");
}

TraceStream& operator<<(TraceStream& os, const ReplyPacket& packet) {
  return tracePacket(os, packet, "<REPLY>", "</REPLY>");
}

TraceStream& trace_segment(TraceStream& os, const RequestSegment& segment, int index, int count, bool swapped) {
  const SegmentFields f = segmentFields(segment, swapped);
  unsigned char* h = bytesOf(segment.getRawSegment());
  const MessageType type(static_cast<MessageTypeEnum>(h[SegmentHeader::MessageType]));
  const unsigned char commit = h[SegmentHeader::CommitFlag];
  const CommandOptions options(h[SegmentHeader::CommandOptions]);
  if (MaxPacketTraceSize.load(std::memory_order_relaxed) != 0) {
    os << "    SEGMENT " << index << " OF " << count << " MESSAGE TYPE: " << type;
    endl(os);
    os << "      LENGTH: " << f.length << " OFFSET: " << f.offset;
    endl(os);
    os << "      NO OF PARTS: " << f.parts << " NUMBER: " << f.number;
    // Marks a segment whose stored number differs from its position, which counts from 1: number 3
    // in second place prints as "NUMBER: 3(!)".
    if (f.number != index) os << "(!)";
    endl(os);
    os << "      KIND: " << SegmentKind(static_cast<SegmentKindEnum>(f.kind))
       << " AUTOCOMMIT: " << (commit != 0 ? "1" : "0");
    endl(os);
    os << "      OPTIONS: " << options;
    endl(os);
  } else {
    os << "  MESSAGE TYPE: " << type;
    const unsigned char t = static_cast<unsigned char>(type.value);
    // The short form shows autocommit only for these message types, and options only when at least
    // one bit is set; the full form prints both regardless.
    if (t == 2 || t == 3 || t == 13 || t == 78) os << ", AUTOCOMMIT: " << (commit != 0 ? "1" : "0");
    if (options.raw() != 0) os << ", OPTIONS: " << options;
    endl(os);
  }
  return traceParts(os, segment, f.parts, swapped);
}

TraceStream& trace_segment(TraceStream& os, const ReplySegment& segment, int index, int count, bool swapped) {
  const SegmentFields f = segmentFields(segment, swapped);
  unsigned char* h = bytesOf(segment.getRawSegment());
  const short function = field<short>(h, SegmentHeader::FunctionCode, swapped);
  const SegmentKind kind(static_cast<SegmentKindEnum>(f.kind));
  // Replies of other kinds get this single line, and their parts are not walked.
  if (f.kind != 2 && f.kind != 5) {
    os << "    SEGMENT " << index << "      KIND: " << kind;
    return endl(os);
  }
  if (MaxPacketTraceSize.load(std::memory_order_relaxed) != 0) {
    os << "    SEGMENT " << index;
    endl(os);
    os << "      LENGTH: " << f.length << " OFFSET: " << f.offset;
    endl(os);
    os << "      NO OF PARTS: " << f.parts << " NUMBER: " << f.number;
    if (f.number != index) os << "(!)";
    endl(os);
    os << "      KIND: " << kind;
    endl(os);
    os << "      FUNCTION CODE: " << function;
    endl(os);
  } else {
    // A segment of kind 2 with function code 0 adds no line of its own in the short form; its
    // parts follow directly.
    if (f.kind == 5) {
      os << "  KIND: " << kind;
      endl(os);
    }
    if (function != 0) {
      os << "  FUNCTION CODE: " << function;
      endl(os);
    }
  }
  (void)count;
  return traceParts(os, segment, f.parts, swapped);
}

TraceStream& trace_part(TraceStream& os, int index, const Part& part, bool swapped) {
  unsigned char* h = bytesOf(part.getRawPart());
  const unsigned char kindByte = h[PartHeader::Kind];
  const PartKind kind(static_cast<PartKindEnum>(kindByte));
  const PartAttributes attributes(h[PartHeader::Attributes]);
  const short shortCount = field<short>(h, PartHeader::ArgumentCount, swapped);
  // An argument count of -1 says that the real count is in the wider field. 40000 arguments exceed
  // the short's maximum of 32767, so they need -1 here and 40000 there.
  const int arguments = shortCount == -1 ? field<int>(h, PartHeader::BigArgumentCount, swapped) : shortCount;
  const int length = field<int>(h, PartHeader::BufferLength, swapped);
  const int size = field<int>(h, PartHeader::BufferSize, swapped);
  const unsigned char* data = h + PartHeader::Size;
  // A negative length becomes 0, since converting it to size_t would give a huge dump size.
  const std::size_t dataLength = length > 0 ? static_cast<std::size_t>(length) : 0;
  const int limit = MaxPacketTraceSize.load(std::memory_order_relaxed);
  if (limit != 0) {
    os << "      PART " << index << " " << kind;
    endl(os);
    os << "        LENGTH: " << length << " SIZE: " << size;
    endl(os);
    os << "        ARGUMENTS: " << arguments;
    endl(os);
    os << "        ATTRIBUTES: " << attributes;
    endl(os);
    os << "        DATA:";
    endl(os);
    if (kindByte == ItabResultChunkKind) {
      os << "        skip tracing of compressed itab result chunk";
      endl(os);
    } else if (kindByte == AuthenticationKind) {
      // Credentials never reach a trace.
    } else if (limit < 0 || static_cast<std::size_t>(limit) >= dataLength) {
      // A limit equal to the data length still counts as uncut, so the note below appears only
      // when bytes were left out.
      os << _tracebuffer{data, dataLength};
    } else {
      // With a limit of 100 and 250 bytes of data, this writes six full lines and one of 4 bytes,
      // then the note.
      os << _tracebuffer{data, static_cast<std::size_t>(limit)};
      os << "      <Remaining part data suppressed due to trace packet size limit of = " << limit << ">";
      endl(os);
    }
  } else {
    os << "    PART " << index << " " << kind << ", LENGTH: " << length;
    if (shortCount > 1 || shortCount == -1) os << ", ARGUMENTS: " << arguments;
    if (attributes.raw() != 0) os << ", ATTRIBUTES: " << attributes;
    endl(os);
    // The limit is 0 in this branch, so these kinds are dumped at full length.
    if (kindByte == 10 || kindByte == 13 || kindByte == 45) os << _tracebuffer{data, dataLength};
  }
  return os;
}

// A lone part has no packet to take the byte order or position from, so index 0 is printed and the
// fields are read as not swapped.
TraceStream& operator<<(TraceStream& os, const Part& part) { return trace_part(os, 0, part, false); }

TraceStream& operator<<(TraceStream& os, const _tracebuffer& buffer) {
  // 73 characters end exactly at the closing '|', without the seven trailing blanks of the
  // 80-character form.
  VELQOR::writeHexDump(os, buffer.data, buffer.length, 0, 73);
  return os;
}

// Takes the part by non-const reference because printing moves its read position: it is reset
// first and stays where the last nextOption left it.
TraceStream& operator<<(TraceStream& os, ConnectOptionsPart& part) {
  part.reset();
  for (;;) {
    const unsigned char type = part.getCurrentTypeCode();
    if (type != 0) {
      const unsigned char key = part.getCurrentKey();
      os << "\t" << ConnectOptionKey(static_cast<ConnectOptionsEnum>(key)) << ": ";
      switch (type) {
        case 3: {
          int value = 0;
          if (!part.getCurrentInt4(value)) value = 0;
          char hex[16];
          std::snprintf(hex, sizeof(hex), "%x", static_cast<unsigned>(value));
          os << value << " (0x" << hex << ")";
          // For this key each set bit from 0 to 14 is also named on its own line: the value 5
          // prints "5 (0x5)", then the names of bits 0 and 2.
          if (key == 53) {
            for (unsigned bit = 0; bit <= 14; ++bit) {
              if ((static_cast<unsigned>(value) >> bit) & 1u) {
                endl(os);
                os << "\t\t" << flagSet1Name(bit);
              }
            }
          }
          break;
        }
        case 29: {
          unsigned length = 0;
          const unsigned char* bytes = part.getCurrentString(length);
          if (bytes != nullptr && length > 0) os.write(reinterpret_cast<const char*>(bytes), length);
          break;
        }
        case 28: {
          // A value that cannot be read prints as false, the same as a stored 0.
          unsigned char value = 0;
          os << (part.getCurrentInt1(value) && value != 0 ? "true" : "false");
          break;
        }
        default:
          os << "UNEXPECTED TYPECODE(" << static_cast<int>(type) << ")";
          break;
      }
      endl(os);
    }
    if (part.nextOption() != PI_OK) break;
  }
  return os;
}

}  // namespace Communication::Protocol
