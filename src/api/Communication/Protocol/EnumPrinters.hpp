#pragma once
// Stream output of the protocol enumerations and sets, as the packet trace
// prints them. Unnamed values print as "INVALID(n)" (connect option keys and
// partition methods as "UNKNOWN(n)", segment kinds as a bare "INVALID").

#include "api/Communication/Protocol/EnumContainers.hpp"
#include "api/Communication/Protocol/ProtocolEnums.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "mio/base/impl/ostream.hpp"

namespace Communication::Protocol {

using TraceStream = mion::basic_ostream<char, mion::char_traits<char>>;

// A message type byte that prints through the message type names.
struct MessageType {
  MessageTypeEnum value;
  constexpr MessageType(MessageTypeEnum v = MessageTypeEnum{}) : value(v) {}  // NOLINT: implicit by design
};

// Name of a service kind of the topology information, null for unnamed kinds.
const char* serviceTypeName(int type);

TraceStream& operator<<(TraceStream& os, PartKind kind);
TraceStream& operator<<(TraceStream& os, SegmentKind kind);
TraceStream& operator<<(TraceStream& os, FunctionCodeEnum code);
TraceStream& operator<<(TraceStream& os, FunctionCode code);
TraceStream& operator<<(TraceStream& os, MessageTypeEnum type);
TraceStream& operator<<(TraceStream& os, MessageType type);
TraceStream& operator<<(TraceStream& os, PartAttributes attributes);
TraceStream& operator<<(TraceStream& os, CommandOptions options);
TraceStream& operator<<(TraceStream& os, ConnectOptionKey key);
TraceStream& operator<<(TraceStream& os, ServiceType type);
TraceStream& operator<<(TraceStream& os, PartitionMethodEnum method);

namespace impl {
// name, or prefix + decimal value + ")" when name is null.
TraceStream& printNameOr(TraceStream& os, const char* name, const char* prefix, long value);
}  // namespace impl

}  // namespace Communication::Protocol
