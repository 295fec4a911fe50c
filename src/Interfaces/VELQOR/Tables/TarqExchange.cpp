// Replies that interrupt an execute: TARQ STREAM requests served from and into
// the application's stream callbacks, ITAB WRITE requests for the next chunk of
// a TARQ ITAB parameter, and the error replies that end the server's side of
// such an exchange when the client cannot serve it.

#include <cstring>
#include <optional>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TARQStreamTranslator.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/ReplySegment.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/PlxCompress.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"
#include "api/Communication/Protocol/TableTransferParts.hpp"

namespace VELQOR {

using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::Part;
using Communication::Protocol::PartAttributesEnum;
using Communication::Protocol::PartKindEnum;

namespace {

// Follow-up requests of an execute: the flags its other follow-ups use.
constexpr std::uint32_t FollowUpFlags = 0x44;
// Used both for the chunks that answer an ITAB write request and for the error sent in place of
// one.
constexpr auto ItabAnswer = static_cast<MessageTypeEnum>(9);
// Sent for errors that were counted but have no details stored.
constexpr int NoMemoryCode = -10760;

// A reply without a segment gives -1 instead of a code read from nothing.
std::int16_t firstFunctionCode(const ReplyPacket& reply) {
  const Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
  return segment.isEmpty() ? -1 : static_cast<std::int16_t>(segment.getFunctionCode().raw());
}

// The table id and the mask of a stream request part; false when the mask exceeds the handle.
bool readStreamRequest(const Part& part, TARQStreamHandle& handle) {
  // The part holds four bytes of table id and then the mask: 6 bytes mean a mask of 2, and 4 bytes
  // mean none. A shorter part is accepted with table id 0.
  const int length = part.getBufferLength();
  handle.requestedRows = part.getArgumentCount();
  handle.tableId = 0;
  handle.maskLength = 0;
  if (length < 4) return true;
  std::memcpy(&handle.tableId, part.getReadData(), 4);
  handle.maskLength = length - 4;
  // The length is tested before the copy. On false, maskLength already has the refused value while
  // the mask was not filled, so the caller must not read the mask.
  if (handle.maskLength > TARQStreamHandle::MaxMaskLength) return false;
  if (handle.maskLength != 0) std::memcpy(handle.mask, part.getReadData() + 4, std::size_t(handle.maskLength));
  return true;
}

const char* const HexDigits = "0123456789abcdef";

// The parameter's table record, through one more pointer when it is bound by address.
VELQOR_TARQ_ITAB* itabOf(const Parameter& binding) { return reinterpret_cast<VELQOR_TARQ_ITAB*>(binding.dataAt(0, 0)); }

// Works on a copy, which needs no alignment of the chunk and lets writeItabData change fields
// without touching the application's memory.
PlxChunkHeader_v0_0 chunkHeaderAt(const unsigned char* chunk) {
  PlxChunkHeader_v0_0 header;
  std::memcpy(&header, chunk, sizeof header);
  return header;
}

}  // namespace

// ------------------------------------------------------------ recognisers

bool PreparedStatement::isTARQStreamPacket(const ReplyPacket& reply) {
  return firstFunctionCode(reply) == TARQStreamCode;
}
bool PreparedStatement::isItabWrite(const ReplyPacket& reply) { return firstFunctionCode(reply) == ItabWriteCode; }
bool PreparedStatement::isTableParameterStreaming(const ReplyPacket& reply) {
  return firstFunctionCode(reply) == TableStreamingCode;
}

// Returns the 1-based number of the first stream parameter with this table id, or -1 when none is
// bound to it.
int PreparedStatement::getTARQTableParameterIndex(std::int32_t tableId) const {
  for (std::size_t i = 0; i < m_bindings.size(); ++i) {
    if (m_bindings[i].isTARQTable(tableId)) return int(i + 1);
  }
  return -1;
}

// ------------------------------------------------------------ error replies

VELQOR_Retcode PreparedStatement::sendError(MessageTypeEnum type, ReplyPacket& reply) {
  Connection& c = connection();
  // Sending a request clears m_error, so the error to report is kept in a copy. It is restored
  // after the send: the application gets its own error back and the server's answer is found only
  // in reply.
  Error copy(m_error);
  RequestPacket packet(static_cast<const RuntimeItem&>(*this));
  VELQOR_Retcode rc = c.getRequestPacket(packet, m_error, 0);
  // The error that led here matters more to the application than the lack of a packet, so it is
  // put back.
  if (rc != VELQOR_OK) {
    m_error.assign(copy);
    return rc;
  }
  const int id = reply.getPhysicalConnectionId();
  const bool scrollable = m_resultSetType == SCROLL_INSENSITIVE && c.m_scrollableResult;
  Communication::Protocol::RequestSegment segment =
      packet.addSegment(type, c.m_autoCommit, scrollable, c, id, getQueryTimeout(), false);
  if (segment.isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  Communication::Protocol::ErrorPart part(segment.AddPart(PartKindEnum::Error, 0));
  if (!part.isEmpty()) {
    // The server must be told of at least one error, so a general one is used when none was
    // recorded.
    if (copy.getErrorCount() == 0 || copy.getErrorCode() == 0) copy.setRuntimeError(*this, ERR_ITAB_STREAM_ERROR);
    const ErrorDetailsHandle details = copy.getErrorDetails();
    for (std::uint64_t i = 0; i < copy.getErrorCount(); ++i) {
      // The count can exceed the details kept. With a count of 3 and two details, entries 0 and 1
      // are sent as stored and entry 2 as a failed memory allocation.
      const bool held = i < details.size();
      const int code = held ? (*details.get())[i].errorCode : NoMemoryCode;
      const int position = held ? (*details.get())[i].position : 1;
      const char* state = held ? (*details.get())[i].sqlState : "HY001";
      const char* text = held ? (*details.get())[i].message.c_str() : "Memory allocation failed.";
      const std::size_t length = held ? (*details.get())[i].message.size() : std::strlen(text);
      // The first entry the part does not take ends the list; those added before it are still
      // sent.
      if (part.addError(code, position, unsigned(length), Communication::Protocol::ErrorLevelEnum::Error, state,
                        reinterpret_cast<const unsigned char*>(text)) != Communication::Protocol::PI_OK) {
        break;
      }
    }
    segment.ClosePart(part);
  }
  rc = sendFollowUp_(id, packet, reply);
  m_error.assign(copy);
  return rc;
}

// Sends one packet and puts the answer in reply. The old reply is released first, so segments and
// parts read from it must not be used after this call. The packet is destroyed whether or not the
// request succeeded.
VELQOR_Retcode PreparedStatement::sendFollowUp_(int connectionID, RequestPacket& packet, ReplyPacket& reply) {
  reply.release();
  const VELQOR_Retcode rc = runRequest_(connectionID, packet, reply, FollowUpFlags, m_error, false);
  packet.destroy(true);
  // A failed request may leave no reply to take the server statistics from.
  if (!reply.isEmpty()) updateServerStat(reply);
  return rc;
}

// Sends an answer and sums up the exchange so far. On failure m_error holds only the new errors;
// otherwise it holds the earlier warnings followed by the new ones, and the result is derived from
// that joint list.
VELQOR_Retcode PreparedStatement::answerExchange_(int connectionID, RequestPacket& packet, ReplyPacket& reply) {
  // The request cycle clears the error: the warnings of the replies before go
  // ahead of the new reply's, so that the execute ends with all of them.
  std::optional<Error> earlier;
  if (m_error.getErrorCount() != 0) earlier.emplace(m_error);
  const VELQOR_Retcode rc = sendFollowUp_(connectionID, packet, reply);
  if (rc != VELQOR_OK && rc != VELQOR_SUCCESS_WITH_INFO) return rc;
  // The request itself can succeed while its reply reports an error, so the severity is checked
  // too.
  if (m_error.getErrorCount() != 0 && m_error.getSeverity() != SeverityWarning) return VELQOR_NOT_OK;
  // Appending to the earlier list keeps the order of arrival: one old warning and two new ones end
  // up as three, the old one first.
  if (earlier) {
    earlier->add(m_error);
    m_error.assign(*earlier);
  }
  return m_error.getErrorCount() != 0 ? VELQOR_SUCCESS_WITH_INFO : VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::sendTARQStreamError(ReplyPacket& reply) {
  return sendError(MessageTypeEnum::TarqStream, reply);
}

// Unlike sendTARQStreamError, this prefers the server's view: when the server answers with an
// error of its own, that error replaces the client's. Without one the client's error stays, as
// sendError restored it.
VELQOR_Retcode PreparedStatement::sendItabError(ReplyPacket& reply) {
  const VELQOR_Retcode rc = sendError(ItabAnswer, reply);
  if (rc == VELQOR_OK && !reply.isEmpty() && !reply.GetFirstSegment().isEmpty()) {
    Error server(getErrorAllocator());
    const ReplySegment segment(reply.GetFirstSegment(), connection());
    if (segment.getSQLError(server) && server.getErrorCount() != 0) m_error.assign(server);
  }
  return rc;
}

// ------------------------------------------------------------ TARQ streams

VELQOR_Retcode PreparedStatement::handleTARQStreams(ReplyPacket& reply) {
  // Each round turns one stream reply into one answer. An input request is answered with rows from
  // the application; an output request brings rows for it and is answered with the number taken.
  // The first pass over the parts only checks and measures, the second one serves. The rounds end
  // when the server replies with something else or nothing was answered.
  Connection& c = connection();
  // Read once, because each answer replaces the reply; all rounds stay on this connection.
  const int id = reply.getPhysicalConnectionId();
  const unsigned parameterCount = m_parseInfo ? unsigned(m_parseInfo->getParameterCount()) : 0;
  // The translator of the stream parameter of a table, null (error 105 recorded) for none.
  auto streamTranslator = [&](std::int32_t tableId, int& number) -> Conversion::Translator* {
    number = getTARQTableParameterIndex(tableId);
    // Without parse information the count is 0, so this test fails and m_parseInfo is not followed
    // below.
    if (number < 1 || unsigned(number) > parameterCount) {
      m_error.setRuntimeError(*this, ERR_STREAM_NOT_FOUND, int(tableId));
      return nullptr;
    }
    return m_parseInfo->getParameterTranslator(unsigned(number));
  };
  VELQOR_Retcode answers = VELQOR_OK;  // SUCCESS_WITH_INFO once a reply warned
  for (;;) {
    RequestPacket packet(static_cast<const RuntimeItem&>(*this));
    if (c.getRequestPacket(packet, m_error, 0) != VELQOR_OK) return VELQOR_NOT_OK;
    Communication::Protocol::RequestSegment answer =
        packet.addSegment(MessageTypeEnum::TarqStream, c.m_autoCommit, false, c, id, getQueryTimeout(), false);
    if (answer.isEmpty()) {
      m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
      packet.destroy(true);
      return VELQOR_NOT_OK;
    }
    // Gives up the answer packet and tells the server about m_error in a packet of its own. It
    // returns the code it was given, whatever becomes of that message. The old reply is released
    // on the way, so the callers must return at once.
    auto fail = [&](VELQOR_Retcode rc) {
      packet.destroy(true);
      (void)sendTARQStreamError(reply);
      return rc;
    };
    const Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
    const short partCount = segment.getNumberOfParts();
    // Room the input answers still to come need beside the part being filled.
    std::uint64_t reserve = 0;
    short visited = 0;
    // The walk is limited by the number of parts the segment declares as well as by an empty part.
    for (Part part = segment.getFirstPart(); !part.isEmpty() && visited < partCount;
         part = segment.GetNextPart(part), ++visited) {
      if (part.getPartKind() == PartKindEnum::TarqInputStream) {
        TARQStreamHandle handle;
        int number = 0;
        Conversion::Translator* translator = nullptr;
        if (!readStreamRequest(part, handle)) {
          m_error.setRuntimeError(*this, ERR_STREAM_NOT_FOUND, int(handle.tableId));
        } else {
          translator = streamTranslator(handle.tableId, number);
        }
        // An unknown table is refused in this pass, before the application is called for the
        // streams of this reply.
        if (translator == nullptr) return fail(VELQOR_NOT_OK);
        // An input with an aligned row size of 40 adds 56 bytes and an output adds 20, so a reply
        // with one of each reserves 76.
        reserve += 16 + translator->getAlignedStreamRowSize();
      } else if (part.getPartKind() == PartKindEnum::TarqOutputStream) {
        reserve += 20;
      }
    }
    ostream* os = statementSqlTrace(getConnectionTracer(), Trace::Info);
    bool answered = false;
    visited = 0;
    for (Part part = segment.getFirstPart(); !part.isEmpty() && visited < partCount;
         part = segment.GetNextPart(part), ++visited) {
      answered = false;
      const PartKindEnum kind = part.getPartKind();
      if (kind != PartKindEnum::TarqInputStream && kind != PartKindEnum::TarqOutputStream) continue;
      const bool input = kind == PartKindEnum::TarqInputStream;
      TARQStreamHandle handle;
      int number = 0;
      if (!readStreamRequest(part, handle)) {
        // A mask beyond the handle's room is refused, never copied.
        m_error.setRuntimeError(*this, ERR_STREAM_NOT_FOUND, int(handle.tableId));
        return fail(VELQOR_NOT_OK);
      }
      if (os != nullptr) {
        *os << (input ? "::READ STREAM FROM APPLICATION " : "::WRITE STREAM TO APPLICATION ") << currenttime
            << (input ? " [" : "[") << static_cast<const void*>(this) << "]\nTARQ TABLE ID : " << handle.tableId
            << "\n";
        if (input) {
          if (handle.requestedRows == TARQStreamHandle::Reset) {
            *os << "REQUESTED ROWS: RESET\n";
          } else {
            *os << "REQUESTED ROWS: " << handle.requestedRows << "\n";
          }
          if (handle.maskLength != 0) {
            *os << "MASK          : ";
            for (int i = 0; i < handle.maskLength; ++i) {
              // The upper half of the byte comes first, so 0xA5 is shown as a5.
              os->put(HexDigits[handle.mask[i] >> 4]);
              os->put(HexDigits[handle.mask[i] & 15]);
            }
            *os << "\n";
          }
        }
      }
      Conversion::Translator* translator = streamTranslator(handle.tableId, number);
      if (translator == nullptr) return fail(VELQOR_NOT_OK);
      handle.translator = translator;
      const Parameter& binding = m_bindings[std::size_t(number - 1)];
      if (!input) {
        // The rows of an output request are in the part right behind it. If that part is absent,
        // beyond the declared count or of another kind, the exchange is ended with an error.
        const Part data = segment.GetNextPart(part);
        if (visited + 1 >= partCount || data.isEmpty() || data.getPartKind() != PartKindEnum::StreamData) {
          m_error.setRuntimeError(*this, ERR_STREAM_NO_DATA, int(handle.tableId));
          return fail(VELQOR_NOT_OK);
        }
        Communication::Protocol::StreamDataPart rows(data);
        int status = 0;
        if (translator->getTARQStream(rows, binding, *this, handle, status) != VELQOR_OK) return fail(VELQOR_NOT_OK);
        // The rows handed over; none when the application was not called.
        (void)answer.addStreamResult(status == 100 ? 0 : rows.getArgumentCount());
        // Moves on to the rows just used, so that the loop steps past them and does not visit them
        // as a part of their own.
        part = data;
        ++visited;
      } else {
        Communication::Protocol::StreamDataPart rows(answer.AddPart(PartKindEnum::StreamData, 0));
        if (rows.isEmpty()) return fail(VELQOR_NOT_OK);
        // Passing the reserve lets the translator leave room for the answers that follow in the
        // same packet.
        const VELQOR_Retcode rc = translator->putTARQStream(rows, binding, *this, handle, reserve);
        // Hands on the translator's own code, where the other failures here return NOT_OK.
        if (rc != VELQOR_OK) return fail(rc);
        answer.ClosePart(rows);
        // This answer is written, so its share is released: the 76 bytes of the example drop to
        // 20.
        reserve -= 16 + translator->getAlignedStreamRowSize();
      }
      answered = true;
    }
    // With no answer to send, the packet is dropped and the reply left in place.
    // serveTableRequests_ then still sees a stream reply and takes it as the result of the
    // execute.
    if (!answered) {
      packet.destroy(true);
      return answers;
    }
    // Overwriting the previous result loses nothing, because answerExchange_ keeps the earlier
    // warnings in m_error and counts them.
    answers = answerExchange_(id, packet, reply);
    if (answers != VELQOR_OK && answers != VELQOR_SUCCESS_WITH_INFO) return answers;
    if (!isTARQStreamPacket(reply)) return answers;
  }
}

// ------------------------------------------------------------ in an execute

VELQOR_Retcode PreparedStatement::serveTableRequests_(const StatementID& statementID, ReplyPacket& reply) {
  // Serves ITAB write and stream requests in whatever order the server sends them, until a reply
  // is neither. That last reply is left for the caller.
  VELQOR_Retcode result = VELQOR_OK;
  // The reply the caller checked stays until a request is served.
  bool replaced = false;
  for (;;) {
    const std::int16_t code = firstFunctionCode(reply);
    VELQOR_Retcode served;
    if (code == ItabWriteCode) {
      served = handleItabWrite(statementID, reply);
    } else if (code == TARQStreamCode) {
      served = handleTARQStreams(reply);
      // A stream reply that asks for nothing is the execute's answer.
      if ((served == VELQOR_OK || served == VELQOR_SUCCESS_WITH_INFO) && isTARQStreamPacket(reply)) {
        // Leaving here skips the bookkeeping below, so a warning has to be noted first.
        if (served == VELQOR_SUCCESS_WITH_INFO) result = served;
        break;
      }
    } else {
      break;
    }
    replaced = true;
    // A warning sticks: a later request served without one does not set the result back to OK.
    if (served == VELQOR_SUCCESS_WITH_INFO) {
      result = served;
    } else if (served != VELQOR_OK) {
      return served;
    }
  }
  // A reply that came in through the exchange has not been checked by the caller, so an empty one
  // is refused here.
  if (replaced && (reply.isEmpty() || reply.GetFirstSegment().isEmpty())) {
    m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
    return VELQOR_NOT_OK;
  }
  return result;
}

// Tells whether the bound tables cannot simply be sent again by another execute. One such binding
// is enough, and bindings that are neither streams nor ITABs do not count.
bool PreparedStatement::boundTableHandedOutOnce_() const {
  for (const Parameter& binding : m_bindings) {
    // A stream that does not start over after its end gives a further EXECUTE no rows.
    if (binding.getHostType() == VELQOR_HOSTTYPE_TARQ_STREAM) return true;
    if (binding.getHostType() != VELQOR_HOSTTYPE_TARQ_ITAB) continue;
    const VELQOR_TARQ_ITAB* itab = itabOf(binding);
    // A missing record gives true as well, and so does a chunk in memory that is not the table's
    // last.
    if (itab == nullptr || itab->tableComplete == 0) return true;
  }
  return false;
}

// Having no TARQ ITAB parameter is no error: the request is left as it is.
VELQOR_Retcode PreparedStatement::writeBoundItab_(RequestPacket& packet,
                                                  Communication::Protocol::RequestSegment& segment) {
  unsigned index = 0;
  if (findTarqItabParameter(index) != VELQOR_OK) return VELQOR_NOT_OK;
  return index == 0xFFFFFFFFu ? VELQOR_OK : writeItabParameter(packet, segment, index);
}

// ------------------------------------------------------------ TARQ ITAB parameters

ostream& operator<<(ostream& os, const itab_input_chunk& chunk) {
  const PlxChunkHeader_v0_0 header = chunkHeaderAt(chunk.chunk);
  os << "ITAB INPUT CHUNK:\n" << header;
  // The dump must reach the furthest end of the three blocks, which need not be in order. With TAB
  // at 64 for 100 bytes, STR at 200 for 50 and an empty BOX, the ends are 164 and 250, and 250
  // bytes are shown. The offset of an empty block is ignored.
  std::uint64_t end = header.TAB_OFF + header.TAB_LEN;
  if (header.STR_LEN != 0 && header.STR_OFF + header.STR_LEN > end) end = header.STR_OFF + header.STR_LEN;
  if (header.BOX_LEN != 0 && header.BOX_OFF + header.BOX_LEN > end) end = header.BOX_OFF + header.BOX_LEN;
  writeHexDump(os, chunk.chunk, std::size_t(end), 2, 16);
  return os;
}

// Starts the transfer within the execute: the table description first, then the first chunk in the
// same segment. The record is checked before a part is added, so these refusals leave the segment
// unchanged. Further chunks go through handleItabWrite.
VELQOR_Retcode PreparedStatement::writeItabParameter(RequestPacket& packet,
                                                     Communication::Protocol::RequestSegment& segment,
                                                     std::uint32_t index) {
  if (!connection().m_itabParameterSupported) {
    m_error.setRuntimeError(*this, ERR_NOT_IMPLEMENTED, "TARQ ITAB Parameter", __FILE__, __LINE__);
    return VELQOR_NOT_OK;
  }
  VELQOR_TARQ_ITAB* itab = index < m_bindings.size() ? itabOf(m_bindings[index]) : nullptr;
  if (itab == nullptr) {
    m_error.setRuntimeError(*this, ERR_ITAB_ASSERTION, "itab record is null");
    return VELQOR_NOT_OK;
  }
  // Descriptor, memory and callback are only used once the version shows that the record has this
  // layout.
  if (itab->major != 0 || itab->minor != 0) {
    m_error.setRuntimeError(*this, ERR_UNSUPPORTED_PROTOCOL_VERSION, int(itab->major), int(itab->minor));
    return VELQOR_NOT_OK;
  }
  if (ostream* os = statementSqlTrace(getConnectionTracer(), Trace::DebugLevel)) {
    *os << "ITAB PARAMETER " << (index + 1) << "\n" << *itab;
  }
  if (itab->descriptor == nullptr) {
    m_error.setRuntimeError(*this, ERR_ITAB_ASSERTION, "table descriptor is null");
    return VELQOR_NOT_OK;
  }
  if (checkTarqTargetFieldConsistency(*itab->descriptor) != VELQOR_OK) return VELQOR_NOT_OK;
  if (itab->memory == nullptr) {
    m_error.setRuntimeError(*this, ERR_ITAB_ASSERTION, "memory descriptor is null");
    return VELQOR_NOT_OK;
  }
  if (writeItabDescription(segment, *itab) != VELQOR_OK) return VELQOR_NOT_OK;
  return writeItabData(packet, segment, *itab, true);
}

// Sent once per execute, with the first chunk; the answers of handleItabWrite carry the rows
// alone.
VELQOR_Retcode PreparedStatement::writeItabDescription(Communication::Protocol::RequestSegment& segment,
                                                       VELQOR_TARQ_ITAB& itab) {
  Communication::Protocol::PlxRequestMetadata part(segment.AddPart(PartKindEnum::PlxRequestMetadata, 0));
  if (part.isEmpty() || part.writeItabDescription(itab.descriptor, itab.memory) != Communication::Protocol::PI_OK) {
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return VELQOR_NOT_OK;
  }
  segment.ClosePart(part);
  return VELQOR_OK;
}

// Copies the chunk in shared memory into a part. Behind an 8-byte total length come the bytes
// before the rows, unchanged, and then the TAB, BOX and STR blocks, each compressed and led by its
// own 8-byte length. The memory of the application is only read.
VELQOR_Retcode PreparedStatement::writeItabData(RequestPacket& packet, Communication::Protocol::RequestSegment& segment,
                                                VELQOR_TARQ_ITAB& itab, bool firstChunk) {
  const VELQOR_ShmDescriptor& memory = *itab.memory;
  if (memory.shmPtr == nullptr) {
    m_error.setRuntimeError(*this, ERR_ITAB_ASSERTION, "memory descriptor is null");
    return VELQOR_NOT_OK;
  }
  const unsigned char* chunk = static_cast<const unsigned char*>(memory.shmPtr) + memory.shmOffset;
  Communication::Protocol::ChunkPartItab part(segment.AddPart(PartKindEnum::ItabResultChunk, 0));
  if (part.isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return VELQOR_NOT_OK;
  }
  const PlxChunkHeader_v0_0 header = chunkHeaderAt(chunk);
  // The copied header is patched in place: it must lie whole before the rows.
  if (header.TAB_OFF < sizeof header) {
    m_error.setRuntimeError(*this, ERR_ITAB_ASSERTION, "chunk header incomplete");
    return VELQOR_NOT_OK;
  }
  // Room for the worst case, in which compression makes a block longer. With TAB_OFF 64, TAB_LEN
  // 10160, STR_LEN 1016 and no BOX, strings is 1019 and room 64 + 10160 + 10 + 1019 + 548 = 11801.
  // The constant also covers the three length words and the two extra bytes a compressor may need
  // per block.
  const std::uint64_t strings = header.STR_LEN >= 3 ? header.STR_LEN + header.STR_LEN / 508 + 1 : header.STR_LEN;
  const std::uint64_t room =
      header.TAB_OFF + header.TAB_LEN + header.TAB_LEN / 1016 + header.BOX_LEN + header.BOX_LEN / 1016 + strings + 548;
  // Lengths the application wrote that no packet can carry are refused before any arithmetic wraps.
  constexpr std::uint64_t Limit = 0x7FFFFFFF;
  // The fields are tested one by one because a huge value could make the sum wrap round to a small
  // room. Once each is within the limit, the sum fits 64 bits.
  if (header.TAB_OFF > Limit || header.TAB_LEN > Limit || header.BOX_LEN > Limit || header.STR_LEN > Limit ||
      room > Limit) {
    m_error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
    return VELQOR_NOT_OK;
  }
  const std::uint64_t free = part.getFreeBytes();
  // The 8 bytes are for the total length ahead of the data. With 5000 bytes free and a room of
  // 11801, the packet grows by 6809.
  if (free < room + 8) {
    Part grown = part;
    if (packet.resizePacket(segment, grown, unsigned(room + 8 - free), connection(), m_error) != VELQOR_OK) {
      return VELQOR_NOT_OK;
    }
    // From here on only the part handed back by the growth may be used, since the packet's buffer
    // may have moved.
    part = Communication::Protocol::ChunkPartItab(grown);
  }
  unsigned long* lengthField = nullptr;
  unsigned char* data = nullptr;
  if (part.initializeChunkDataBuffer(room, lengthField, data) != Communication::Protocol::PI_OK) {
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return VELQOR_NOT_OK;
  }
  // Takes along whatever lies between the header and the rows, not just the header itself.
  std::memcpy(data, chunk, std::size_t(header.TAB_OFF));
  if (ostream* os = statementSqlTrace(getConnectionTracer(), Trace::Info)) *os << itab_input_chunk{chunk};
  std::uint64_t written = header.TAB_OFF;
  // Compresses straight to its final place and fills in the length afterwards, when it is known.
  // If 64 bytes are written and a block shrinks to 500, its length is at 64, its data at 72, and
  // the next block starts at 572.
  auto block = [&](std::uint64_t offset, std::uint64_t length, bool ucs2) {
    unsigned char* out = data + written + 8;
    const std::uint64_t n = ucs2 ? UCS2Compress::compress(chunk + offset, length, out)
                                 : FillCompress::compress(chunk + offset, length, out);
    std::memcpy(data + written, &n, 8);
    written += 8 + n;
  };
  // The order TAB, BOX, STR is fixed here and does not follow the offsets in the source. An empty
  // block is left out together with its length word.
  if (header.TAB_LEN != 0) block(header.TAB_OFF, header.TAB_LEN, false);
  PlxChunkHeader_v0_0 copied = chunkHeaderAt(data);
  if (header.BOX_LEN != 0) {
    block(header.BOX_OFF, header.BOX_LEN, false);
  } else {
    // Nothing is sent for this block, so its copied offset must not point anywhere; STR_OFF is
    // treated alike below.
    copied.BOX_OFF = 0;
  }
  if (header.STR_LEN != 0) {
    block(header.STR_OFF, header.STR_LEN, true);
  } else {
    copied.STR_OFF = 0;
  }
  std::memcpy(data, &copied, sizeof copied);
  const std::uint64_t chunkLength = written;
  // Copied as eight bytes, which does not depend on the width of unsigned long or on alignment.
  std::memcpy(lengthField, &chunkLength, 8);
  part.setLength(int(8 + written));
  // Read after the callback has run, so it describes the chunk just written.
  if (itab.tableComplete != 0) part.setAttributes(PartAttributesEnum::LastPacket);
  if (firstChunk) part.setAttributes(PartAttributesEnum::FirstPacket);
  segment.ClosePart(part);
  return VELQOR_OK;
}

// Answers each request for more rows by calling the application and sending the chunk it provides.
// It repeats while the server asks again and returns with the first other reply, or with the first
// failure.
VELQOR_Retcode PreparedStatement::handleItabWrite(const StatementID& statementID, ReplyPacket& reply) {
  Connection& c = connection();
  const int id = reply.getPhysicalConnectionId();
  for (;;) {
    RequestPacket packet(static_cast<const RuntimeItem&>(*this));
    if (c.getRequestPacket(packet, m_error, 0) != VELQOR_OK) return VELQOR_NOT_OK;
    Communication::Protocol::RequestSegment segment =
        packet.addSegment(ItabAnswer, c.m_autoCommit, false, c, id, getQueryTimeout(), false);
    if (segment.isEmpty()) {
      m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
      packet.destroy(true);
      return VELQOR_NOT_OK;
    }
    // The half-filled packet is destroyed before the error goes out in a new one. The server is
    // told, so that it does not go on waiting for a chunk. The old reply is released by this, so
    // the callers return at once.
    auto fail = [&]() {
      packet.destroy(true);
      (void)sendItabError(reply);
      return VELQOR_NOT_OK;
    };
    unsigned char idBytes[StatementID::Size];
    std::memcpy(idBytes, statementID.getID(), StatementID::Size);
    // The statement ID is the first part of each answer, ahead of the chunk.
    if (segment.AddStatementIDPart(idBytes) != Communication::Protocol::PI_OK) {
      m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
      return fail();
    }
    const Communication::Protocol::ReplySegment request = reply.GetFirstSegment();
    const short partCount = request.getNumberOfParts();
    short visited = 0;
    std::int32_t number = 0;
    for (Part part = request.getFirstPart(); !part.isEmpty() && visited < partCount;
         part = request.GetNextPart(part), ++visited) {
      if (part.getPartKind() != PartKindEnum::ItabParameter) continue;
      // One answer carries one chunk, so a request that names several parameters is refused.
      if (part.getArgumentCount() != 1) {
        m_error.setRuntimeError(*this, ERR_NOT_IMPLEMENTED, "multiple itab parameters", __FILE__, __LINE__);
        return fail();
      }
      // A part too short for a number leaves 0, which the range check below refuses.
      number = part.getBufferLength() >= 4 ? part.getInt4(0) : 0;
    }
    // The order matters: the range is checked before the binding is read, and the host type before
    // its address is taken as a table record.
    if (number < 1 || std::size_t(number) > m_bindings.size() ||
        m_bindings[std::size_t(number - 1)].getHostType() != VELQOR_HOSTTYPE_TARQ_ITAB ||
        itabOf(m_bindings[std::size_t(number - 1)]) == nullptr) {
      m_error.setRuntimeError(*this, ERR_INTERNAL_ERROR, "TARQ ITAB parameter not found");
      return fail();
    }
    VELQOR_TARQ_ITAB& itab = *itabOf(m_bindings[std::size_t(number - 1)]);
    char message[256];
    // An empty text at the start shows afterwards whether the callback wrote a message.
    message[0] = 0;
    // A missing callback counts as a failed one. Otherwise the callback gets the 1-based parameter
    // number and is expected to have the next chunk in memory, with tableComplete set to match,
    // when it returns.
    const std::int32_t called = itab.callback != nullptr ? itab.callback(number, &itab, message, 256) : 1;
    if (called != 0) {
      // The callback may have filled all 256 bytes without a terminator.
      message[255] = 0;
      if (message[0] == 0) std::strcpy(message, "No error message");
      m_error.setRuntimeError(*this, ERR_ITAB_CALLBACK_FAILED, message);
      return fail();
    }
    // The callback receives the record and can change it, so the memory pointer is tested again
    // after each call. The other failures have recorded their own error in writeItabData.
    if (itab.memory == nullptr || writeItabData(packet, segment, itab, false) != VELQOR_OK) {
      if (itab.memory == nullptr) m_error.setRuntimeError(*this, ERR_ITAB_ASSERTION, "memory descriptor is null");
      return fail();
    }
    const VELQOR_Retcode rc = answerExchange_(id, packet, reply);
    // Another ITAB write request starts the next round with a new packet; the reply to the last
    // chunk goes back to the caller.
    if ((rc != VELQOR_OK && rc != VELQOR_SUCCESS_WITH_INFO) || !isItabWrite(reply)) return rc;
  }
}

}  // namespace VELQOR

namespace VELQOR {

// The host type is tested first, because only for a stream does the bound address lead to a stream
// descriptor. A descriptor that is null or has no stream parameter matches no table.
bool Parameter::isTARQTable(std::int32_t tableId) const noexcept {
  if (m_hostType != VELQOR_HOSTTYPE_TARQ_STREAM) return false;
  const auto* descriptor = reinterpret_cast<const TARQStreamDescriptor*>(dataAt(0, 0));
  if (descriptor == nullptr || descriptor->streamParameter == nullptr) return false;
  std::int32_t id = 0;
  // The id is copied out byte by byte, since its place in the parameter is given as an offset and
  // need not be aligned.
  std::memcpy(&id, static_cast<const unsigned char*>(descriptor->streamParameter) + TARQStreamParameterLayout::TableId,
              sizeof id);
  return id == tableId;
}

}  // namespace VELQOR
