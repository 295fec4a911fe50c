/*
 * Sends one LOB value of the client to the server, piece by piece, as raw bytes or converted to
 * CESU-8. At execute, putExecuteDescriptor reserves a descriptor in the parameter row and
 * transferStream appends data to the part and fills the descriptor in; later pieces come through
 * setData and go into entries of a write request, addressed by locator. computeDataEnd turns the
 * caller's buffer and length indicator into the range m_datapos to m_dataend, which the transfers
 * use up. VELQOR_DATA_TRUNC means the part had no room and the rest waits at m_datapos. setPiece
 * and transferPiece form a second path, for pieces that may cut a character in two.
 */
#include "Interfaces/VELQOR/Lob/WriteLOB.hpp"

#include <cstring>

#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Lob/ReadLOB.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace UC = support::UC;
namespace Protocol = Communication::Protocol;
using Protocol::detail::load;
using Protocol::detail::store;

namespace {

// Search limit in bytes for a terminated value whose buffer length was not given; the terminator
// is then what ends the search.
constexpr std::int64_t NoBound = 0x7fffffff;

// The stored positions m_descriptorpos and m_requestpos count from this address, part header
// included. They are offsets into one particular part and mean nothing in another.
unsigned char* rawBytes(const Protocol::Part& part) noexcept { return Protocol::bytesOf(part.getRawPart()); }

// Bytes before the first zero unit of the width within limit; limit when none.
std::int64_t terminatedLength(const unsigned char* data, std::int64_t limit, unsigned width) noexcept {
  // Four bytes cover the widest unit. The search steps by whole units, so zero bytes that straddle
  // two units do not match: with width 2, the bytes 01 00 00 01 00 00 end at offset 4, not at 1.
  static constexpr unsigned char zero[4] = {};
  std::int64_t i = 0;
  for (; i + std::int64_t(width) <= limit; i += width) {
    if (std::memcmp(data + i, zero, width) == 0) return i;
  }
  return limit;
}

void traceFlag(ostream& os, const char* name, bool value) { os << name << "=" << (value ? "true" : "false") << "\n"; }

}  // namespace

// Stores the binding without reading the data. The data and indicator pointers are kept and read
// again during the transfer, so the caller's buffers must stay valid until then.
WriteLOB::WriteLOB(std::uint32_t column, std::int64_t row, unsigned char typeCode, VELQOR_HostType hostType,
                   const void* data, std::int64_t dataLength, std::int64_t* lengthIndicator, bool terminate,
                   TranslatorHost& item, bool isLastRowLob)
    : m_column(column),
      m_row(row),
      m_hosttype(hostType),
      m_data(static_cast<const unsigned char*>(data)),
      m_datalength(dataLength),
      m_lengthindicator(lengthIndicator),
      m_terminate(terminate),
      m_typecode(typeCode),
      m_islastrowlob(isLastRowLob) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOB::WriteLOB");
  if (ostream* os = statementDebugTrace(frame.getTracer())) *os << "column=" << column << "\nrow=" << row << "\n";
  // Indicator -1 is the NULL value. Setting m_lastdata as well makes setData refuse further pieces
  // and transferStream send nothing.
  if (lengthIndicator != nullptr && *lengthIndicator == -1) {
    m_isnull = true;
    m_lastdata = true;
  }
  // Remembers the state at binding time; the transfers ask pieceIsAtExecute again, because the
  // caller may change the indicator in between.
  m_atexecute = pieceIsAtExecute();
}

// The first comparison depends on the enumerators from BLOB to UCS2_CLOB_LE being consecutive
// handle types; the three listed apart lie outside that range. The encoding set for a single piece
// plays no part here.
bool WriteLOB::isHandleHostType() const noexcept {
  return (m_hosttype >= VELQOR_HOSTTYPE_BLOB && m_hosttype <= VELQOR_HOSTTYPE_UCS2_CLOB_LE) ||
         m_hosttype == VELQOR_HOSTTYPE_UTF16_CLOB_BE || m_hosttype == VELQOR_HOSTTYPE_UTF16_CLOB_LE ||
         m_hosttype == VELQOR_HOSTTYPE_CESU8_CLOB;
}

// An encoding given with the current piece outranks the bound host type. The kind decides whether
// bytes are copied or converted, and how wide the zero unit is that ends a terminated value.
WriteLOB::Kind WriteLOB::getKind() const noexcept {
  switch (m_encodinghosttype != VELQOR_HOSTTYPE_NOT_SET ? m_encodinghosttype : m_hosttype) {
    case VELQOR_HOSTTYPE_BINARY:
    case VELQOR_HOSTTYPE_BLOB:
      return Kind::Binary;
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_ASCII_CLOB:
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_UTF8_CLOB:
    case VELQOR_HOSTTYPE_CESU8:
    case VELQOR_HOSTTYPE_CESU8_CLOB:
      return Kind::SingleByte;
    case VELQOR_HOSTTYPE_UCS2_BE:
    case VELQOR_HOSTTYPE_UCS2_CLOB_BE:
    case VELQOR_HOSTTYPE_UCS2_LE:
    case VELQOR_HOSTTYPE_UCS2_CLOB_LE:
    case VELQOR_HOSTTYPE_UTF16_CLOB_BE:
    case VELQOR_HOSTTYPE_UTF16_CLOB_LE:
      return Kind::TwoByte;
    case VELQOR_HOSTTYPE_UCS4_BE:
    case VELQOR_HOSTTYPE_UCS4_LE:
      return Kind::FourByte;
    default:
      return Kind::Unsupported;
  }
}

// Uses the same precedence as getKind, and the two switches must agree on a type's unit width.
// Big-endian types map to the plain encodings and little-endian ones to the swapped. Binary types
// fall to ascii, which does no harm because copyRange copies them before it asks for an encoding.
int WriteLOB::getSourceEncoding() const noexcept {
  switch (m_encodinghosttype != VELQOR_HOSTTYPE_NOT_SET ? m_encodinghosttype : m_hosttype) {
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_UTF8_CLOB:
      return UC::utf8;
    case VELQOR_HOSTTYPE_CESU8:
    case VELQOR_HOSTTYPE_CESU8_CLOB:
      return UC::cesu8;
    case VELQOR_HOSTTYPE_UCS2_BE:
    case VELQOR_HOSTTYPE_UCS2_CLOB_BE:
    case VELQOR_HOSTTYPE_UTF16_CLOB_BE:
      return UC::ucs2;
    case VELQOR_HOSTTYPE_UCS2_LE:
    case VELQOR_HOSTTYPE_UCS2_CLOB_LE:
    case VELQOR_HOSTTYPE_UTF16_CLOB_LE:
      return UC::ucs2_swapped;
    case VELQOR_HOSTTYPE_UCS4_BE:
      return UC::ucs4;
    case VELQOR_HOSTTYPE_UCS4_LE:
      return UC::ucs4_swapped;
    default:
      return UC::ascii;
  }
}

// Tells whether the data will be supplied after execute. Indicators -2, -100 and -150 say so; -3
// and -99 do not. The value is read through the pointer at each call.
bool WriteLOB::pieceIsAtExecute() const noexcept {
  return m_lengthindicator != nullptr && (*m_lengthindicator == -2 || *m_lengthindicator <= -100);
}

VELQOR_Retcode WriteLOB::putExecuteDescriptor(Protocol::ParametersPart& part, TranslatorHost& item) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOB::putExecuteDescriptor");
  // NULL writes no descriptor, so m_descriptorpos stays 0, which the later calls read as nothing
  // to fill in.
  if (m_isnull) return trace_return_1(VELQOR_OK, frame);
  if (part.getPendingHeaderLength() != 0 || part.getPendingValueLength() != 0) {
    recordLOBError(item, ERR_INVALID_REQUEST_PACKET);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // The sum is made in 64 bits so that it cannot wrap. On a full buffer nothing has been written
  // yet, and the caller can repeat the call with another part.
  if (std::uint64_t(part.getRowOffset()) + DescriptorSize > part.getFreeBytes())
    return trace_return_1(VELQOR_BUFFER_FULL, frame);
  unsigned char* out = part.rowEnd();
  out[0] = m_typecode;
  std::memset(out + 1, 0, DescriptorSize - 1);
  // The position names the byte after the type code. From there the options are at 0, the length
  // at 1 and the data position at 5, as addStreamData uses them; the zeroed bytes mean no data and
  // no position yet.
  m_descriptorpos = std::uint64_t(out + 1 - rawBytes(part));
  part.extendRow(DescriptorSize);
  return trace_return_1(VELQOR_OK, frame);
}

// Binds the next piece of the same value. After the last piece, or when the assigned locator is
// nil, it is refused and the old binding stays.
VELQOR_Retcode WriteLOB::setData(const void* data, std::int64_t* lengthIndicator, std::int64_t dataLength,
                                 bool terminate, TranslatorHost& item) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOB::setData");
  if (m_lastdata || (m_locatorassigned && m_locator.isNil())) {
    recordLOBError(item, ERR_INVALID_LOB);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  m_data = static_cast<const unsigned char*>(data);
  m_lengthindicator = lengthIndicator;
  m_datalength = dataLength;
  m_terminate = terminate;
  // A null m_dataend makes the next transfer work out the range afresh. What was left of the
  // previous piece is dropped here, so that piece must have been sent completely.
  m_dataend = m_datapos = nullptr;
  m_encodinghosttype = VELQOR_HOSTTYPE_NOT_SET;
  return trace_return_1(VELQOR_OK, frame);
}

VELQOR_Retcode WriteLOB::setData(const void* data, std::int64_t* lengthIndicator, std::int64_t dataLength,
                                 bool terminate, VELQOR_StringEncodingType::Encoding encoding, TranslatorHost& item) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOB::setData_encoding");
  // The plain setData runs first because it clears m_encodinghosttype; the other way round the
  // encoding would be lost.
  const VELQOR_Retcode rc = setData(data, lengthIndicator, dataLength, terminate, item);
  if (rc == VELQOR_OK) {
    switch (encoding) {
      case VELQOR_StringEncodingType::UCS2:
        m_encodinghosttype = VELQOR_HOSTTYPE_UCS2_BE;
        break;
      case VELQOR_StringEncodingType::UCS2Swapped:
        m_encodinghosttype = VELQOR_HOSTTYPE_UCS2_LE;
        break;
      case VELQOR_StringEncodingType::UTF8:
        m_encodinghosttype = VELQOR_HOSTTYPE_UTF8;
        break;
      case VELQOR_StringEncodingType::CESU8:
        m_encodinghosttype = VELQOR_HOSTTYPE_CESU8;
        break;
      // Any encoding not listed is read as ASCII.
      default:
        m_encodinghosttype = VELQOR_HOSTTYPE_ASCII;
        break;
    }
  }
  return trace_return_1(rc, frame);
}

// Finds the byte range of the current piece. An indicator of zero or more is the exact length and
// outranks the buffer length; -3 asks for a search for the terminator; without an indicator the
// buffer length and the terminate flag decide.
VELQOR_Retcode WriteLOB::computeDataEnd(TranslatorHost& item) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOB::computeDataEnd");
  // Cleared first, so that a failure below leaves the range marked as not computed.
  m_dataend = m_datapos = nullptr;
  const Kind kind = getKind();
  if (kind == Kind::Unsupported) {
    recordLOBError(item, ERR_CONVERSION_FAILED, int(m_column), hosttype_tostr(m_hosttype),
                   sqltype_tostr(VELQOR_SQLType(m_typecode)));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const std::int64_t* indicator = m_lengthindicator;
  std::int64_t length = 0;
  if (indicator != nullptr && *indicator >= 0) {
    length = *indicator;
  } else if (indicator != nullptr && (*indicator != -3 || kind == Kind::Binary)) {
    // Of the negative indicators just -3 is accepted, and not for binary data, which has no
    // terminator to look for.
    recordLOBError(item, ERR_INVALID_LENGTH_INDICATOR, int(m_column));
    return trace_return_1(VELQOR_NOT_OK, frame);
  } else if (kind == Kind::Binary) {
    // Without a length the bound buffer is the value (an empty piece would lose it).
    length = std::max<std::int64_t>(m_datalength, 0);
  } else {
    // An indicator that gets this far can only be -3, so its presence alone means a terminated
    // value.
    const bool terminated = m_terminate || indicator != nullptr;
    const unsigned width = kind == Kind::SingleByte ? 1 : kind == Kind::TwoByte ? 2 : 4;
    if (!terminated) {
      length = std::max<std::int64_t>(m_datalength, 0);
    } else if (m_data == nullptr) {
      length = 0;
    } else {
      // A buffer length below 1 counts as unknown. Single-byte data "abc" with its zero in a
      // buffer of 10 gives 3; without any zero the length is the full 10.
      length = terminatedLength(m_data, m_datalength < 1 ? NoBound : m_datalength, width);
    }
  }
  // A null pointer is accepted for an empty piece, which setDataEnd relies on, but not together
  // with a length.
  if (length > 0 && m_data == nullptr) {
    recordLOBError(item, ERR_INVALID_LENGTH_INDICATOR, int(m_column));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  m_datapos = m_data;
  m_dataend = m_data + length;
  if (ostream* os = statementDebugTrace(frame.getTracer())) *os << "used_length=" << length << "\n";
  return trace_return_1(VELQOR_OK, frame);
}

// Works on the unsent rest of the piece and does not move m_datapos; the caller advances it by
// consumed, which counts source bytes.
VELQOR_Retcode WriteLOB::copyPiece(unsigned char* out, std::uint64_t room, std::uint64_t& written,
                                   std::uint64_t& consumed, bool& full, TranslatorHost& item) const {
  return copyRange(m_datapos, std::uint64_t(m_dataend - m_datapos), out, room, written, consumed, full, item);
}

VELQOR_Retcode WriteLOB::copyRange(const unsigned char* from, std::uint64_t rest, unsigned char* out,
                                   std::uint64_t room, std::uint64_t& written, std::uint64_t& consumed, bool& full,
                                   TranslatorHost& item) const {
  if (getKind() == Kind::Binary) {
    // With 100 bytes left and room for 60, it copies 60 and reports full; the next call copies the
    // other 40 and does not. An exact fit is not full.
    written = consumed = rest < room ? rest : room;
    full = rest > room;
    if (written > 0) std::memcpy(out, from, std::size_t(written));
    return VELQOR_OK;
  }
  std::size_t w = 0;
  std::size_t c = 0;
  const UC::ConvertResult result =
      UC::convertString(UC::cesu8, out, std::size_t(room), &w, false, getSourceEncoding(), from, std::size_t(rest), &c);
  // A full target is a normal outcome whose partial counts are kept. Any other result short of
  // success fails the transfer, which is why setPiece holds a cut character back before it
  // converts.
  if (result != UC::Success && result != UC::TargetExhausted) {
    recordLOBError(item, ERR_CHARACTER_CONVERSION_FAILED);
    return VELQOR_NOT_OK;
  }
  written = w;
  consumed = c;
  full = result == UC::TargetExhausted;
  return VELQOR_OK;
}

// Returns how many bytes at the end belong to a character that is not complete yet, or 0 when the
// data ends on a boundary. setPiece keeps those bytes for the next piece.
std::size_t WriteLOB::incompleteTail(const unsigned char* data, std::size_t length) const noexcept {
  const int encoding = getSourceEncoding();
  switch (getKind()) {
    case Kind::FourByte:
      return length % 4;
    case Kind::TwoByte: {
      const std::size_t odd = length % 2;
      // Fewer than two bytes hold no whole unit to examine.
      if (length - odd < 2) return odd;
      const unsigned char* last = data + length - odd - 2;
      const unsigned unit = encoding == UC::ucs2_swapped ? unsigned(last[0]) | unsigned(last[1]) << 8
                                                         : unsigned(last[0]) << 8 | unsigned(last[1]);
      // A leading surrogate waits for its partner, together with any odd byte after it. In
      // little-endian data ending in 3D D8 00, the unit is 0xD83D and the tail is 3 bytes.
      return unit >= 0xD800 && unit <= 0xDBFF ? odd + 2 : odd;
    }
    case Kind::SingleByte: {
      if (encoding != UC::utf8 && encoding != UC::cesu8) return 0;
      // Back to the lead byte of the last character.
      std::size_t start = length;
      while (start > 0 && length - start < 4 && (data[start - 1] & 0xC0) == 0x80) --start;
      // Continuation bytes without a lead byte are not held back; the converter gets to judge
      // them.
      if (start == 0) return 0;
      const unsigned char lead = data[--start];
      // The lead byte gives the length of the character. For 41 E2 82 the lead is E2, which needs
      // 3 bytes and has 2, so the tail is 2. Bytes that cannot lead a character count as length 1
      // and are not held back.
      const std::size_t need = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
      std::size_t tail = length - start < need ? length - start : 0;
      // CESU-8 writes a character beyond U+FFFF as two three-byte halves:
      // a first half at the end waits for its second.
      const std::size_t end = length - tail;
      // The check looks at what precedes the tail already found, so both can add up: ED A0 BD ED
      // B8 has a tail of 2 for the cut second half and 3 for the first half, 5 in all.
      if (encoding == UC::cesu8 && end >= 3 && data[end - 3] == 0xED && data[end - 2] >= 0xA0 &&
          data[end - 2] <= 0xAF) {
        tail += 3;
      }
      return tail;
    }
    default:
      return 0;
  }
}

// Sends what fits of the current piece along with the execute request and records it in the
// descriptor. The part must be the one putExecuteDescriptor wrote to.
VELQOR_Retcode WriteLOB::transferStream(Protocol::ParametersPart& part, TranslatorHost& item, bool closeAtEnd,
                                        std::uint32_t reserve, bool deferLastRowLob) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOB::transferStream(ParametersPart)");
  if (ostream* os = statementDebugTrace(frame.getTracer())) traceFlag(*os, "closeatend", closeAtEnd);
  // Answered before the descriptor is touched, so it keeps its zeroed options and length until the
  // data comes.
  if (pieceIsAtExecute()) return trace_return_1(VELQOR_NEED_DATA, frame);
  if (m_descriptorpos == 0 || m_lastdata) return trace_return_1(VELQOR_OK, frame);
  unsigned char* descriptor = rawBytes(part) + m_descriptorpos;
  // Leaves the options at 0 so that no data is announced, and clears the flag, so the postponement
  // happens once and the next call sends normally.
  if (deferLastRowLob && m_islastrowlob) {
    descriptor[0] = 0;
    m_islastrowlob = false;
    return trace_return_1(VELQOR_OK, frame);
  }
  // A handle type whose range has not been computed sends just its descriptor here; the data has
  // to come by another call.
  if (m_dataend == nullptr) {
    if (isHandleHostType()) {
      descriptor[0] = OptionDataIncluded;
      return trace_return_1(VELQOR_OK, frame);
    }
    if (computeDataEnd(item) != VELQOR_OK) return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // An empty piece, or one already used up, adds no bytes but still sets the options, including
  // the last-data flag when closing.
  if (m_datapos == m_dataend) {
    descriptor[0] = finishPiece(closeAtEnd);
    return trace_return_1(VELQOR_OK, frame);
  }
  return trace_return_1(addStreamData(part, descriptor, closeAtEnd, reserve, item), frame);
}

VELQOR_Retcode WriteLOB::addStreamData(Protocol::ParametersPart& part, unsigned char* descriptor, bool closeAtEnd,
                                       std::uint32_t reserve, TranslatorHost& item) {
  const bool binary = getKind() == Kind::Binary;
  QESA_TRANSLATOR_FRAME(item, binary ? "WriteLOB::addBinaryStreamData" : "WriteLOB::addCharacterStreamData");
  if (ostream* os = statementDebugTrace(frame.getTracer())) traceFlag(*os, "closeatend", closeAtEnd);
  // Free space is rounded down to a multiple of 8 before the reserve comes off: 1003 bytes free
  // with a reserve of 100 leave room for 900.
  const std::uint32_t free = part.getFreeBytes() & ~7u;
  // Tested before the subtraction, which is unsigned and would wrap to a huge room.
  if (free < reserve) {
    recordLOBError(item, ERR_REQUEST_PACKET_FULL);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const std::uint64_t room = free - reserve;
  const std::int32_t before = part.getBufferLength();
  std::uint64_t written = 0;
  std::uint64_t consumed = 0;
  bool full = false;
  if (copyPiece(part.getWriteData(), room, written, consumed, full, item) != VELQOR_OK)
    return trace_return_1(VELQOR_NOT_OK, frame);
  // No byte of binary data fitted, so the descriptor is left as it was and the caller can go on
  // with the value elsewhere.
  if (written == 0 && full && binary) return trace_return_1(VELQOR_DATA_TRUNC, frame);
  // Lengths add up over the calls for this value: 300 bytes and then 200 give 500. The descriptor
  // has one position for all of them, so nothing else may be appended to the part in between.
  store<std::int32_t>(descriptor + 1, load<std::int32_t>(descriptor + 1) + std::int32_t(written));
  // Zero stands for not set, so the first data fixes the position and later pieces leave it alone.
  if (load<std::int32_t>(descriptor + 5) == 0) store<std::int32_t>(descriptor + 5, before);
  part.setLength(before + std::int32_t(written));
  m_datapos += consumed;
  // The last-data flag is withheld even when closeAtEnd is set, because part of the piece is still
  // to be sent.
  if (full) {
    descriptor[0] = OptionDataIncluded;
    return trace_return_1(VELQOR_DATA_TRUNC, frame);
  }
  descriptor[0] = finishPiece(closeAtEnd);
  return trace_return_1(VELQOR_OK, frame);
}

// The same transfer for a write request, where an entry with the locator takes the place of the
// row descriptor. The entry is opened on first use and reused while m_requestpos is set, so the
// positions must be reset before moving to a new part.
VELQOR_Retcode WriteLOB::transferStream(Protocol::Part& part, TranslatorHost& item, bool closeAtEnd,
                                        bool includeHandleLOBs, bool* partFull) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOB::transferStream(WriteLOBRequestPart)");
  namespace WQ = Protocol::WriteLobRequestLayout;
  if (pieceIsAtExecute()) return trace_return_1(VELQOR_NEED_DATA, frame);
  if (m_dataend == nullptr) {
    // Handle types without a computed range are passed over unless the caller asks for them, and
    // no entry is opened for them.
    if (!includeHandleLOBs && isHandleHostType()) return trace_return_1(VELQOR_OK, frame);
    if (computeDataEnd(item) != VELQOR_OK) return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (m_requestpos == 0 && !openEntry(part)) {
    // partFull tells the caller that not even an entry could be opened; a truncation after some
    // data was written leaves it untouched.
    if (partFull != nullptr) *partFull = true;
    return trace_return_1(VELQOR_DATA_TRUNC, frame);
  }
  unsigned char* entry = rawBytes(part) + m_requestpos;
  // With the value already closed, no more data is copied and just the entry's options are
  // written.
  if (m_datapos == m_dataend || m_lastdata) {
    entry[WQ::Options] = finishPiece(closeAtEnd);
    return trace_return_1(VELQOR_OK, frame);
  }
  return trace_return_1(addStreamData(part, entry, closeAtEnd, item), frame);
}

VELQOR_Retcode WriteLOB::addStreamData(Protocol::Part& part, unsigned char* entry, bool closeAtEnd,
                                       TranslatorHost& item) {
  namespace WQ = Protocol::WriteLobRequestLayout;
  QESA_TRANSLATOR_FRAME(item, getKind() == Kind::Binary ? "WriteLOB::addBinaryStreamData(WriteLOBRequest)"
                                                        : "WriteLOB::addCharacterStreamData(WriteLOBRequest)");
  const std::int32_t before = part.getBufferLength();
  std::uint64_t written = 0;
  std::uint64_t consumed = 0;
  bool full = false;
  // Unlike the execute path, all free bytes may be used, with no reserve and no rounding.
  if (copyPiece(part.getWriteData(), part.getFreeBytes(), written, consumed, full, item) != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  store<std::int32_t>(entry + WQ::ChunkLength, load<std::int32_t>(entry + WQ::ChunkLength) + std::int32_t(written));
  part.setLength(before + std::int32_t(written));
  m_datapos += consumed;
  // The options need no change here: openEntry set them to data included, without the last-data
  // flag.
  if (full) return trace_return_1(VELQOR_DATA_TRUNC, frame);
  entry[WQ::Options] = finishPiece(closeAtEnd);
  return trace_return_1(VELQOR_OK, frame);
}

bool WriteLOB::openEntry(Protocol::Part& part) noexcept {
  namespace WQ = Protocol::WriteLobRequestLayout;
  // Asks for one byte more than the header, so that an entry is not opened where no data could
  // follow.
  if (part.getFreeBytes() < EntryHeaderSize + 1) return false;
  // The buffer length leaves the part header out, while rawBytes starts at it, so the header size
  // is added.
  m_requestpos = Protocol::PartHeader::Size + std::uint64_t(part.getBufferLength());
  unsigned char* entry = part.getWriteData();
  std::memcpy(entry + WQ::Locator, m_locator.locator, 8);
  entry[WQ::Options] = OptionDataIncluded;
  store<std::int64_t>(entry + WQ::Offset, -1);
  store<std::int32_t>(entry + WQ::ChunkLength, 0);
  // The part grows by the entry header at once, so the next write position lies right behind it,
  // where the data belongs.
  part.setLength(part.getBufferLength() + std::int32_t(EntryHeaderSize));
  part.countArgument();
  return true;
}

// Binds a piece that may start or end inside a character and cuts it so that whole characters
// remain to be sent; transferPiece then sends them. Encoding 0 keeps the bound host type. The
// buffer length is passed as 0, so the indicator or a terminator has to give the length.
VELQOR_Retcode WriteLOB::setPiece(const void* data, std::int64_t* lengthIndicator, TranslatorHost& item, int encoding) {
  if (encoding != 0) {
    if (setData(data, lengthIndicator, 0, m_terminate, VELQOR_StringEncodingType::Encoding(encoding), item) !=
        VELQOR_OK)
      return VELQOR_NOT_OK;
  } else if (setData(data, lengthIndicator, 0, m_terminate, item) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  if (computeDataEnd(item) != VELQOR_OK) return VELQOR_NOT_OK;
  // Drops the joined character of the previous piece, so transferPiece must have returned
  // VELQOR_OK for that piece first.
  m_jointlength = m_jointpos = 0;
  if (m_carrylength != 0) {
    // The smallest head of this piece that completes the waiting character.
    const auto available = std::size_t(m_dataend - m_datapos);
    // With E2 waiting and 82 AC 41 arriving, one byte gives E2 82, still incomplete, and two give
    // E2 82 AC, a whole character. The joint then holds 3 bytes and the piece goes on at 41.
    std::size_t n = 1;
    for (; n <= available && m_carrylength + n <= CarrySize; ++n) {
      std::memcpy(m_joint, m_carry, m_carrylength);
      std::memcpy(m_joint + m_carrylength, m_datapos, n);
      if (incompleteTail(m_joint, m_carrylength + n) == 0) break;
    }
    // The same bounds as in the loop: they still hold just when the loop stopped at a whole
    // character.
    if (n <= available && m_carrylength + n <= CarrySize) {
      m_jointlength = m_carrylength + n;
      m_datapos += n;
      m_carrylength = 0;
    } else if (m_carrylength + available < CarrySize) {
      // Still no whole character: the piece joins the wait.
      std::memcpy(m_carry + m_carrylength, m_datapos, available);
      // The piece was too short to finish the character, so it is used up entirely and there is
      // nothing to send. Returning here keeps the tail step below from overwriting the carry.
      m_carrylength += available;
      m_datapos = m_dataend;
      return VELQOR_OK;
    } else {
      // The carry has no room left and still no whole character has formed, so the bytes are
      // rejected as bad text.
      recordLOBError(item, ERR_CHARACTER_CONVERSION_FAILED);
      return VELQOR_NOT_OK;
    }
  }
  const std::size_t tail = incompleteTail(m_datapos, std::size_t(m_dataend - m_datapos));
  if (tail != 0) {
    // The carry is empty at this point, so it can be overwritten. The bytes are copied because the
    // caller's buffer may be gone when the next piece arrives. CarrySize must not be smaller than
    // the longest tail incompleteTail can return.
    std::memcpy(m_carry, m_dataend - tail, tail);
    m_carrylength = tail;
    m_dataend -= tail;
  }
  return VELQOR_OK;
}

// Sends what setPiece prepared and can be called again after VELQOR_DATA_TRUNC to continue where
// it stopped. It does not mark the end of the value; setLastDataForLOBWrite or setDataEnd does
// that.
VELQOR_Retcode WriteLOB::transferPiece(Protocol::Part& part, TranslatorHost& item) {
  namespace WQ = Protocol::WriteLobRequestLayout;
  if (m_requestpos == 0 && !openEntry(part)) return VELQOR_DATA_TRUNC;
  unsigned char* entry = rawBytes(part) + m_requestpos;
  // Appends one range to the part and adds its converted size to the entry's chunk length, so the
  // joint and the rest of the piece form one chunk.
  auto move = [&](const unsigned char* from, std::uint64_t rest, std::uint64_t& consumed, bool& full) {
    const std::int32_t before = part.getBufferLength();
    std::uint64_t written = 0;
    if (copyRange(from, rest, part.getWriteData(), part.getFreeBytes(), written, consumed, full, item) != VELQOR_OK) {
      return false;
    }
    store<std::int32_t>(entry + WQ::ChunkLength, load<std::int32_t>(entry + WQ::ChunkLength) + std::int32_t(written));
    part.setLength(before + std::int32_t(written));
    return true;
  };
  std::uint64_t consumed = 0;
  bool full = false;
  // The joined character precedes the rest of the piece in the value, so it has to go out first.
  if (m_jointpos < m_jointlength) {
    if (!move(m_joint + m_jointpos, m_jointlength - m_jointpos, consumed, full)) return VELQOR_NOT_OK;
    m_jointpos += std::size_t(consumed);
    // The rest must not follow until the joint is out completely, or the bytes would be sent out
    // of order.
    if (full || m_jointpos < m_jointlength) return VELQOR_DATA_TRUNC;
  }
  if (m_datapos == m_dataend) return VELQOR_OK;
  if (!move(m_datapos, std::uint64_t(m_dataend - m_datapos), consumed, full)) return VELQOR_NOT_OK;
  m_datapos += consumed;
  return full ? VELQOR_DATA_TRUNC : VELQOR_OK;
}

// Builds the options byte and, when closing, also marks the value as ended, after which setData
// refuses more pieces. It is called once the whole piece has been taken.
unsigned char WriteLOB::finishPiece(bool closeAtEnd) noexcept {
  if (closeAtEnd) m_lastdata = true;
  return OptionDataIncluded | (closeAtEnd ? OptionLastData : 0);
}

// Closes the value after its data was written, adding the flag to the options already there.
// Without a descriptor just the state changes. The part must still be the one the position belongs
// to.
void WriteLOB::setLastData(Protocol::ParametersPart& part) noexcept {
  if (m_descriptorpos != 0) rawBytes(part)[m_descriptorpos] |= OptionLastData;
  m_lastdata = true;
}

void WriteLOB::setLastDataForLOBWrite(Protocol::Part& part) noexcept {
  // The stored position is the start of the entry, so the options offset is added; in the execute
  // descriptor the position is the options byte itself.
  if (m_requestpos != 0) rawBytes(part)[m_requestpos + Protocol::WriteLobRequestLayout::Options] |= OptionLastData;
  m_lastdata = true;
}

// Ends the value with an empty last entry in the given part. If the part has no room for the
// entry, VELQOR_DATA_TRUNC comes back before the value is marked as ended, so the call can be
// repeated with another part.
VELQOR_Retcode WriteLOB::setDataEnd(Protocol::Part& part, TranslatorHost& item) {
  QESA_TRANSLATOR_FRAME(item, "WriteLOB::setDataEnd");
  // Forgets the old positions so that transferStream opens a new entry in this part.
  resetPartPositions();
  // An explicit length of 0 lets computeDataEnd accept the null pointer for binary and character
  // types alike.
  std::int64_t zero = 0;
  const VELQOR_Retcode rc = setData(nullptr, &zero, 0, false, item);
  if (rc != VELQOR_OK) return trace_return_1(rc, frame);
  // Handle types are included, since they would otherwise be passed over and the end would not be
  // sent.
  const VELQOR_Retcode sent = transferStream(part, item, true, true, nullptr);
  m_lengthindicator = nullptr;  // the local zero ends here
  return trace_return_1(sent, frame);
}

}  // namespace Conversion
}  // namespace VELQOR
