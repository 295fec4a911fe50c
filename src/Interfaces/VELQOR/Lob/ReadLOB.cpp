/*
 * Delivers one LOB value piece by piece into application buffers from a chunk held in memory. The
 * constructor decodes the descriptor and keeps data that came with it. A transfer copies or
 * converts from the chunk at m_position; when the chunk does not cover that position or fill the
 * buffer, requestLOBChunk notes the next range and the transfer returns VELQOR_NEED_DATA. The
 * caller then lets addReadLOBDescriptor write the request, passes the reply to update or
 * updateInPlace and repeats the transfer with the offset it left. Positions start at 1 and count
 * bytes in binary LOBs, characters in CESU-8 ones.
 */
#include "Interfaces/VELQOR/Lob/ReadLOB.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "Interfaces/Foundation/Encoding/StringEncodingPrinter.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ClientErrorText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorHost.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace UC = support::UC;
using Communication::Protocol::detail::load;

namespace {

constexpr int TypeCodeClob = 25;
constexpr int TypeCodeNclob = 26;
constexpr int TypeCodeBlob = 27;
constexpr int TypeCodeLocator = 31;
constexpr int TypeCodeNlocator = 32;
constexpr int TypeCodeText = 51;
constexpr int TypeCodeBintext = 53;
// Length indicator for UTF-8 and CESU-8 targets while the total is unknown: the descriptor gives a
// character count, from which the byte length of such text cannot be worked out.
constexpr std::int64_t NoTotal = -4;

// The top bit of the type code is ignored, so 155 (128 + 27) is a BLOB just as 27 is. A locator
// column does not tell its kind by the type code; there the descriptor's locator type decides: 2
// is single-byte, 3 is CESU-8, other values are binary.
ReadLOB::Kind kindOf(unsigned char typeCode, unsigned char locatorType, bool& known) noexcept {
  known = true;
  switch (typeCode & 0x7f) {
    case TypeCodeClob:
      return ReadLOB::SingleByte;
    case TypeCodeNclob:
    case TypeCodeNlocator:
    case TypeCodeText:
    case TypeCodeBintext:
      return ReadLOB::CharacterCESU8;
    case TypeCodeBlob:
      return ReadLOB::Binary;
    case TypeCodeLocator:
      return locatorType == 2 ? ReadLOB::SingleByte : locatorType == 3 ? ReadLOB::CharacterCESU8 : ReadLOB::Binary;
    default:
      known = false;
      return ReadLOB::NoKind;
  }
}

// Length of a character judged by its lead byte alone; the bytes behind it are not checked. 0
// marks a byte that cannot start a character, and both callers must handle it or their loops would
// not advance.
std::size_t cesu8Step(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;  // a continuation byte in lead position
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

bool isUCS2(int encoding) noexcept { return encoding == UC::ucs2 || encoding == UC::ucs2_swapped; }

// The length from position to the end of total (both at most MaxLength),
// unit bytes each: 0 past the end; a position before the first counts from
// the first. Never overflows.
std::int64_t lengthFrom(std::int64_t total, std::int64_t position, std::int64_t unit) noexcept {
  if (position > total) return 0;
  // The position itself still counts, hence the + 1: total 10, position 4 and unit 2 give (10 - 4
  // + 1) * 2 = 14.
  return (total - std::max<std::int64_t>(position, 1) + 1) * unit;
}
bool isUCS4(int encoding) noexcept { return encoding == UC::ucs4 || encoding == UC::ucs4_swapped; }

std::int64_t terminatorSize(int encoding) noexcept {
  if (isUCS2(encoding) || encoding == 6 || encoding == 7) return 2;
  if (isUCS4(encoding)) return 4;
  return 1;
}

}  // namespace

// Each half of a surrogate pair counts as one character, as in UCS-2: "A" followed by U+1F600 is 1
// + 3 + 3 bytes and gives 3. A character cut off by the end of the data counts too. A stray
// continuation byte is counted once and ends the count, leaving the rest uncounted.
std::int64_t cesu8CharacterCount(const unsigned char* data, std::size_t length) noexcept {
  std::int64_t count = 0;
  std::size_t i = 0;
  while (i < length) {
    const std::size_t step = cesu8Step(data[i]);
    ++count;
    if (step == 0) break;
    i += step;
  }
  return count;
}

// The way back from characters to a byte offset: 2 characters of the 7 bytes 1 + 3 + 3 give 4.
// Unlike the count, it steps over a stray continuation byte as one character. The result is capped
// at length, since the last step may reach past data that ends inside a character.
std::size_t cesu8CharacterBytes(const unsigned char* data, std::size_t length, std::int64_t characters) noexcept {
  std::size_t i = 0;
  for (std::int64_t n = 0; n < characters && i < length; ++n) {
    const std::size_t step = cesu8Step(data[i]);
    i += step == 0 ? 1 : step;
  }
  return std::min(i, length);
}

// Reads the descriptor by fixed offsets: locator type at 0, options at 1, character count at 4,
// byte count at 12, locator at 20, chunk length at 28, and the chunk itself behind DescriptorSize.
// For a NULL value nothing after the option byte is read. Running out of memory for the chunk
// leaves the constructor as an exception.
ReadLOB::ReadLOB(std::int32_t column, std::int64_t row, unsigned char typeCode, const unsigned char* descriptor,
                 std::int32_t connectionID, std::uint32_t maxRequest, mion::allocator& allocator, TranslatorHost& item)
    : m_column(column),
      m_row(row),
      m_datatype(typeCode),
      m_allocator(allocator),
      m_tracer(item.getTranslatorTracer()),
      m_maxRequest(maxRequest) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::ReadLOB");
  if (ostream* os = statementDebugTrace(frame.getTracer())) {
    *os << "column=" << column << "\nrow=" << row << "\nstoredata=true\nlocatortype=" << int(descriptor[0]) << "\n";
  }
  m_options = descriptor[1];
  bool known = false;
  m_lobtype = kindOf(typeCode, descriptor[0], known);
  if ((m_options & OptionNull) != 0) {
    if (!known) recordLOBError(item, ERR_LOB_INVALIDATED, int(column));
    return;
  }
  const std::int64_t characters = load<std::int64_t>(descriptor + 4);
  const std::int64_t bytes = load<std::int64_t>(descriptor + 12);
  // Bound here, where the reply gives them: every length worked out from
  // them later (times 2 or 4 for UCS targets) stays within 64 bits.
  if (characters < 0 || characters > MaxLength || bytes < 0 || bytes > MaxLength) {
    // The constructor has no return code, so the refusal is only remembered; the transfers report
    // it as a protocol error before they use either size.
    m_lengthsRefused = true;
  } else {
    m_charactersize = characters;
    m_bytesize = bytes;
  }
  m_locator = LocatorID(descriptor + 20, connectionID);
  const std::uint32_t chunkLength = load<std::uint32_t>(descriptor + 28);
  if ((m_options & OptionDataIncluded) != 0 && chunkLength > 0) {
    // Copied, so the reader does not depend on the row's memory. This chunk starts the value,
    // hence position 1.
    storeChunk(descriptor + DescriptorSize, chunkLength);
    m_chunksize_bytes = chunkLength;
    m_chunksize_characters = charactersOf(m_chunk, chunkLength);
    m_chunkpos = 1;
    m_state = DescriptorChunk;
  }
}

ReadLOB::~ReadLOB() {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::~ReadLOB");
  clearData();
}

// Takes over position, chunk and any request still open, so the copy reads on from where the
// source stands. The chunk goes into memory of the copy's own, even if the source only pointed
// into a reply; the two can then be closed in either order.
ReadLOB::ReadLOB(const ReadLOB& source, std::int64_t lobIndex, mion::allocator& allocator)
    : m_column(1),
      m_row(lobIndex),
      m_datatype(source.m_datatype),
      m_lobtype(source.m_lobtype),
      m_position(source.m_position),
      m_bytesize(source.m_bytesize),
      m_charactersize(source.m_charactersize),
      m_chunkpos(source.m_chunkpos),
      m_chunksize_bytes(source.m_chunksize_bytes),
      m_chunksize_characters(source.m_chunksize_characters),
      m_locator(source.m_locator),
      m_options(source.m_options),
      m_allocator(allocator),
      m_tracer(source.m_tracer),
      m_maxRequest(source.m_maxRequest),
      m_state(source.m_state),
      m_chunkrequested(source.m_chunkrequested),
      m_nextchunk_pos(source.m_nextchunk_pos),
      m_nextchunk_size(source.m_nextchunk_size),
      m_nosequential(true),
      m_lengthsRefused(source.m_lengthsRefused) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::ReadLOB");
  if (source.m_chunk != nullptr) storeChunk(source.m_chunk, source.m_chunksize_bytes);
}

// Returns null when memory runs out, be it for the object or for its chunk. The copy is built by
// placement new in the allocator's memory, so its owner must call the destructor and give the
// memory back to that allocator; a plain delete would be wrong.
ReadLOB* ReadLOB::cloneForKeepAlive(std::int64_t lobIndex, mion::allocator& allocator) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::cloneForKeepAlive");
  if (ostream* os = statementDebugTrace(frame.getTracer())) *os << "lobindex=" << lobIndex << "\n";
  void* memory = nullptr;
  ReadLOB* copy = nullptr;
  try {
    memory = allocator.allocate(sizeof(ReadLOB));
    copy = new (memory) ReadLOB(*this, lobIndex, allocator);
    // Set only once the copy exists. From here on both readers take a chunk's position from the
    // request and not from the end of their previous chunk.
    m_nosequential = true;
  } catch (const mion::bad_alloc&) {
    allocator.deallocate(memory);
  }
  return trace_return_1(copy, frame);
}

std::int64_t ReadLOB::charactersOf(const unsigned char* data, std::size_t length) const noexcept {
  return isCharacterCounted() ? cesu8CharacterCount(data, length) : std::int64_t(length);
}

// Reuses the buffer when it is large enough. The chunk passed in must not lie in m_data: growing
// frees that buffer before the copy. clearData runs ahead of the allocation, so if that throws,
// m_chunk is null and does not point to freed memory.
void ReadLOB::storeChunk(const unsigned char* chunk, std::uint32_t length) {
  if (m_data == nullptr || m_dataCapacity < length) {
    clearData();
    // An empty last chunk still gets one byte, which keeps m_chunk non-null; a transfer takes a
    // null m_chunk as a missing reply.
    m_data = static_cast<unsigned char*>(m_allocator.allocate(length == 0 ? 1 : length));
    m_dataCapacity = length;
  }
  if (length > 0) std::memcpy(m_data, chunk, length);
  m_chunk = m_data;
  m_chunkInPlace = false;
}

// Frees m_data alone, because a chunk in place belongs to the reply. Chunk position and sizes stay
// as they were, so a later transfer inside that range finds m_chunk null and records
// ERR_GETVAL_REQUIRED.
void ReadLOB::clearData() noexcept {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::clearData");
  if (m_data != nullptr) m_allocator.deallocate(m_data);
  m_data = nullptr;
  m_dataCapacity = 0;
  m_chunk = nullptr;
  m_chunkInPlace = false;
}

// Moves the unread rest of a chunk in place into the reader's own memory, after which the reply's
// memory is no longer needed. A chunk already owned is left alone.
void ReadLOB::keepChunk() noexcept {
  if (!m_chunkInPlace) return;
  // What the transfers took lies in the application's buffers already.
  std::size_t skip = 0;
  std::int64_t skipped = 0;
  if (m_position > m_chunkpos) {
    skipped = std::min(m_position - m_chunkpos, m_chunksize_characters);
    skip = isCharacterCounted() ? cesu8CharacterBytes(m_chunk, m_chunksize_bytes, skipped)
                                : std::min<std::size_t>(std::size_t(skipped), m_chunksize_bytes);
  }
  const std::uint32_t left = m_chunksize_bytes - std::uint32_t(skip);
  try {
    if (left > 0) {
      storeChunk(m_chunk + skip, left);
    } else {
      // Empty, yet a chunk: a read at its end goes on from it.
      static constexpr unsigned char NoBytes[1] = {0};
      // A static byte serves as the non-null pointer, so this path needs no allocation. It is
      // never freed, since clearData looks at m_data only.
      m_chunk = NoBytes;
      m_chunkInPlace = false;
    }
  } catch (const mion::bad_alloc&) {
    // No chunk: the next transfer asks for its bytes again.
    m_chunk = nullptr;
    m_chunkInPlace = false;
    m_chunkpos = 0;
    m_chunksize_bytes = 0;
    m_chunksize_characters = 0;
    return;
  }
  // The start rises by as much as the count falls, so the chunk's end stays put for the comparison
  // in requestLOBChunk. With a chunk of 1000 characters at 1 and m_position 401, 400 are skipped:
  // the chunk is now 600 characters at 401, and still ends before 1001.
  m_chunkpos += skipped;
  m_chunksize_bytes = left;
  m_chunksize_characters -= skipped;
}

VELQOR_Retcode ReadLOB::close() noexcept {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::close");
  clearData();
  m_state = Closed;
  return trace_return_1(VELQOR_OK, frame);
}

// Sends nothing; it only notes the range for addReadLOBDescriptor and marks a request as open
// until update_ clears it. byteLength is the room left in the target buffer.
void ReadLOB::requestLOBChunk(std::int64_t position, std::uint64_t byteLength, int encoding) noexcept {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::requestLOBChunk");
  ostream* debug = statementDebugTrace(frame.getTracer());
  if (debug != nullptr) {
    *debug << "position=" << position << "\nbytelength=" << byteLength << "\nm_chunkpos=" << m_chunkpos
           << "\nm_chunksize_characters=" << m_chunksize_characters << "\n";
  }
  // True when the request starts right behind the current chunk: a chunk of 1000 characters at 1
  // and a request for 1001. Must be decided now, as update_ replaces the sizes it rests on.
  m_sequential = m_chunkpos + m_chunksize_characters == position && !m_nosequential;
  // The request for a character LOB counts characters, and a UCS-2 target needs two bytes for
  // each: 100 free bytes ask for 50. Other targets ask for as many as there are free bytes, which
  // may bring more than fits; the surplus stays in the chunk for the next read.
  std::uint64_t wanted = m_lobtype != Binary && isUCS2(encoding) ? byteLength / 2 : byteLength;
  // A character that does not fit any smaller request (a surrogate pair) must still come whole.
  wanted = std::max<std::uint64_t>(wanted, m_lobtype == Binary ? 1 : 2);
  m_nextchunk_pos = position;
  // The smaller of the two never exceeds the 32-bit m_maxRequest, so the cast loses nothing. A
  // larger need is met by several rounds of VELQOR_NEED_DATA.
  m_nextchunk_size = std::uint32_t(std::min<std::uint64_t>(wanted, m_maxRequest));
  m_chunkrequested = true;
  if (debug != nullptr) *debug << "position=" << m_nextchunk_pos << "\n";
}

// Belongs between a transfer's VELQOR_NEED_DATA and the reply: update_ sets position and size back
// to 0. The reader itself is not changed, so the same request can be written again into another
// part.
int ReadLOB::addReadLOBDescriptor(Communication::Protocol::Part& part) const {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::addReadLOBDescriptor");
  if (ostream* os = statementDebugTrace(frame.getTracer())) {
    *os << "m_nextchunk_pos=" << m_nextchunk_pos << "\nm_nextchunk_size=" << m_nextchunk_size << "\n";
  }
  Communication::Protocol::ReadLOBRequestPart request(part);
  return trace_return_1(int(request.addLOBRequest(m_locator.locator, m_nextchunk_pos, m_nextchunk_size)), frame);
}

VELQOR_Retcode ReadLOB::update(unsigned char options, std::uint32_t chunkLength, const unsigned char* chunk,
                               TranslatorHost& item) {
  return update_(options, chunkLength, chunk, item, false);
}

// Keeps a pointer into the reply and copies nothing. That memory must stay valid until keepChunk
// has run, another chunk has replaced this one or the reader is closed.
VELQOR_Retcode ReadLOB::updateInPlace(unsigned char options, std::uint32_t chunkLength, const unsigned char* chunk,
                                      TranslatorHost& item) {
  return update_(options, chunkLength, chunk, item, true);
}

VELQOR_Retcode ReadLOB::update_(unsigned char options, std::uint32_t chunkLength, const unsigned char* chunk,
                                TranslatorHost& item, bool inPlace) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::update");
  if (ostream* os = statementDebugTrace(frame.getTracer())) *os << "length=" << chunkLength << "\n";
  // An empty chunk is accepted only as the last one; otherwise the transfer would ask for the same
  // range over and over. On this error the old chunk and the open request remain as they were.
  if (chunkLength == 0 && (options & OptionLastData) == 0) {
    recordLOBError(item, ERR_NO_LOB_DATA_RECEIVED, int(m_row), int(m_column), int(m_nextchunk_pos),
                   int(m_nextchunk_size));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (inPlace) {
    m_chunk = chunk;
    m_chunkInPlace = true;
  } else {
    storeChunk(chunk, chunkLength);
  }
  // Uses the previous chunk's character count and therefore has to come before the sizes are
  // overwritten below: 1000 characters at 1 put the next chunk at 1001.
  m_chunkpos = m_sequential ? m_chunkpos + m_chunksize_characters : m_nextchunk_pos;
  m_chunkrequested = false;
  m_state = ReplyChunk;
  // The reply's options replace the descriptor's, and the transfers test these for the null and
  // data bits from now on. A reply without the data bit makes the next transfer send a new
  // request.
  m_options = options;
  m_chunksize_bytes = chunkLength;
  m_chunksize_characters = charactersOf(m_chunk, chunkLength);
  m_nextchunk_pos = 0;
  m_nextchunk_size = 0;
  return trace_return_1(VELQOR_OK, frame);
}

VELQOR_Retcode ReadLOB::transferBinaryStream(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                             std::int64_t& offset, TranslatorHost& item) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::transferBinaryStream");
  if (ostream* os = statementDebugTrace(frame.getTracer())) {
    *os << "datalength=" << bufferLength << "\nlengthindicator=" << static_cast<const void*>(lengthIndicator)
        << "\noffset=" << offset << "\n";
  }
  return trace_return_1(
      transferBinary_(buffer, bufferLength, lengthIndicator, offset, item, statementDebugTrace(frame.getTracer())),
      frame);
}

// offset counts the bytes already in the buffer and must be kept between rounds. Take 10 bytes, a
// first chunk of 4 and a buffer of 6: round one copies 4, sets the indicator to 10 and requests 2
// bytes at 5. Round two copies those 2 and returns VELQOR_DATA_TRUNC with m_position 7. The next
// read reports 4 bytes left.
VELQOR_Retcode ReadLOB::transferBinary_(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                        std::int64_t& offset, TranslatorHost& item, ostream* debug) {
  const std::int64_t remaining = bufferLength - offset;
  if ((m_options & OptionNull) != 0) {
    recordLOBError(item, ERR_LONG_DESCRIPTOR_ERROR_FLAG);
    return VELQOR_NOT_OK;
  }
  if ((m_options & OptionDataIncluded) == 0) {
    if (debug != nullptr) *debug << "NO DATA\n";
    requestLOBChunk(m_position, std::uint64_t(std::max<std::int64_t>(remaining, 0)), UC::ascii);
    return VELQOR_NEED_DATA;
  }
  // After VELQOR_NEED_DATA the reply has to go through update first; until then the chunk here is
  // still the old one.
  if (m_chunkrequested) {
    recordLOBError(item, ERR_GETVAL_REQUIRED);
    return VELQOR_NOT_OK;
  }
  if (m_lengthsRefused) {
    recordLOBError(item, ERR_RESULTSET_PROTOCOL_ERROR);
    return VELQOR_NOT_OK;
  }
  // Has to come before the test for the end: position 1 already lies past a length of 0, and an
  // empty LOB would be reported as VELQOR_NO_DATA_FOUND and not as an empty value.
  if (m_bytesize == 0) {
    if (lengthIndicator != nullptr) *lengthIndicator = 0;
    return VELQOR_OK;
  }
  const std::int64_t datastart = m_chunkpos;
  const std::int64_t dataend = m_chunkpos + std::int64_t(m_chunksize_bytes);
  if (debug != nullptr) {
    *debug << "m_chunkpos=" << m_chunkpos << "\nm_chunksize_characters=" << m_chunksize_characters
           << "\ndatastart=" << datastart << "\ndataend=" << dataend << "\n";
  }
  // Past the end is no data, also right behind a chunk that ended the LOB.
  if (m_position > m_bytesize) {
    if (lengthIndicator != nullptr) *lengthIndicator = 0;
    return VELQOR_NO_DATA_FOUND;
  }
  // dataend is the position behind the last byte, and standing exactly there is allowed: the code
  // below copies nothing and requests the following chunk. Chunk position 0 means that no chunk is
  // held.
  if (m_position < datastart || m_position > dataend || m_chunkpos == 0) {
    requestLOBChunk(m_position, std::uint64_t(std::max<std::int64_t>(remaining, 0)), UC::ascii);
    return VELQOR_NEED_DATA;
  }
  // A buffer without room learns the remaining length while m_position stays, so a caller can ask
  // for the size first and read afterwards.
  if (remaining <= 0) {
    if (lengthIndicator != nullptr) *lengthIndicator = lengthFrom(m_bytesize, m_position, 1);
    return checkStoreLOB(m_position > m_bytesize ? VELQOR_OK : VELQOR_DATA_TRUNC);
  }
  const std::int64_t sourceOffset = m_position - datastart;
  const std::int64_t available = std::int64_t(m_chunksize_bytes) - sourceOffset;
  if (debug != nullptr) *debug << "sourcebyteoffset=" << sourceOffset << "\navailable_bytes=" << available << "\n";
  if (m_chunk == nullptr && available > 0) {
    recordLOBError(item, ERR_GETVAL_REQUIRED);
    return VELQOR_NOT_OK;
  }
  const std::int64_t n = std::min(available, remaining);
  if (n > 0) std::memcpy(buffer + offset, m_chunk + sourceOffset, std::size_t(n));
  // Set in the first round only, before m_position moves, so it gives the length from the start of
  // this read. The caller must pass it in as 0; a value left from an earlier read would stay.
  if (lengthIndicator != nullptr && *lengthIndicator == 0) *lengthIndicator = lengthFrom(m_bytesize, m_position, 1);
  m_position += n;
  offset += n;
  if (available >= remaining) {
    return checkStoreLOB(m_position > m_bytesize ? VELQOR_OK : VELQOR_DATA_TRUNC);
  }
  // The chunk reached the end of the LOB: 10 bytes at position 1 give dataend 11, which is greater
  // than 10.
  if (dataend > m_bytesize) return checkStoreLOB(VELQOR_OK);
  requestLOBChunk(m_position, std::uint64_t(bufferLength - offset), UC::ascii);
  return VELQOR_NEED_DATA;
}

VELQOR_Retcode ReadLOB::transferStream(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                       std::int64_t& offset, int encoding, bool terminate, bool sevenBit,
                                       TranslatorHost& item) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::transferStream");
  if (ostream* os = statementDebugTrace(frame.getTracer())) {
    *os << "datalength=" << bufferLength << "\nlengthindicator=" << static_cast<const void*>(lengthIndicator)
        << "\noffset=" << offset << "\nencoding=" << VELQOR_StringEncodingType::Encoding(encoding)
        << "\nterminate=" << (terminate ? "true" : "false") << "\n";
  }
  return trace_return_1(transferCharacters_(buffer, bufferLength, lengthIndicator, offset, encoding, terminate,
                                            sevenBit, item, statementDebugTrace(frame.getTracer())),
                        frame);
}

// Follows the same rounds as transferBinary_, but converts on the way, so three measures run side
// by side: offset in target bytes, consumed in source bytes and m_position in characters.
VELQOR_Retcode ReadLOB::transferCharacters_(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                            std::int64_t& offset, int encoding, bool terminate, bool sevenBit,
                                            TranslatorHost& item, ostream* debug) {
  const std::int64_t terminator = terminatorSize(encoding);
  // Room for the terminator is held back from the start: 10 bytes with a UCS-2 terminator leave 8
  // for text, and a single byte leaves 0.
  const std::int64_t usable = terminate ? std::max<std::int64_t>(bufferLength - terminator, 0) : bufferLength;
  const std::int64_t remaining = usable - offset;
  const std::int64_t position = m_position;
  const bool textTarget = encoding == UC::utf8 || encoding == UC::cesu8;
  if ((m_options & OptionNull) != 0) {
    recordLOBError(item, ERR_LONG_DESCRIPTOR_ERROR_FLAG);
    return VELQOR_NOT_OK;
  }
  if ((m_options & OptionDataIncluded) == 0) {
    if (debug != nullptr) *debug << "NO DATA\n";
    requestLOBChunk(position, std::uint64_t(std::max<std::int64_t>(remaining, 0)), encoding);
    return VELQOR_NEED_DATA;
  }
  if (m_chunkrequested) {
    recordLOBError(item, ERR_GETVAL_REQUIRED);
    return VELQOR_NOT_OK;
  }
  if (m_lengthsRefused) {
    recordLOBError(item, ERR_RESULTSET_PROTOCOL_ERROR);
    return VELQOR_NOT_OK;
  }
  if (m_charactersize == 0) {
    if (lengthIndicator != nullptr) *lengthIndicator = 0;
    if (terminate && usable > 0) std::memset(buffer + offset, 0, std::size_t(terminator));
    return VELQOR_OK;
  }
  const std::int64_t datastart = m_chunkpos;
  const std::int64_t dataend = m_chunkpos + m_chunksize_characters;
  if (position > m_charactersize) {
    if (lengthIndicator != nullptr) *lengthIndicator = 0;
    return VELQOR_NO_DATA_FOUND;
  }
  if (position < datastart || position > dataend || m_chunkpos == 0) {
    requestLOBChunk(position, std::uint64_t(std::max<std::int64_t>(remaining, 0)), encoding);
    return VELQOR_NEED_DATA;
  }
  if (remaining <= 0) {
    const bool done = position > m_charactersize;
    if (lengthIndicator != nullptr) {
      // UCS lengths follow from the character count: 10 characters left are 20 bytes in UCS-2 and
      // 40 in UCS-4. UTF-8 and CESU-8 take a varying number of bytes per character, so there only
      // NoTotal can be given.
      if (isUCS2(encoding)) {
        *lengthIndicator = lengthFrom(m_charactersize, position, 2);
      } else if (isUCS4(encoding)) {
        *lengthIndicator = lengthFrom(m_charactersize, position, 4);
      } else if (textTarget) {
        *lengthIndicator = done ? 0 : NoTotal;
      } else {
        *lengthIndicator = lengthFrom(m_charactersize, position, 1);
      }
    }
    return checkStoreLOB(done ? VELQOR_OK : VELQOR_DATA_TRUNC);
  }
  if (m_chunk == nullptr) {
    recordLOBError(item, ERR_GETVAL_REQUIRED);
    return VELQOR_NOT_OK;
  }
  // Turns the character position into a byte offset. For a CESU-8 chunk at 101 and position 103,
  // two characters are walked over; if they take 3 bytes each, skip is 6.
  const std::size_t skip = isCharacterCounted()
                               ? cesu8CharacterBytes(m_chunk, m_chunksize_bytes, position - datastart)
                               : std::min<std::size_t>(std::size_t(position - datastart), m_chunksize_bytes);
  const unsigned char* source = m_chunk + skip;
  const std::size_t sourceLength = m_chunksize_bytes - skip;
  std::size_t written = 0;
  std::size_t consumed = 0;
  // CESU-8 is the source for every target: the UTF-8 reader refuses the
  // surrogate halves of characters beyond U+FFFF.
  const UC::ConvertResult result = UC::convertString(encoding, buffer + offset, std::size_t(remaining), &written, false,
                                                     UC::cesu8, source, sourceLength, &consumed);
  if (debug != nullptr) *debug << "byteswritten=" << written << "\nbytesparsed=" << consumed << "\n";
  // An exhausted source or target is a normal end of a round; written and consumed tell how far
  // the conversion came.
  if (result != UC::Success && result != UC::SourceExhausted && result != UC::TargetExhausted) {
    recordLOBError(item, ERR_CHARACTER_CONVERSION_RETURN_CODE, int(m_column), int(result));
    return VELQOR_NOT_OK;
  }
  // Written in each round, as any may be the last. offset does not include it, so text of a
  // following round overwrites it; usable has kept the room.
  if (terminate) std::memset(buffer + offset + written, 0, std::size_t(terminator));
  // Checked on the converted bytes. On an error the text is already in the buffer, but m_position
  // and offset have not moved.
  if (sevenBit) {
    for (std::size_t i = 0; i < written; ++i) {
      if (static_cast<unsigned char>(buffer[offset + std::int64_t(i)]) >= 0x80) {
        recordLOBError(item, ERR_NON_ASCII_CHARACTER, int(m_column));
        return VELQOR_NOT_OK;
      }
    }
  }
  if (lengthIndicator != nullptr && *lengthIndicator == 0) {
    if (encoding == UC::ascii) {
      *lengthIndicator = lengthFrom(m_charactersize, position, 1);
    } else if (isUCS2(encoding)) {
      *lengthIndicator = lengthFrom(m_charactersize, position, 2);
    } else if (textTarget) {
      *lengthIndicator = std::int64_t(written);
    } else if (isUCS4(encoding)) {
      *lengthIndicator = lengthFrom(m_charactersize, position, 4);
    } else {
      recordLOBError(item, ERR_NOT_IMPLEMENTED, "CLOB output encoding", __FILE__, __LINE__);
      return VELQOR_NOT_OK;
    }
  }
  // Moves by what was converted and not by the chunk's size. A rest the converter left at the
  // chunk's end is thus requested again, from a position before that end, which makes the request
  // not sequential.
  m_position += charactersOf(source, consumed);
  offset += std::int64_t(written);
  if (debug != nullptr) {
    *debug << "required_datalength=" << (lengthIndicator != nullptr ? *lengthIndicator : 0)
           << "\nm_charactersize=" << m_charactersize << "\ndataend=" << dataend << "\n";
  }
  const std::int64_t free = remaining - std::int64_t(written);
  // The whole value delivered: a text length left open while chunks were
  // still to come is the bytes written by this read.
  auto complete = [&] {
    // If round one wrote 4 bytes and left NoTotal, and round two adds 3, offset is 7 and becomes
    // the length.
    if (textTarget && lengthIndicator != nullptr && *lengthIndicator == NoTotal) *lengthIndicator = offset;
    return checkStoreLOB(VELQOR_OK);
  };
  // The target can be exhausted with bytes still free, for instance 2 bytes before a 3-byte
  // character. Asking for more data would not help then; the character stays at m_position for the
  // next read.
  if (result == UC::TargetExhausted || free <= 0 || std::int64_t(consumed) == m_bytesize) {
    if (debug != nullptr) *debug << "need not to get more data\n";
    if (m_position > m_charactersize) return complete();
    if (textTarget && lengthIndicator != nullptr) *lengthIndicator = NoTotal;
    return checkStoreLOB(VELQOR_DATA_TRUNC);
  }
  if (debug != nullptr) *debug << "need to get more data\n";
  if (dataend > m_charactersize) return complete();
  // Besides being the answer for now, this mark tells complete() in a later round to put in the
  // final length.
  if (textTarget && lengthIndicator != nullptr) *lengthIndicator = NoTotal;
  requestLOBChunk(m_position, std::uint64_t(free), encoding);
  return VELQOR_NEED_DATA;
}

// Traces the code and returns it unchanged.
VELQOR_Retcode ReadLOB::checkStoreLOB(VELQOR_Retcode rc) const noexcept {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer, "ReadLOB::checkStoreLOB");
  if (ostream* os = statementDebugTrace(frame.getTracer())) *os << "rc=" << rc << "\n";
  return trace_return_1(rc, frame);
}

VELQOR_Retcode ReadLOB::addFindRequest(Communication::Protocol::Part& part, const void* pattern,
                                       std::int64_t patternLength, int patternEncoding, std::int64_t startPosition,
                                       TranslatorHost& item) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_tracer,
                      m_lobtype == Binary ? "ReadLOB::addFindBLOBRequest" : "ReadLOB::addFindCLOBRequest");
  return trace_return_1(addFindRequest_(part, pattern, patternLength, patternEncoding, startPosition, item), frame);
}

// A pattern for a character LOB is sent as CESU-8 and converted first if it is in another
// encoding; a binary pattern goes out as it is. One that outgrows the buffer in conversion does
// not end in Success and is refused as invalid.
VELQOR_Retcode ReadLOB::addFindRequest_(Communication::Protocol::Part& part, const void* pattern,
                                        std::int64_t patternLength, int patternEncoding, std::int64_t startPosition,
                                        TranslatorHost& item) {
  unsigned char converted[Communication::Protocol::FindLOBRequestPart::MaxPatternLength];
  const unsigned char* bytes = static_cast<const unsigned char*>(pattern);
  std::size_t length = patternLength < 0 ? 0 : std::size_t(patternLength);
  if (m_lobtype != Binary && patternEncoding != UC::cesu8) {
    std::size_t consumed = 0;
    const UC::ConvertResult result = UC::convertString(UC::cesu8, converted, sizeof converted, &length, false,
                                                       patternEncoding, pattern, std::size_t(patternLength), &consumed);
    if (result != UC::Success) {
      recordLOBError(item, ERR_INVALID_LOB_SEARCH_PATTERN);
      return VELQOR_NOT_OK;
    }
    bytes = converted;
  }
  Communication::Protocol::FindLOBRequestPart request(part);
  // Unconverted patterns meet the length limit here. Callers count positions from 1 and the
  // request from 0, so start position 1 is sent as 0.
  if (patternLength < 0 || length > Communication::Protocol::FindLOBRequestPart::MaxPatternLength ||
      request.addRequest(m_locator.locator, startPosition - 1, unsigned(length), bytes) !=
          Communication::Protocol::PI_OK) {
    recordLOBError(item, ERR_INVALID_LOB_SEARCH_PATTERN);
    return VELQOR_NOT_OK;
  }
  // Counted only after the request was accepted, so a refused pattern does not add to the part's
  // argument count.
  part.countArgument();
  return VELQOR_OK;
}

}  // namespace Conversion
}  // namespace VELQOR
