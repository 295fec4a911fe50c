#pragma once
// Readable text of request and reply packets for the client trace: the
// packet header, each segment and each part with a hex dump of its data, in
// the short or full form chosen by MaxPacketTraceSize. The bytes of an
// AUTHENTICATION part are never printed, only its length.

#include <cstddef>

#include "Interfaces/Foundation/Trace/PacketTraceSize.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/EnumPrinters.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/ReplySegment.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"

namespace Communication::Protocol {

struct _tracebuffer {
  const void* data;
  std::size_t length;
};

TraceStream& operator<<(TraceStream& os, const RequestPacket& packet);
TraceStream& operator<<(TraceStream& os, const ReplyPacket& packet);
TraceStream& trace_segment(TraceStream& os, const RequestSegment& segment, int index, int count, bool swapped);
TraceStream& trace_segment(TraceStream& os, const ReplySegment& segment, int index, int count, bool swapped);
TraceStream& trace_part(TraceStream& os, int index, const Part& part, bool swapped);
TraceStream& operator<<(TraceStream& os, const Part& part);
TraceStream& operator<<(TraceStream& os, const _tracebuffer& buffer);
TraceStream& operator<<(TraceStream& os, ConnectOptionsPart& part);

}  // namespace Communication::Protocol
