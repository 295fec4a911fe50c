/*
 * Sends the fetch requests of one server cursor and holds the column facts that its fetch chunks
 * read. The public fetch methods differ only in message type, offset and waiting, and all of them
 * go through executeFetchCommand. That method gets a packet from the host, joins the cursor's
 * connection to the transaction, writes the request parts and sends them. Failures are gathered in
 * m_error, which has to be read before the next command clears it.
 */
#include "Interfaces/VELQOR/ResultSet/FetchInfo.hpp"

#include <cstring>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorCollection.hpp"
#include "Interfaces/VELQOR/Lob/FetchCommandHost.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "api/Communication/Protocol/EnumPrinters.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

using Communication::Protocol::MessageTypeEnum;

namespace {

// Request and reply, counted as a fetch by the request cycle.
constexpr std::uint32_t FetchExecutionFlags = 0x0042;

}  // namespace

// The encrypted forms follow by adding 128: 25 gives 153 and 51 gives 179, while 53 would give
// 181, which is not listed. The answer reaches FetchChunk through hasLOBColumn: for a code missing
// here, a forward-only result would be taken as closed with its last packet.
bool FetchInfo::isLOBTypeCode(int code) noexcept {
  switch (code) {
    case 25:
    case 26:
    case 27:
    case 31:
    case 32:
    case 51:
    case 53:
    case 153:
    case 154:
    case 155:
    case 159:
    case 160:
    case 179:
      return true;
    default:
      return false;
  }
}

// Without translators m_columnCount is 0, so getColumnTranslator returns null for each index and
// does not touch the null array.
FetchInfo::FetchInfo(Connection* connection, FetchCommandHost& host, const ResultSetID& id,
                     Conversion::Translator* const* translators,
                     const Communication::Protocol::DataTypeCodeEnum* typeCodes, std::int32_t columnCount,
                     Communication::Protocol::DataFormatVersionEnum dataFormatVersion)
    : ConnectionItem(connection),
      m_host(host),
      m_resultSetID(id),
      m_translators(translators),
      m_columnCount(translators != nullptr ? columnCount : 0) {
  // Only pointers into the caller's array are kept, and chunks are given these same pointers, so
  // the array has to stay in place. Without type codes both ends are null, an empty range.
  m_columns.typesBegin = typeCodes;
  m_columns.typesEnd = typeCodes != nullptr ? typeCodes + columnCount : typeCodes;
  m_columns.dataFormatVersion = dataFormatVersion;
  // Runs over columnCount rather than m_columnCount, so LOB columns are found even when there are
  // no translators.
  for (std::int32_t i = 0; typeCodes != nullptr && i < columnCount; ++i) {
    m_columns.hasLOBColumn = m_columns.hasLOBColumn || isLOBTypeCode(int(typeCodes[i]));
  }
}

FetchInfo::FetchInfo(Connection* connection, FetchCommandHost& host, const ResultSetID& id,
                     Conversion::TranslatorCollection* columns, bool borrowed,
                     Communication::Protocol::DataFormatVersionEnum dataFormatVersion)
    : FetchInfo(connection, host, id, columns != nullptr ? columns->translators() : nullptr,
                columns != nullptr ? columns->typeCodes() : nullptr, columns != nullptr ? columns->size() : 0,
                dataFormatVersion) {
  // A null collection gives fetch information with no columns and an estimated row size of 0. A
  // borrowed one leaves m_ownedColumns null, which keeps the destructor away from it.
  if (columns != nullptr) {
    m_estimatedRowSize = columns->getEstimatedRowSize();
    if (!borrowed) m_ownedColumns = columns;
  }
}

FetchInfo::~FetchInfo() {
  if (m_ownedColumns != nullptr) {
    // The allocator has to be fetched first, since the collection cannot be asked for it once
    // destroyed. The memory goes back to that allocator, so a plain delete would not do.
    mion::allocator& allocator = m_ownedColumns->getAllocator();
    m_ownedColumns->~TranslatorCollection();
    allocator.deallocate(m_ownedColumns);
  }
}

VELQOR_Retcode FetchInfo::executeFetchNext(std::int64_t size, ReplyPacket& reply) {
  return executeFetchCommand(MessageTypeEnum::FetchNext, size, reply, 0, false);
}

VELQOR_Retcode FetchInfo::executeFetchFirst(std::int64_t size, ReplyPacket& reply) {
  return executeFetchCommand(MessageTypeEnum::FetchFirst, size, reply, 0, false);
}

// Position 0 goes out without an offset part, because executeFetchCommand adds one only for other
// values.
VELQOR_Retcode FetchInfo::executeFetchAbsolute(std::int64_t position, std::int64_t size, ReplyPacket& reply) {
  return executeFetchCommand(MessageTypeEnum::FetchAbsolute, size, reply, position, false);
}

VELQOR_Retcode FetchInfo::executeFetchRelative(std::int64_t position, std::int64_t size, ReplyPacket& reply) {
  return executeFetchCommand(MessageTypeEnum::FetchRelative, size, reply, position, false);
}

VELQOR_Retcode FetchInfo::sendPrefetchNext(std::int64_t size) {
  // Fills the reply parameter only; the asynchronous path does not touch it.
  ReplyPacket scratch;
  return executeFetchCommand(MessageTypeEnum::FetchNext, size, scratch, 0, true);
}

VELQOR_Retcode FetchInfo::executeFetchCommand(MessageTypeEnum command, std::int64_t size, ReplyPacket& reply,
                                              std::int64_t offset, bool async) {
  const RuntimeItem item = m_host.getRuntimeItem();
  Tracer* tracer = item.tracer;
  if (tracer != nullptr && TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Sql)) {
    if (auto* os = tracer->getStream()) {
      *os << "\n::FETCH " << m_resultSetID << " " << currenttime << "\nFETCH TYPE: " << command
          << "\nFETCH SIZE: " << static_cast<long long>(size) << "\n";
      if (offset != 0) {
        *os << "FETCH OFFSET: " << static_cast<long long>(offset) << "\n";
      }
    }
  }
  RequestPacket packet(item);
  // Counted before anything can fail, so an attempt that sends no request counts too.
  m_host.countFetch();
  // What an earlier command left is not this one's outcome.
  m_error.clear();
  // Once this succeeds, each return below destroys the packet itself; a new early return has to do
  // the same.
  VELQOR_Retcode rc = m_host.getRequestPacket(packet, m_error);
  if (rc != VELQOR_OK) {
    return rc;
  }
  // The cursor belongs to the connection named in its id, so the request must go there. The
  // returned id addresses both the segment and the send; 0 means the join failed.
  const int connectionID = m_host.joinToCurrentTransaction(m_resultSetID.getConnectionID(), m_error);
  if (connectionID == 0) {
    packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  Communication::Protocol::RequestSegment segment =
      packet.addSegment(command, m_host.isAutoCommit(), false, m_host.getRequestConnection(), connectionID,
                        m_host.getQueryTimeout(), false);
  unsigned char id[ResultSetID::Size];
  std::memcpy(id, m_resultSetID.getID(), sizeof id);
  // The parts are added in the order id, size, offset, and the first failure skips the rest. The
  // size is narrowed to int, so callers must keep it within that range.
  if (segment.isEmpty() || segment.AddResultSetIDPart(id) != Communication::Protocol::PI_OK ||
      segment.addFetchSize(static_cast<int>(size)) != Communication::Protocol::PI_OK ||
      (offset != 0 && segment.addFetchOffset(offset) != Communication::Protocol::PI_OK)) {
    m_error.setRuntimeError(tracer, ERR_INVALID_REQUEST_PACKET);
    packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  if (async) {
    rc = m_host.sqlasend(connectionID, packet, FetchExecutionFlags, m_error);
  } else {
    rc = m_host.sqlaexecute(connectionID, packet, reply, FetchExecutionFlags, m_error);
    // An error in m_error overrides the return code, so a synchronous fetch cannot report success
    // with an error set. The asynchronous branch passes on the code of the send alone.
    if (m_error) {
      rc = VELQOR_NOT_OK;
    }
  }
  packet.destroy(true);
  return rc;
}

}  // namespace VELQOR
