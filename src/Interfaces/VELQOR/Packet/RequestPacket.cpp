/*
 * Builds request packets: adds a segment with the connection-level parts it carries, swaps the
 * buffer for a larger one when a part outgrows it, and gives the buffer back to the lending
 * connection or the allocator. addSegment works on the session's pending state (queued drops,
 * client info, session variables) and clears what was sent once the segment is accepted. The
 * sizing functions work out the current size, the limit and the bytes in use and end in resize_,
 * which rebases the segment and part given to it. storeProfileFound_ later fills in the durations
 * addSegment left open, and keepStart saves a segment start for reuse.
 */
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnection.hpp"
#include "Interfaces/VELQOR/Packet/RequestStartImage.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/ClientInfoPart.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "mio/base/impl/allocator.hpp"

#include <cstring>

namespace VELQOR {

using namespace Communication::Protocol;

namespace {

constexpr unsigned PacketHeaderSize = 32;
constexpr unsigned ProfileRecordSize = RequestPacket::ProfileRecordSize;
constexpr ProfileElementEnum ProfileKeys[2] = {ProfileElementEnum::First, ProfileElementEnum::Second};
constexpr auto BigIntCode = static_cast<unsigned char>(DataTypeCodeEnum::BigInt);

// Writes the two records back to back, the send duration under the first key and the receive
// duration under the second. Key and type take one byte each, so the 8-byte value starts at offset
// 2, where it need not be aligned; hence memcpy.
void writeProfileRecords(unsigned char* records, const std::int64_t (&values)[2]) noexcept {
  for (int i = 0; i < 2; ++i) {
    unsigned char* record = records + i * ProfileRecordSize;
    record[0] = static_cast<unsigned char>(ProfileKeys[i]);
    record[1] = BigIntCode;
    std::memcpy(record + 2, &values[i], sizeof(std::int64_t));
  }
}

// Applies while the connection has no session whose limit could be asked; it is the largest signed
// 32-bit value.
constexpr std::uint64_t DefaultPacketSizeLimit = 2147483647u;
constexpr unsigned MinimumRoomBehindSegment = RequestPacket::MinimumRoomBehindSegment;

// The connection's trace stream when its SQL trace is at the level.
Tracer::ostream* sqlStream(RequestConnection& connection, int level) {
  Tracer* tracer = connection.getTracer();
  if (tracer == nullptr || !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::Sql, level)) {
    return nullptr;
  }
  return tracer->getStream();
}

}  // namespace

// A null buffer makes an empty packet, whose current size growth_ reports as 0.
RequestPacket::RequestPacket(void* buffer, unsigned long size, const RuntimeItem& item)
    : Communication::Protocol::RequestPacket(static_cast<RawPacket*>(buffer)), RuntimeItem(item) {
  if (buffer != nullptr) {
    reset(static_cast<unsigned>(size));
  }
}

void RequestPacket::destroy(bool resetView) {
  if (m_rawPacket == nullptr) {
    return;
  }
  // A lent buffer goes back with the size it was lent with, while one the packet allocated itself
  // goes to the allocator. The choice rests on the lender still being set, so it is cleared after
  // the release.
  if (rawPacketWasCachedByConnection()) {
    m_lendingConnection->releasePacket(m_rawPacket, m_lentSize);
    m_lendingConnection = nullptr;
    m_lentSize = 0;
  } else if (allocator != nullptr) {
    allocator->deallocate(m_rawPacket);
  }
  // The buffer is gone either way; only the byte order may stay.
  m_rawPacket = nullptr;
  m_profileOffset = 0;
  // resize_ passes false because the new buffer goes on with the same byte order.
  if (resetView) {
    m_endianness = HostByteOrder;
  }
}

// Hands the buffer out without releasing it. The caller has to give it back to the lender, or to
// the allocator when lender comes back null. Clearing m_rawPacket keeps destroy from returning the
// same buffer a second time.
void* RequestPacket::surrenderBuffer(RequestConnection*& lender) noexcept {
  void* buffer = m_rawPacket;
  lender = m_lendingConnection;
  m_rawPacket = nullptr;
  m_lendingConnection = nullptr;
  m_lentSize = 0;
  m_profileOffset = 0;
  m_endianness = HostByteOrder;
  return buffer;
}

// Overwrites the two durations in place in the first segment's Profile part, so no length or
// argument count changes. Without a buffer, a segment or that part, nothing happens.
void RequestPacket::storeProfileFound_(std::int64_t sendDuration, std::int64_t receiveDuration) {
  if (m_rawPacket == nullptr || getNumberOfSegments() < 1) {
    return;
  }
  const std::int64_t values[2] = {sendDuration, receiveDuration};
  ProfilePart part(getFirstSegment().FindPart(PartKind(PartKindEnum::Profile)));
  if (part.isEmpty()) {
    return;
  }
  // The part as addSegment writes it needs no search.
  auto* records = const_cast<unsigned char*>(part.getReadData());
  if (hasProfileLayout(records, part.getBufferLength())) {
    writeProfileRecords(records, values);
    return;
  }
  for (int i = 0; i < 2; ++i) {
    if (part.findOption(ProfileKeys[i]) != PI_OK) {
      continue;
    }
    // The value of a BIGINT record follows its key and type bytes.
    const unsigned char* record = part.getReadData(part.getCurrentOffset());
    // The whole record must lie within the part: one at offset 10 needs a part length of at least
    // 20, which is 10 + 2 + 8.
    if (record != nullptr && part.getCurrentOffset() + 2 + sizeof(std::int64_t) <= unsigned(part.getBufferLength())) {
      std::memcpy(const_cast<unsigned char*>(record) + 2, &values[i], sizeof(std::int64_t));
    }
  }
}

bool RequestPacket::isAutoCommit() const { return getFirstSegment().getCommit(); }

// Copies the packet header and the bytes written so far. The caller provides a target buffer with
// room for both. The profile offset counts from the packet's start and so holds for the copy as
// well.
void RequestPacket::moveTo(RequestPacket& target) const {
  if (m_rawPacket == nullptr || target.m_rawPacket == nullptr || target.m_rawPacket == m_rawPacket) {
    return;
  }
  std::memcpy(target.m_rawPacket, m_rawPacket, PacketHeaderSize + std::size_t(getVarpartLength()));
  target.m_profileOffset = m_profileOffset;
}

// Appends a segment and fills it in this order: session context, statement context, ids of
// statements to drop, client info with session variables, profile. An empty segment as the result
// means the request cannot be built in this packet as it stands.
RequestSegment RequestPacket::addSegment(MessageTypeEnum type, bool commit, bool scrollable,
                                         RequestConnection& connection, int physicalConnectionId, unsigned queryTimeout,
                                         bool fullCompileOnPrepare) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, connection.getTracer(), "RequestPacket::addSegment");
  m_tracingConnection = &connection;
  // Clears m_tracingConnection on each of the several return paths, so the packet keeps no pointer
  // to a connection that may end before it.
  struct ClearTracing {
    RequestConnection*& ref;
    ~ClearTracing() { ref = nullptr; }
  } clearTracing{m_tracingConnection};

  RequestSegment segment = Communication::Protocol::RequestPacket::addSegment(type);
  RequestSession* session = connection.findPhysicalConnection(physicalConnectionId);
  if (segment.isEmpty()) {
    return segment;
  }
  segment.setCommit(commit);

  if (physicalConnectionId != 0 && connection.isSessionContextHandlingNecessary()) {
    if (session == nullptr) {
      return segment;
    }
    // The context is due when this session's primary changed or when no request has carried it
    // yet.
    if (session->primarySessionChanged || !connection.isSessionContextSent()) {
      if (auto* os = sqlStream(connection, Trace::Info)) {
        *os << "SENDING CURRENT SESSION CONTEXT TO SESSION WITH ID " << session->sessionId;
        mion::endl(*os);
      }
      const int anchorId = connection.getAnchorConnectionId();
      const int primaryId = connection.getPrimaryConnection();
      // With an id of 0 or an unknown session no part is written and both marks stay as they are,
      // so a later request tries again.
      if (anchorId != 0 && primaryId != 0) {
        RequestSession* anchor = connection.findPhysicalConnection(anchorId);
        RequestSession* primary = connection.findPhysicalConnection(primaryId);
        if (anchor == nullptr || primary == nullptr) {
          if (auto* os = sqlStream(connection, Trace::Info)) {
            *os << "  ANCHOR  CONN ID: " << anchorId << ", anchorConn: " << static_cast<const void*>(anchor);
            mion::endl(*os);
            *os << "  PRIMARY CONN ID: " << primaryId << ", primaryConn: " << static_cast<const void*>(primary);
            mion::endl(*os);
          }
          return segment;
        }
        if (auto* os = sqlStream(connection, Trace::Info)) {
          *os << "  ANCHOR  CONN IS: " << anchor->serverConnectionId << " SESSION ID: " << anchor->sessionId;
          mion::endl(*os);
          *os << "  PRIMARY CONN IS: " << primary->serverConnectionId << " SESSION ID: " << primary->sessionId;
          mion::endl(*os);
        }
        SessionContextPart part(segment.addSessionContextPart());
        if (!part.isEmpty()) {
          if (part.addPrimarySessionInfo(primary->serverConnectionId, primary->host.data(),
                                         static_cast<unsigned>(primary->host.size()), primary->port,
                                         anchor->serverConnectionId, anchor->host.data(),
                                         static_cast<unsigned>(anchor->host.size()), anchor->port) == PI_OK) {
            segment.ClosePart(part);
          }
        }
        if (!connection.isSessionContextSent()) {
          if (auto* os = sqlStream(connection, Trace::DebugLevel)) {
            *os << "SESSION CONTEXT BEING SENT TO SERVER IN THE FIRST REQUEST PACKET AFTER ANCHOR CONNECT";
            mion::endl(*os);
          }
          connection.setSessionContextSent();
        }
        session->primarySessionChanged = false;
      } else if (auto* os = sqlStream(connection, Trace::Info)) {
        *os << "  ANCHOR  CONN ID: " << anchorId;
        mion::endl(*os);
        *os << "  PRIMARY CONN ID: " << primaryId;
        mion::endl(*os);
      }
    }
  }

  if (type != MessageTypeEnum::TarqStream) {
    if (queryTimeout != 0 && connection.isQueryTimeoutSupported()) {
      if (auto* os = sqlStream(connection, Trace::Info)) {
        *os << "QUERY TIMEOUT: " << queryTimeout;
        mion::endl(*os);
      }
    }
    // A statement context that does not fit is added before sending.
    (void)addStatementContextPart(segment, connection, queryTimeout, fullCompileOnPrepare);
  }

  if (scrollable) {
    segment.setCommandOption(CommandOptionEnum::ScrollableCursor);
  }

  std::size_t droppedIds = 0;
  bool clientInfoSent = false;
  SessionVariableCacheDelta* delta = nullptr;
  if (session != nullptr) {
    if (!session->lazyDropQueue.empty()) {
      DropStatementIDPart part(segment.addDropStatementIDPart());
      if (!part.isEmpty()) {
        // Ids that find no room stay queued for a later request.
        for (const auto& id : session->lazyDropQueue) {
          const unsigned char(&bytes)[8] = *reinterpret_cast<const unsigned char(*)[8]>(id.data());
          // The first id without room ends the loop, so droppedIds counts an unbroken run from the
          // front of the queue, which the erase at the end depends on.
          if (part.addStatementID(bytes) != PI_OK) {
            break;
          }
          ++droppedIds;
        }
        segment.ClosePart(part);
      }
    }
    delta = &session->getVariableCacheDelta();
    if (session->clientInfoChanged || delta->hasChanges()) {
      int rc = addClientInfoPart(segment, connection, *session, *delta);
      // A client info part that fitted is still refused when it leaves less than the minimum room,
      // as the request's own parts have to follow it. The check also replaces a failure reported
      // by addClientInfoPart.
      if (segment.getRemainingBytes() < MinimumRoomBehindSegment) {
        rc = SegmentFull;
      }
      if (rc != PartAdded) {
        if (rc == SegmentFull) {
          if (auto* os = sqlStream(connection, Trace::Error)) {
            *os << "NEW SEGMENT FULL DUE TO LARGE CLIENTINFO OR SESSION VARIABLES";
            mion::endl(*os);
          }
        }
        // The drop queue, clientInfoChanged and the variable delta are untouched up to here, so
        // the next attempt sends them again.
        return RequestSegment();
      }
      clientInfoSent = true;
    }
  }

  // The part is sent just to servers that skip parts they do not know. Both values are -1 until
  // storeProfileFound_ puts the measured durations in.
  if (connection.ignoresUnknownParts()) {
    ProfilePart part(segment.AddPart(PartKindEnum::Profile, 0));
    if (!part.isEmpty() && part.getFreeBytes() >= 2 * ProfileRecordSize) {
      // Both records at once, their size known.
      writeProfileRecords(part.getWriteData(), {-1, -1});
      part.setLength(part.getBufferLength() + int(2 * ProfileRecordSize));
      part.setArgumentCount(2);
      segment.ClosePart(part);
      // The offset is remembered for the first segment alone, the one storeProfileFound_ looks
      // into. It counts from the packet's start, so it stays right when the content moves to
      // another buffer; 0 stands for no known part.
      if (getNumberOfSegments() == 1) {
        m_profileOffset = static_cast<unsigned>(reinterpret_cast<unsigned char*>(part.getRawPart()) - bytes());
      }
    }
  }

  // The segment is accepted: what it carries is no longer owed to the server.
  if (session != nullptr) {
    // With 5 ids queued and room for 3, the first 3 are erased and 2 wait. Erasing them earlier
    // would lose them whenever the client info makes the segment fail.
    if (droppedIds != 0) {
      session->lazyDropQueue.erase(session->lazyDropQueue.begin(),
                                   session->lazyDropQueue.begin() + static_cast<std::ptrdiff_t>(droppedIds));
    }
    if (clientInfoSent) {
      if (!connection.getClientInfo().empty()) {
        session->clientInfoChanged = false;
      }
      delta->clearVariablesChanged();
    }
  }
  return segment;
}

// Saves the start of a packet with exactly one segment, so that a later request with the same
// inputs can copy it. The image is cleared first, so each early return leaves it empty.
void RequestPacket::keepStart(RequestStartImage& image, const RequestStartInputs& inputs,
                              RequestConnection& connection) const {
  image.clear();
  if (m_rawPacket == nullptr || getNumberOfSegments() != 1 ||
      std::uint64_t(getVarpartSize()) < std::uint64_t(getVarpartLength()) + MinimumRoomBehindSegment) {
    return;
  }
  RequestSegment segment = getFirstSegment();
  const unsigned char* start = bytes() + PacketHeaderSize;
  const StatementContextInfo& info = connection.getStatementSequenceInfo();
  unsigned contextOffset = 0;
  if (info.length != 0) {
    // Kept only with the session's sequence info in it, where the copies get theirs.
    StatementContextPart part(segment.FindPart(PartKind(PartKindEnum::StatementContext)));
    unsigned length = 0;
    const unsigned char* value = part.isEmpty() ? nullptr : part.findSequenceInfo(length);
    // The part must hold the sequence info the connection has now. Equal length is not enough, so
    // the change count noted when the part was written is compared too.
    if (value == nullptr || length != info.length || m_statementContextVersion != info.changeCount) {
      return;
    }
    contextOffset = static_cast<unsigned>(value - start);
  }
  // Offsets in the image count from behind the 32-byte packet header: a profile offset of 132 is
  // kept as 100, and 0 stays 0 for none.
  image.keep(inputs, start, getVarpartLength(), contextOffset, static_cast<unsigned>(info.length),
             m_profileOffset != 0 ? m_profileOffset - PacketHeaderSize : 0, connection.ignoresUnknownParts());
}

int RequestPacket::addStatementContextPart(RequestSegment& segment, RequestConnection& connection,
                                           unsigned queryTimeout, bool fullCompileOnPrepare) {
  StatementContextInfo& info = connection.getStatementSequenceInfo();
  // Before a reply has brought sequence info there is nothing to send, which counts as success.
  if (info.length == 0) {
    return PartAdded;
  }
  StatementContextPart part(segment.AddPart(PartKindEnum::StatementContext, 0));
  if (part.isEmpty()) {
    return SegmentFull;
  }
  // The flag is set for a Prepare alone, even if the caller asks for a full compile with another
  // request type.
  const unsigned char flag = fullCompileOnPrepare && segment.getMessageType() == MessageTypeEnum::Prepare ? 2 : 0;
  int rc = SegmentFull;
  if (part.setStatementContextInfo(info.buffer, static_cast<unsigned>(info.length), -1, nullptr, 0, flag,
                                   queryTimeout) == PI_OK) {
    // keepStart compares this number to see whether the info has changed since it was written
    // here.
    m_statementContextVersion = info.changeCount;
    rc = PartAdded;
  }
  segment.ClosePart(part);
  return rc;
}

// Writes name and value pairs, first the connection's client info and then the changed session
// variables; each pair counts as one argument. SegmentFull means that room ran out,
// ClientInfoUnsendable that a value cannot be sent whatever the room.
int RequestPacket::addClientInfoPart(RequestSegment& segment, RequestConnection& connection,
                                     RequestSession& /*session*/, SessionVariableCacheDelta& delta) {
  if (connection.hasClientInfoFailure()) {
    return ClientInfoUnsendable;
  }
  ClientInfoPart part(segment.AddPart(PartKindEnum::ClientInfo, 0));
  if (part.isEmpty()) {
    return PartAdded;
  }
  const bool nullSupported = connection.isClientInfoNullValueSupported();
  for (const auto& entry : connection.getClientInfo()) {
    const EncodedString& value = *entry.value;
    // For a server without support for null values, a null goes out as an empty field of length 0.
    const bool sendNull = nullSupported && value.isNull();
    std::int64_t length = 0;
    if (!value.isNull()) {
      length = value.byteLengthInEncoding(VELQOR_StringEncodingType::CESU8);
      // The field length is passed on as a 32-bit number, so a negative length or one above
      // 2147483647 is refused before the cast.
      if (length < 0 || length > 0x7FFFFFFF) {
        return ClientInfoUnsendable;
      }
    }
    if (part.AddVariableFieldData(reinterpret_cast<const unsigned char*>(entry.name.data()),
                                  static_cast<unsigned>(entry.name.size())) != PI_OK) {
      return SegmentFull;
    }
    // The room is reserved at the exact CESU-8 length and the text converted straight into it. A
    // conversion that writes another length would leave the field wrong, so it ends the attempt.
    unsigned char* room = part.AddVariableField(static_cast<unsigned>(length), sendNull);
    if (room == nullptr) {
      return SegmentFull;
    }
    part.countArgument();
    if (length > 0) {
      std::int64_t written = 0;
      if (value.convert(room, VELQOR_StringEncodingType::CESU8, static_cast<std::size_t>(length), &written, nullptr,
                        false) != VELQOR_OK ||
          written != length) {
        return ClientInfoUnsendable;
      }
    }
  }
  for (const auto& [name, change] : delta.getVariablesChanged()) {
    if (part.AddVariableFieldData(reinterpret_cast<const unsigned char*>(name.data()),
                                  static_cast<unsigned>(name.size())) != PI_OK) {
      return SegmentFull;
    }
    // An unset variable goes out as a null field, which keeps it apart from one set to an empty
    // text.
    if (change.isSet) {
      if (part.AddVariableFieldData(reinterpret_cast<const unsigned char*>(change.value.data()),
                                    static_cast<unsigned>(change.value.size())) != PI_OK) {
        return SegmentFull;
      }
    } else if (part.AddVariableField(0, true) == nullptr) {
      return SegmentFull;
    }
    part.countArgument();
  }
  // The flag and the delta are cleared by addSegment once the segment is accepted.
  segment.ClosePart(part);
  return PartAdded;
}

// The current size includes the header: a variable part of 131040 bytes gives 131072. The limit
// comes from the session with the lowest client connection id.
RequestPacket::Growth RequestPacket::growth_(RequestConnection& connection) const noexcept {
  const RequestSession* first = connection.firstPhysicalConnection();
  return {m_rawPacket == nullptr ? 0 : std::uint64_t(getVarpartSize()) + PacketHeaderSize,
          first != nullptr ? std::uint64_t(first->packetSizeLimit) : DefaultPacketSizeLimit};
}

// Counts how far the buffer is written, so that a resize copies no more than that. With 200 bytes
// of closed content the count is 232; an open part whose data starts at 232, with length 50 and 30
// open bytes, raises it to 312. The result is capped at the packet's size.
std::uint64_t RequestPacket::bytesInUse_(const Part& part, std::uint64_t openBytes) const noexcept {
  if (m_rawPacket == nullptr) return 0;
  const std::uint64_t current = std::uint64_t(getVarpartSize()) + PacketHeaderSize;
  // The segments and the closed parts, and the open part's header.
  std::uint64_t used = std::uint64_t(getVarpartLength()) + PacketHeaderSize;
  if (!part.isEmpty()) {
    const unsigned char* data = reinterpret_cast<const unsigned char*>(part.getRawPart()) + PartHeader::Size;
    const int length = part.getBufferLength();
    const std::uint64_t end = std::uint64_t(data - bytes()) + std::uint64_t(length > 0 ? length : 0) + openBytes;
    if (end > used) used = end;
  }
  return used < current ? used : current;
}

VELQOR_Retcode RequestPacket::resizePacket(RequestSegment& segment, Part& part, unsigned needed,
                                           RequestConnection& connection, Error& error) {
  const Growth sizes = growth_(connection);
  // What a part of unknown kind wrote behind its length is not known: all of it goes.
  const std::uint64_t keep = part.isEmpty() ? bytesInUse_(part, 0) : sizes.current;
  return resize_(segment, part, needed, keep, sizes, connection, error);
}

// For parameters, the row bytes written behind the part's length are known from openRowBytes, so
// the unused room need not be copied.
VELQOR_Retcode RequestPacket::resizePacket(RequestSegment& segment, ParametersPart& part, unsigned needed,
                                           RequestConnection& connection, Error& error) {
  return resize_(segment, part, needed, bytesInUse_(part, openRowBytes(part)), growth_(connection), connection, error);
}

// Moves the packet into a buffer at least needed bytes larger and points segment and part at their
// new places. Other pointers into the packet that the caller holds are stale after a success and
// have to be fetched again.
VELQOR_Retcode RequestPacket::resize_(RequestSegment& segment, Part& part, unsigned needed, std::uint64_t keep,
                                      const Growth& sizes, RequestConnection& connection, Error& error) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, connection.getTracer(), "RequestPacket::resizePacket");
  const std::uint64_t current = sizes.current;
  const std::uint64_t limit = sizes.limit;
  // Rounds up to a multiple of 8: 1000 bytes and 50 more give 1056.
  const std::uint64_t newSize = (current + needed + 7) & ~std::uint64_t(7);
  if (frame.isReturnTraceable() &&
      TraceFlags::isTraceFlagLevelEnabled(frame.getTracer()->getTraceLevelWord(), Trace::Debug, Trace::DebugLevel)) {
    if (auto* os = frame.getTracer()->getStream()) {
      *os << "newSize"
          << "=" << static_cast<unsigned long long>(newSize);
      mion::endl(*os);
      *os << "packetSizeLimit"
          << "=" << static_cast<unsigned long long>(limit);
      mion::endl(*os);
    }
  }
  // Refused before anything is changed, so the packet keeps its buffer and content.
  if (newSize > limit) {
    error.setRuntimeError(connection.getTracer(), ERR_REQUEST_PACKET_TOO_LARGE);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // Read while the old buffer still exists; the segment is found again by this number in the new
  // one.
  const short number = segment.getSegmentNumber();
  // The connection's kept large buffer when it has one that fits: its pages
  // are in memory already.
  std::uint64_t capacity = 0;
  void* grown = connection.lendLargePacket(newSize, limit, capacity);
  RequestConnection* const lender = grown != nullptr ? &connection : nullptr;
  if (grown == nullptr) {
    grown = allocator->allocateNoThrow(static_cast<unsigned long>(newSize));
    capacity = newSize;
  }
  if (grown == nullptr) {
    // Without memory the old buffer is given up too. The packet is empty afterwards, and segment
    // and part must not be used any more.
    destroy(true);
    error.addMemoryAllocationFailed(1);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  unsigned char* old = bytes();
  // Only the bytes in use move: a large request is copied once, not with the room behind it.
  if (current != 0 && keep != 0) {
    std::memcpy(grown, old, static_cast<std::size_t>(keep < current ? keep : current));
  }
  // destroy clears the profile offset, so it is saved here and put back. It still fits, as the
  // content keeps its distances from the packet's start.
  const EndiannessEnum order = m_endianness;
  const unsigned profileOffset = m_profileOffset;
  destroy(false);
  m_endianness = order;
  m_profileOffset = profileOffset;
  // Set after destroy, which returns the old buffer to whatever lender is noted; set earlier, the
  // old buffer would go back to the wrong owner.
  m_lendingConnection = lender;
  // The lent buffer may be larger than newSize, and the connection has to get its true size back.
  m_lentSize = lender != nullptr ? capacity : 0;
  ReplaceRawPacketPointer(static_cast<RawPacket*>(grown), static_cast<unsigned>(capacity));
  UpdateSegmentPointer(segment, number);
  // The old address serves for the distance alone, as its memory has been given back: a part 500
  // bytes into the old buffer lies 500 bytes into the new one.
  if (!part.isEmpty() && old != nullptr) {
    const std::ptrdiff_t offset = reinterpret_cast<unsigned char*>(part.getRawPart()) - old;
    part.setRawPart(reinterpret_cast<RawPart*>(static_cast<unsigned char*>(grown) + offset));
  }
  return trace_return_1(VELQOR_OK, frame);
}

// Grows by at least the current size, so a part filled piece by piece is copied few times. atLeast
// is what the caller must have; slack is extra it can do without near the limit.
VELQOR_Retcode RequestPacket::growPacket(RequestSegment& segment, ParametersPart& part, std::uint64_t atLeast,
                                         RequestConnection& connection, Error& error, unsigned slack) {
  const Growth sizes = growth_(connection);
  const std::uint64_t current = sizes.current;
  // Sizes grow in steps of 8 bytes: the last one that the limit allows.
  const std::uint64_t limit = sizes.limit & ~std::uint64_t(7);
  std::uint64_t step = current > atLeast + slack ? current : atLeast + slack;
  // Near the limit the step shrinks to what is left: with 100000 bytes, atLeast 500 and a limit of
  // 150000, doubling would pass the limit, so the step becomes 50000. If not even atLeast fits,
  // the step stays too large and resize_ reports the error.
  if (current + step > limit && current + atLeast <= limit && current < limit) step = limit - current;
  // Beyond any limit: resize_ refuses it with ErrorCode 208.
  if (step > 0xFFFFFFFFu) step = 0xFFFFFFFFu;
  return resize_(segment, part, static_cast<unsigned>(step), bytesInUse_(part, openRowBytes(part)), sizes, connection,
                 error);
}

}  // namespace VELQOR
