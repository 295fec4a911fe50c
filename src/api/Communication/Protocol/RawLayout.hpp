#pragma once
// Byte layout of the packet, segment and part headers. The views address fields
// by these offsets; buffers are plain bytes with no alignment promise.

#include "EnumContainers.hpp"
#include "ProtocolEnums.hpp"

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
