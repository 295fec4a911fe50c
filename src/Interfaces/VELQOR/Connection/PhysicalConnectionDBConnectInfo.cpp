// The DB CONNECT INFO exchange of a physical connection: on the open, not yet
// logged on session, ask which server process serves a named database.
#include <cstring>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnectionOwner.hpp"
#include "Interfaces/VELQOR/Packet/ReplySegment.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

namespace {

namespace P = Communication::Protocol;

// This size is both the capacity of the request buffer and the capacity offered to receive, since
// the reply starts out in the same buffer.
constexpr unsigned RequestBufferSize = 2048;
// Texts above this are refused before their lengths are cast to unsigned; with a 32-bit unsigned,
// a length of 4294967297 would otherwise go out as 1.
constexpr std::size_t LongestText = 2147483647;

// Frees the request buffer and, when the transport allocated one, the reply.
class Buffers {
 public:
  explicit Buffers(mion::allocator& allocator) : m_allocator(allocator) {}
  ~Buffers() {
    // The reply pointer may be an alias of the request, so only a differing one is freed here;
    // otherwise the same block would be freed twice.
    if (reply != nullptr && reply != request) m_allocator.deallocate(reply);
    if (request != nullptr) m_allocator.deallocate(request);
  }
  Buffers(const Buffers&) = delete;
  Buffers& operator=(const Buffers&) = delete;

  void* request = nullptr;
  // Null before the receive, then equal to request, and different from it only when receive put
  // another buffer in its place.
  void* reply = nullptr;

 private:
  mion::allocator& m_allocator;
};

// Malformed replies leave by exception, not through the Error object and return code that the
// other failures use.
[[noreturn]] void raiseProtocolError() {
  mion::runtime_error e(__FILE__, __LINE__, VELQOR__ERR_VELQOR_PROTOCOL_ERROR());
  mion::tThrow(e);
}

// Gives a stream only when the packet trace level is exactly 15; a null result tells tracePart to
// skip the dump.
Tracer::ostream* packetTrace(Tracer* tracer) {
  if (tracer == nullptr || TraceFlags::extractTraceSeverityLevel(tracer->getTraceLevelWord(), Trace::Packet) != 15) {
    return nullptr;
  }
  return tracer->getStream();
}

void tracePart(Tracer* tracer, const char* title, const P::Part& part) {
  if (Tracer::ostream* os = packetTrace(tracer)) {
    *os << title << '\n';
    writeHexDump(*os, part.getReadData(), static_cast<std::size_t>(part.getBufferLength()), 2, 80);
    os->flush();
  }
}

// True while the watch allows traffic; sets the session's time-out to what is left.
bool withinBudget(PhysicalConnection& session, const StopWatch& watch, Tracer* tracer, Error& error) {
  // Without a duration there is no limit, and the session's time-out stays as it was.
  if (!watch.hasDuration()) return true;
  // Read once, so the value tested for zero is the very one set as time-out, even though the watch
  // runs on.
  const std::uint32_t left = watch.remaining();
  if (left == 0) {
    error.setRuntimeError(tracer, ERR_CONNECT_TIMEOUT);
    return false;
  }
  session.setCommunicationTimeout(left);
  return true;
}

}  // namespace

// Walks the options from the first on. In each, the type byte is at offset at and the value starts
// at at + 2. Values are written as they are met, so a repeated option overwrites the earlier one,
// and values read before a protocol error stay set.
void PhysicalConnection::readDBConnectInfo(Communication::Protocol::DBConnectInfoPart& answer, bool& onCorrectDatabase,
                                           int& port, mion::basic_string<char, mion::char_traits<char>>& host) {
  // Each value is read at its fixed place; the type byte only decides the step.
  const int usedLength = answer.getBufferLength();
  // A negative length counts as 0, so the check in the loop raises before data is touched. With 64
  // bits, the sums below cannot overflow.
  const std::int64_t used = usedLength > 0 ? usedLength : 0;
  const unsigned char* data = answer.getReadData();
  answer.reset();
  for (;;) {
    const std::int64_t at = answer.getCurrentOffset();
    if (at >= used) raiseProtocolError();
    switch (static_cast<P::DBConnectInfoEnum>(data[at])) {
      case P::DBConnectInfoEnum::Host: {
        std::int16_t hostLength = 0;
        // The offset need not be aligned for the type, hence the copy instead of a cast pointer.
        if (at + 4 <= used) std::memcpy(&hostLength, data + at + 2, 2);
        // A cut-off or non-positive length gives an empty host, not an error. At offset 0 a length
        // of 9 needs 4 + 9 = 13 used bytes; with 12 the host is cleared.
        if (at + 4 > used || hostLength <= 0 || at + 4 + hostLength > used) {
          host.clear();
        } else {
          // The text is bounded by its length, not by a terminator.
          host.assign(reinterpret_cast<const char*>(data + at + 4), static_cast<std::size_t>(hostLength));
        }
        break;
      }
      case P::DBConnectInfoEnum::Port:
        port = 0;
        // Needs six bytes from the type byte on; a shorter option leaves the port at 0.
        if (at + 6 <= used) std::memcpy(&port, data + at + 2, 4);
        break;
      case P::DBConnectInfoEnum::OnCorrectDatabase:
        onCorrectDatabase = at + 3 <= used && data[at + 2] != 0;
        break;
      default:
        raiseProtocolError();
    }
    if (answer.nextOption() != P::PI_OK) break;
  }
}

// Builds the request, sends it, receives the reply and hands its part to readDBConnectInfo, all
// within the time the watch allows. Local and transport failures, and an error segment from the
// server, are reported in error with VELQOR_NOT_OK.
VELQOR_Retcode PhysicalConnection::getMasterIndexServerByDBName(
    PhysicalConnectionOwner& connection, const EncodedString& databaseName, const EncodedString& networkGroup,
    bool& onCorrectDatabase, int& port, mion::basic_string<char, mion::char_traits<char>>& host, const StopWatch& watch,
    mion::allocator& allocator, Error& error) {
  Tracer* current = getCurrentTracer();
  onCorrectDatabase = false;
  port = 0;
  Buffers buffers(allocator);
  buffers.request = allocator.allocateNoThrow(RequestBufferSize);
  if (buffers.request == nullptr) {
    error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  P::RequestPacket request(static_cast<P::RawPacket*>(buffers.request));
  request.reset(RequestBufferSize);
  P::RequestSegment segment = request.addSegment(P::MessageTypeEnum::DBConnectInfo);
  P::DBConnectInfoPart part(segment.AddPart(P::PartKindEnum::DBConnectInfo, 0));
  const bool tooLong = databaseName.length() > LongestText || networkGroup.length() > LongestText;
  // The order matters: the length test comes first so that the casts below lose nothing, and the
  // part is tested before anything is added to it.
  if (tooLong || part.isEmpty() ||
      part.addDatabaseName(databaseName.buffer(), static_cast<unsigned>(databaseName.length())) != P::PI_OK ||
      part.addNetworkGroup(networkGroup.buffer(), static_cast<unsigned>(networkGroup.length())) != P::PI_OK) {
    error.setRuntimeError(current, ERR_CONNECT_DATABASE_NAME_NOT_SENT);
    return VELQOR_NOT_OK;
  }
  // The part is closed before the packet length is taken from the request.
  segment.ClosePart(part);
  const unsigned long length = P::PacketHeader::Size + request.getVarpartLength();
  tracePart(current, "DATABASE CONNECT INFO REQUEST: ", part);

  if (!withinBudget(*this, watch, current, error)) return VELQOR_NOT_OK;
  Runtime::Error runtimeError;
  unsigned long long wireBytes = 0;
  if (!this->request(buffers.request, length, wireBytes, runtimeError)) {
    error.setRuntimeError(current, ERR_CONNECTION_FAILED, "RTE", runtimeError.message);
    return VELQOR_NOT_OK;
  }
  // Sending used up part of the time, so the time-out is set again: with 5000 left before the send
  // and 4200 after it, the receive gets 4200.
  if (!withinBudget(*this, watch, current, error)) return VELQOR_NOT_OK;
  // The reply may overwrite the request here, so request, segment and part must not be used from
  // now on.
  buffers.reply = buffers.request;
  // Goes in as the capacity and is afterwards taken as the length of the reply to validate.
  unsigned long replyLength = RequestBufferSize;
  if (!receive(&buffers.reply, replyLength, wireBytes, allocator, runtimeError)) {
    error.setRuntimeError(current, ERR_CONNECTION_FAILED, "RTE", runtimeError.message);
    return VELQOR_NOT_OK;
  }

  P::ReplyPacket reply(static_cast<P::RawPacket*>(buffers.reply));
  // Must come before the first segment is looked at, as everything below reads from the received
  // bytes.
  if (!reply.validate(static_cast<unsigned>(replyLength))) raiseProtocolError();
  const P::ReplySegment first = reply.GetFirstSegment();
  if (first.getSegmentKind() == P::SegmentKindEnum::Error) {
    (void)ReplySegment(first, connection).getSQLError(error);
    return VELQOR_NOT_OK;
  }
  P::DBConnectInfoPart answer(first.FindPart(P::PartKind(P::PartKindEnum::DBConnectInfo)));
  if (answer.isEmpty()) return VELQOR_NOT_OK;
  tracePart(current, "DATABASE CONNECT INFO REPLY: ", answer);

  readDBConnectInfo(answer, onCorrectDatabase, port, host);
  return VELQOR_OK;
}

}  // namespace VELQOR
