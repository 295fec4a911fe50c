#pragma once
// Byte layout of the packet, segment and part headers. The views address fields
// by these offsets; buffers are plain bytes with no alignment promise.

#include "api/Communication/Protocol/EnumContainers.hpp"
#include "api/Communication/Protocol/ProtocolEnums.hpp"

namespace Communication::Protocol {

// Opaque: a raw pointer marks where a header starts; its fields are reached
// through the byte offsets below.
struct RawPacket;
struct RawSegment;
struct RawPart;

inline unsigned char* bytesOf(RawPacket* p) { return reinterpret_cast<unsigned char*>(p); }
inline unsigned char* bytesOf(RawSegment* p) { return reinterpret_cast<unsigned char*>(p); }
inline unsigned char* bytesOf(RawPart* p) { return reinterpret_cast<unsigned char*>(p); }
inline const unsigned char* bytesOf(const RawPacket* p) { return reinterpret_cast<const unsigned char*>(p); }
inline const unsigned char* bytesOf(const RawSegment* p) { return reinterpret_cast<const unsigned char*>(p); }
inline const unsigned char* bytesOf(const RawPart* p) { return reinterpret_cast<const unsigned char*>(p); }

namespace PacketHeader {
constexpr unsigned SessionId = 0;            // 8, signed
constexpr unsigned PacketCount = 8;          // 4, signed
constexpr unsigned VarpartLength = 12;       // 4, unsigned
constexpr unsigned VarpartSize = 16;         // 4, unsigned
constexpr unsigned NoOfSegments = 20;        // 2, signed
constexpr unsigned PacketOptions = 22;       // 1
constexpr unsigned Reserved1 = 23;           // 1
constexpr unsigned UncompressedLength = 24;  // 4, unsigned
constexpr unsigned Reserved2 = 28;           // 4
constexpr unsigned Size = 32;
constexpr unsigned char OptionCompressed = 0x02;
}  // namespace PacketHeader

namespace SegmentHeader {
constexpr unsigned Length = 0;           // 4, signed
constexpr unsigned Offset = 4;           // 4, signed
constexpr unsigned NoOfParts = 8;        // 2, signed
constexpr unsigned Number = 10;          // 2, signed
constexpr unsigned Kind = 12;            // 1
constexpr unsigned MessageType = 13;     // 1, request
constexpr unsigned CommitFlag = 14;      // 1, request
constexpr unsigned CommandOptions = 15;  // 1, request
constexpr unsigned ReplyFlag = 13;       // 1, reply
constexpr unsigned FunctionCode = 14;    // 2, reply
constexpr unsigned Reserved = 16;        // 8
constexpr unsigned Size = 24;
}  // namespace SegmentHeader

namespace PartHeader {
constexpr unsigned Kind = 0;              // 1
constexpr unsigned Attributes = 1;        // 1
constexpr unsigned ArgumentCount = 2;     // 2, signed; -1: the big count holds it
constexpr unsigned BigArgumentCount = 4;  // 4, signed
constexpr unsigned BufferLength = 8;      // 4, signed
constexpr unsigned BufferSize = 12;       // 4, signed
constexpr unsigned Size = 16;
}  // namespace PartHeader

// Part bodies: the entries of the parts whose fields the codec reads, writes or
// converts between byte orders. Offsets are from the entry's start.

namespace ErrorEntryLayout {
constexpr unsigned Code = 0;        // 4, signed
constexpr unsigned Position = 4;    // 4, signed
constexpr unsigned TextLength = 8;  // 4, unsigned
constexpr unsigned Level = 12;      // 1
constexpr unsigned SqlState = 13;   // 5
constexpr unsigned Text = 18;       // text, a terminating byte, padding to 8
constexpr unsigned Size = 18;       // fixed part
}  // namespace ErrorEntryLayout

namespace ReadLobRequestLayout {
constexpr unsigned Locator = 0;    // 8
constexpr unsigned Offset = 8;     // 8, signed
constexpr unsigned Length = 16;    // 4, unsigned
constexpr unsigned Reserved = 20;  // 4
constexpr unsigned Size = 24;
}  // namespace ReadLobRequestLayout

namespace ReadLobReplyLayout {
constexpr unsigned Locator = 0;      // 8
constexpr unsigned Options = 8;      // 1
constexpr unsigned ChunkLength = 9;  // 4, unsigned
constexpr unsigned Reserved = 13;    // 3
constexpr unsigned Size = 16;        // then the chunk
}  // namespace ReadLobReplyLayout

namespace WriteLobRequestLayout {
constexpr unsigned Locator = 0;       // 8
constexpr unsigned Options = 8;       // 1
constexpr unsigned Offset = 9;        // 8, signed
constexpr unsigned ChunkLength = 17;  // 4, unsigned
constexpr unsigned Size = 21;         // then the chunk
}  // namespace WriteLobRequestLayout

namespace FindLobRequestLayout {
constexpr unsigned Locator = 0;         // 8
constexpr unsigned Offset = 8;          // 8, signed
constexpr unsigned PatternLength = 16;  // 4, unsigned
constexpr unsigned Pattern = 20;        // 260
constexpr unsigned Size = 280;
}  // namespace FindLobRequestLayout

namespace FindLobReplyLayout {
constexpr unsigned Offset = 0;  // 8, signed
constexpr unsigned Size = 8;
}  // namespace FindLobReplyLayout

namespace ParameterMetadataLayout {
constexpr unsigned Options = 0;       // 1
constexpr unsigned TypeCode = 1;      // 1
constexpr unsigned Mode = 2;          // 1
constexpr unsigned NameOffset = 4;    // 4, unsigned
constexpr unsigned Length = 8;        // 2, signed
constexpr unsigned Fraction = 10;     // 2
constexpr unsigned Attribute12 = 12;  // 2
constexpr unsigned Attribute14 = 14;  // 2
constexpr unsigned Size = 16;
}  // namespace ParameterMetadataLayout

namespace ResultSetMetadataLayout {
constexpr unsigned Options = 0;             // 1
constexpr unsigned TypeCode = 1;            // 1
constexpr unsigned Fraction = 2;            // 2
constexpr unsigned Length = 4;              // 2, signed
constexpr unsigned Attribute6 = 6;          // 2
constexpr unsigned TableNameOffset = 8;     // 4, unsigned
constexpr unsigned SchemaNameOffset = 12;   // 4, unsigned
constexpr unsigned ColumnNameOffset = 16;   // 4, unsigned
constexpr unsigned ColumnLabelOffset = 20;  // 4, unsigned
constexpr unsigned Size = 24;
}  // namespace ResultSetMetadataLayout

namespace PartitionHeaderLayout {
constexpr unsigned Method = 0;            // 1, then 3 reserved
constexpr unsigned RangeCount = 4;        // 4, signed
constexpr unsigned ParameterCount = 8;    // 4, signed
constexpr unsigned AssignmentCount = 12;  // 4, signed
constexpr unsigned Size = 16;
constexpr unsigned ParameterSize = 8;   // a 4-byte index, then 4 bytes
constexpr unsigned AssignmentHead = 8;  // 4-byte site, 4-byte word count with its flag
}  // namespace PartitionHeaderLayout

namespace PlxRequestPreambleLayout {
constexpr unsigned TransportType = 0;   // 4, signed
constexpr unsigned Version = 4;         // 2 + 2
constexpr unsigned MetadataLength = 8;  // 8, unsigned
constexpr unsigned Size = 16;
}  // namespace PlxRequestPreambleLayout

namespace PlxReplyPreambleLayout {
constexpr unsigned Version = 0;         // 2 + 2
constexpr unsigned MetadataLength = 4;  // 8, unsigned, not aligned
constexpr unsigned Size = 12;
}  // namespace PlxReplyPreambleLayout

constexpr short MaxPartsPerSegment = 32767;

using PartKind = EnumContainer<PartKindEnum, 79, unsigned char>;
using SegmentKind = EnumContainer<SegmentKindEnum, 6, unsigned char>;
using FunctionCode = EnumContainer<FunctionCodeEnum, 29, short>;
using ConnectOptionKey = EnumContainer<ConnectOptionsEnum, 57, unsigned char>;
using SiteTypeContainer = EnumContainer<SiteType, 4, unsigned char>;
using DataFormatVersion = EnumContainer<DataFormatVersionEnum, 9, unsigned char>;
using PartAttributes = SmallSetContainer<PartAttributesEnum, 7>;
using CommandOptions = SmallSetContainer<CommandOptionEnum, 7>;
using LOBOptions = SmallSetContainer<LOBOptionsTypeEnum, 7>;
using TypeCodeSet = SetContainer<DataTypeCodeEnum, 256>;

}  // namespace Communication::Protocol
