// Arbitrary bytes as a whole received reply, segment count and segment and
// part lengths included, in a buffer of exactly that size: the request
// cycle's one walk validates and indexes it, and what the cycle reads before
// any statement sees the reply comes from that index: the first segment, the
// parts it looks up by kind, the statement context's records and the
// transaction flags. Every part found goes through the protocol readers.

#include <cstddef>
#include <cstring>

#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"
#include "Interfaces/VELQOR/Packet/TransactionFlagsReader.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "fuzz_protocol_walk.hpp"
#include "mio/base/impl/allocator.hpp"

using Communication::Protocol::PartKindEnum;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  mion::allocator& allocator = mion::allocator::global_allocator();
  void* buffer = allocator.allocate(size == 0 ? 1 : size);
  if (size != 0) std::memcpy(buffer, data, size);
  VELQOR::ReplyPacket reply;
  reply.adopt(buffer, static_cast<std::uint32_t>(size), &allocator, nullptr, 1);
  if (!reply.validateAndIndexParts(static_cast<unsigned>(size))) return 0;
  const Communication::Protocol::ReplySegment first = reply.GetFirstSegment();
  if (first.isEmpty()) return 0;
  fuzz_protocol::g_sink = fuzz_protocol::g_sink + static_cast<unsigned>(first.getFunctionCode().raw()) +
                          static_cast<unsigned>(first.getSegmentKind());
  static const PartKindEnum kinds[] = {
      PartKindEnum::Error,
      PartKindEnum::TopologyInformation,
      PartKindEnum::SessionVariable,
      PartKindEnum::StatementContext,
      PartKindEnum::TransactionFlags,
      PartKindEnum::WorkloadReplayContext,
      PartKindEnum::StatementId,
      PartKindEnum::ParameterMetadata,
      PartKindEnum::ResultSetMetadata,
      PartKindEnum::ResultSet,
      PartKindEnum::RowsAffected,
      PartKindEnum::TableLocation,
  };
  for (const PartKindEnum kind : kinds) {
    const Communication::Protocol::Part part = reply.findPart(kind);
    if (reply.mayCarry(kind) && !part.isEmpty()) fuzz_protocol::walkPart(part);
  }
  if (const VELQOR::StatementContextRecords* records = reply.statementContextRecords()) {
    if (records->sequenceInfo != nullptr) fuzz_protocol::touch(records->sequenceInfo, records->sequenceInfoLength);
    fuzz_protocol::g_sink = fuzz_protocol::g_sink +
                            static_cast<unsigned>(records->processingTime + records->cpuTime + records->memoryUsage);
  }
  Communication::Protocol::TransactionFlagPart flags(reply.findPart(PartKindEnum::TransactionFlags));
  if (!flags.isEmpty()) {
    VELQOR::TransactionFlagsReader reader;
    fuzz_protocol::g_sink = fuzz_protocol::g_sink + reader.read(flags).set;
  }
  return 0;
}
