#pragma once
// The request packet every request of the library is built in: a protocol
// request view over a buffer lent by the connection, which piggy-backs session
// context, statement context, queued statement drops, client info, session
// variables and a profile part on each segment it opens, and grows the buffer
// when a request outgrows it.

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/OptionKeys.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

#include <cstdint>

namespace VELQOR {

class Error;
class RequestConnection;
class RequestStartImage;
struct RequestSession;
struct StatementContextInfo;
class Tracer;
struct RequestStartInputs;
class SessionVariableCacheDelta;

class RequestPacket : public Communication::Protocol::RequestPacket, public RuntimeItem {
 public:
  using RequestSegment = Communication::Protocol::RequestSegment;
  using Part = Communication::Protocol::Part;
  using ParametersPart = Communication::Protocol::ParametersPart;

  // Results of the part writers.
  enum : int { PartAdded = 0, ClientInfoUnsendable = 1, SegmentFull = 5 };

  // The profile part addSegment writes: two BIGINT records in key order, the
  // send and receive durations (-1 until storeProfile fills them in).
  static constexpr unsigned ProfileRecordSize = 2 + sizeof(std::int64_t);
  static constexpr unsigned ProfileRecordsSize = 2 * ProfileRecordSize;
  static bool hasProfileLayout(const unsigned char* records, int length) noexcept {
    using namespace Communication::Protocol;
    constexpr auto bigInt = static_cast<unsigned char>(DataTypeCodeEnum::BigInt);
    return records != nullptr && length >= int(ProfileRecordsSize) &&
           records[0] == static_cast<unsigned char>(ProfileElementEnum::First) && records[1] == bigInt &&
           records[ProfileRecordSize] == static_cast<unsigned char>(ProfileElementEnum::Second) &&
           records[ProfileRecordSize + 1] == bigInt;
  }

  // A segment must leave this much room for the request's own parts.
  static constexpr unsigned MinimumRoomBehindSegment = 2000;

  // Inline, with the destructor: a packet is made for every request.
  explicit RequestPacket(const RuntimeItem& item) : RuntimeItem(item) {}
  // Over a buffer of the runtime item's allocator; the packet owns it.
  RequestPacket(void* buffer, unsigned long size, const RuntimeItem& item);
  RequestPacket(const RequestPacket&) = delete;
  RequestPacket& operator=(const RequestPacket&) = delete;
  virtual ~RequestPacket() { destroy(true); }

  // Takes a buffer that the connection lends; it goes back through
  // RequestConnection::releasePacket. Inline: once per request.
  void lendFrom(RequestConnection& connection, void* buffer, unsigned long size) {
    if (m_rawPacket != nullptr) destroy(true);
    m_rawPacket = static_cast<Communication::Protocol::RawPacket*>(buffer);
    reset(static_cast<unsigned>(size));
    m_lendingConnection = &connection;
    m_lentSize = size;
    m_profileOffset = 0;
  }

  void destroy(bool resetView);
  // Gives the buffer up without freeing it (a reply was received into it):
  // its lender, or null when the packet's allocator owns it.
  void* surrenderBuffer(RequestConnection*& lender) noexcept;
  // The size of a lent buffer as its lender gave it (0 when none is lent).
  [[nodiscard]] std::uint64_t lentSize() const noexcept { return m_lentSize; }
  // The two durations of the previous exchange on the session, into the
  // PROFILE part of the first segment when it has one. Inline: once per
  // request, mostly where the segment's opening put the part.
  void storeProfile(std::int64_t sendDuration, std::int64_t receiveDuration) {
    using namespace Communication::Protocol;
    if (m_profileOffset != 0 && m_rawPacket != nullptr && !isSwapped()) {
      const unsigned char* header = bytes();
      const std::uint64_t used =
          PacketHeader::Size + std::uint64_t(detail::load<unsigned>(header + PacketHeader::VarpartLength));
      unsigned char* part = bytes() + m_profileOffset;
      // Unless the bytes there changed since.
      if (detail::load<short>(header + PacketHeader::NoOfSegments) >= 1 &&
          std::uint64_t(m_profileOffset) + PartHeader::Size + ProfileRecordsSize <= used &&
          part[PartHeader::Kind] == static_cast<unsigned char>(PartKindEnum::Profile) &&
          hasProfileLayout(part + PartHeader::Size, detail::load<int>(part + PartHeader::BufferLength))) {
        detail::store<std::int64_t>(part + PartHeader::Size + 2, sendDuration);
        detail::store<std::int64_t>(part + PartHeader::Size + ProfileRecordSize + 2, receiveDuration);
        return;
      }
    }
    storeProfileFound_(sendDuration, receiveDuration);
  }
  virtual bool rawPacketWasCachedByConnection() const { return m_lendingConnection != nullptr; }
  bool isAutoCommit() const;
  // The first segment's message type and commit flag, Nil and false without a segment.
  // Inline: read once per request, before its send.
  Communication::Protocol::MessageTypeEnum firstMessageType(bool& commit) const noexcept {
    using namespace Communication::Protocol;
    commit = false;
    if (m_rawPacket == nullptr) {
      return MessageTypeEnum::Nil;
    }
    const unsigned char* header = bytes();
    const bool swapped = isSwapped();
    if (detail::loadOrder<short>(header + PacketHeader::NoOfSegments, swapped) <= 0 ||
        detail::loadOrder<unsigned>(header + PacketHeader::VarpartLength, swapped) < SegmentHeader::Size) {
      return MessageTypeEnum::Nil;
    }
    const unsigned char* segment = header + PacketHeader::Size;
    commit = segment[SegmentHeader::CommitFlag] != 0;
    return static_cast<MessageTypeEnum>(segment[SegmentHeader::MessageType]);
  }
  void moveTo(RequestPacket& target) const;
  // The session's id and the request's number on it into the header.
  void stampSession(long long sessionId, int packetCount) noexcept {
    if (m_rawPacket == nullptr) return;
    Communication::Protocol::detail::store<long long>(bytes() + Communication::Protocol::PacketHeader::SessionId,
                                                      sessionId);
    Communication::Protocol::detail::store<int>(bytes() + Communication::Protocol::PacketHeader::PacketCount,
                                                packetCount);
  }
  // The buffer's size and the bytes in use, the packet header counted in both.
  void sizes(unsigned long& capacity, unsigned long& used) const noexcept {
    using namespace Communication::Protocol;
    capacity = PacketHeader::Size;
    used = PacketHeader::Size;
    if (m_rawPacket == nullptr) return;
    const bool swapped = isSwapped();
    capacity += detail::loadOrder<unsigned>(bytes() + PacketHeader::VarpartSize, swapped);
    used += detail::loadOrder<unsigned>(bytes() + PacketHeader::VarpartLength, swapped);
  }

  RequestSegment addSegment(Communication::Protocol::MessageTypeEnum type, bool commit, bool scrollable,
                            RequestConnection& connection, int physicalConnectionId, unsigned queryTimeout,
                            bool fullCompileOnPrepare);
  // True when addSegment would add to the session's segment nothing but the
  // statement context and profile parts and trace nothing: the condition for
  // opening the segment from a kept start. The caller passes what it knows of
  // the connection: its tracer, the session (null when absent) and its id and
  // whether it has sent its session context; whether it handles session
  // contexts at all is asked only when that would matter. Inline, with
  // openFromImage, in RequestStartOpening.hpp.
  static bool opensWithFixedPartsOnly(const Tracer* tracer, RequestSession* session, int physicalConnectionId,
                                      const RequestConnection& connection, bool sessionContextSent);
  // Opens the first segment of the fresh packet as a copy of the image with the
  // session's current sequence info; empty when the image does not fit the
  // connection's state (its sequence info and whether it sends a PROFILE part;
  // the caller then writes the start part by part).
  RequestSegment openFromImage(const RequestStartImage& image, const StatementContextInfo& info, bool withProfile);
  // Keeps the packet's only segment, as written so far, in the image.
  void keepStart(RequestStartImage& image, const RequestStartInputs& inputs, RequestConnection& connection) const;
  int addStatementContextPart(RequestSegment& segment, RequestConnection& connection, unsigned queryTimeout,
                              bool fullCompileOnPrepare);
  int addClientInfoPart(RequestSegment& segment, RequestConnection& connection, RequestSession& session,
                        SessionVariableCacheDelta& delta);
  // Grows the packet by `needed` bytes (rounded up to 8); ErrorCode 208 beyond
  // the packet size limit. The segment and the part are moved along. Of a
  // parameters part the row being written is kept (its values so far); of
  // another open part all of the old buffer is copied.
  VELQOR_Retcode resizePacket(RequestSegment& segment, Part& part, unsigned needed, RequestConnection& connection,
                              Error& error);
  VELQOR_Retcode resizePacket(RequestSegment& segment, ParametersPart& part, unsigned needed,
                              RequestConnection& connection, Error& error);
  // Grows the packet for caller data that did not fit: by its current size
  // (an unknown need doubles it), or by `atLeast` bytes and `slack` more for
  // the parts behind when that is more (a known need grows it once); the
  // last step stops at the packet size limit, so that what fits there goes.
  // ErrorCode 208 once the data would need more than the limit.
  VELQOR_Retcode growPacket(RequestSegment& segment, ParametersPart& part, std::uint64_t atLeast,
                            RequestConnection& connection, Error& error, unsigned slack = 0);

  std::uint32_t getStatementContextVersion() const noexcept { return m_statementContextVersion; }
  RequestConnection* getTracingConnection() const noexcept { return m_tracingConnection; }

 private:
  // The buffer's size (the header counted, 0 without one) and the connection's packet size limit.
  struct Growth {
    std::uint64_t current;
    std::uint64_t limit;
  };
  Growth growth_(RequestConnection& connection) const noexcept;
  // The bytes that must move with the buffer: the packet header, the
  // segments and parts so far, the open part's data and openBytes behind it.
  std::uint64_t bytesInUse_(const Part& part, std::uint64_t openBytes) const noexcept;
  static std::uint64_t openRowBytes(const ParametersPart& part) noexcept {
    return std::uint64_t(part.getRowOffset()) + part.getPendingHeaderLength() + part.getPendingValueLength();
  }
  VELQOR_Retcode resize_(RequestSegment& segment, Part& part, unsigned needed, std::uint64_t keep, const Growth& sizes,
                         RequestConnection& connection, Error& error);
  // storeProfile for a part found by its kind.
  void storeProfileFound_(std::int64_t sendDuration, std::int64_t receiveDuration);

  std::uint32_t m_statementContextVersion = 0;
  RequestConnection* m_tracingConnection = nullptr;
  RequestConnection* m_lendingConnection = nullptr;
  std::uint64_t m_lentSize = 0;
  // From the packet's start to the first segment's PROFILE part; 0 without one.
  unsigned m_profileOffset = 0;
};

}  // namespace VELQOR
