/*
 * Owns the LOB readers of a host, keyed by column and row, and drives the fetch loop that fills
 * application buffers from them. A read goes through pump, which repeats a transfer while it
 * answers NEED_DATA and between two passes lets readLOB send the request and hand the reply's
 * chunk to the reader. The reader map and a one-entry lookup cache are the shared state, so a
 * reader that is destroyed must leave both. A chunk may be read inside the reply's own bytes,
 * therefore keepChunk has to run before that reply is released or destroyed.
 */
#include "Interfaces/VELQOR/Lob/ReadLOBHost.hpp"

#include "Interfaces/VELQOR/Lob/LOBRequest.hpp"

#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Lob/FetchCommandHost.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace VELQOR {

namespace Protocol = Communication::Protocol;
using Conversion::ReadLOB;

// Takes ownership of the reader in every case, so callers must go on with the returned pointer and
// not the one passed in. When the key is already taken, the new reader is destroyed and the
// existing one returned. Null in gives null out, and null also means the insert failed and the
// reader is gone.
Conversion::ReadLOB* ReadLOBHost::addReadLOB(ReadLOB* reader) noexcept {
  if (reader == nullptr) return nullptr;
  const ReadLOBKey key{reader->getColumn(), reader->getRow()};
  auto found = m_readers.find(key);
  if (found != m_readers.end()) {
    destroy(reader);
    return found->second;
  }
  // The insert can throw and this method is noexcept, so an exception that left here would end the
  // process.
  try {
    m_readers.insert(key, reader);
  } catch (...) {
    destroy(reader);
    return nullptr;
  }
  return reader;
}

// Row 0 means whichever row is at hand for the column: the cached reader if its column fits, else
// an exact key, else the first map entry of that column. After a lookup of column 3, row 7, a call
// with column 3, row 0 answers the row 7 reader without searching. Column 0 has no reader.
ReadLOB* ReadLOBHost::getReadLOB(std::int32_t column, std::int64_t row) noexcept {
  if (column == 0) return nullptr;
  if (m_cached != nullptr && m_cachedKey.column == column && (m_cachedKey.row == row || row == 0)) return m_cached;
  const ReadLOBKey key{column, row};
  auto found = m_readers.find(key);
  if (found != m_readers.end()) {
    m_cached = found->second;
    m_cachedKey = key;
    return m_cached;
  }
  if (row != 0) return nullptr;
  for (auto it = m_readers.begin(); it != m_readers.end(); ++it) {
    if (it->first.column == column) {
      m_cached = it->second;
      m_cachedKey = it->first;
      return m_cached;
    }
  }
  return nullptr;
}

// The reader's memory must come from m_allocator, as it is returned there after the explicit
// destructor call. The map entry and the cache are left alone, so the caller has to clear both.
void ReadLOBHost::destroy(ReadLOB* reader) noexcept {
  reader->~ReadLOB();
  m_allocator.deallocate(reader);
}

void ReadLOBHost::removeReadLOB(std::int32_t column, std::int64_t row) noexcept {
  auto found = m_readers.find(ReadLOBKey{column, row});
  if (found == m_readers.end()) return;
  // Without this reset getReadLOB would go on handing out the destroyed reader, because it asks
  // the cache before the map.
  if (m_cached == found->second) {
    m_cached = nullptr;
    m_cachedKey = ReadLOBKey();
  }
  destroy(found->second);
  m_readers.erase(found);
}

void ReadLOBHost::dropReadLOBs_() noexcept {
  if (!m_readers.empty()) {
    for (auto it = m_readers.begin(); it != m_readers.end(); ++it) destroy(it->second);
    m_readers.clear();
  }
  m_cached = nullptr;
  m_cachedKey = ReadLOBKey();
}

// A linear search, since the map is ordered by column and row and a reply entry names its LOB by
// locator alone.
ReadLOB* ReadLOBHost::findReadLOB(const LocatorID& locator) const noexcept {
  for (auto it = m_readers.begin(); it != m_readers.end(); ++it) {
    if (it->second->getLocator() == locator) return it->second;
  }
  return nullptr;
}

// Walks the part's entries, each a header of RP::Size bytes followed by its chunk, and gives each
// chunk to the reader that readerOf finds for the locator. A failure stops the walk, but entries
// before it stay applied and count tells how many. A reply without the part is OK with count 0,
// which the caller has to judge.
template <class ReaderOf>
VELQOR_Retcode ReadLOBHost::applyReadLOBReply(const Protocol::Segment& segment, Error& error, Tracer* tracer,
                                              Conversion::TranslatorHost& item, int& count, bool inPlace,
                                              ReaderOf&& readerOf) {
  namespace RP = Protocol::ReadLobReplyLayout;
  count = 0;
  const Protocol::Part part =
      segment.isEmpty() ? Protocol::Part() : segment.FindPart(Protocol::PartKindEnum::ReadLobReply);
  if (part.isEmpty()) return VELQOR_OK;
  const unsigned char* data = part.getReadData();
  const int bufferLength = part.getBufferLength();
  // A negative buffer length becomes 0, as it would otherwise turn into a huge unsigned length and
  // defeat the bounds checks.
  const std::uint64_t length = bufferLength > 0 ? std::uint64_t(bufferLength) : 0;
  std::uint64_t pos = 0;
  for (int i = 0; i < part.getArgumentCount(); ++i) {
    if (data == nullptr || pos + RP::Size > length) {
      error.setRuntimeError(tracer, ERR_INVALID_REPLY_PACKET);
      return VELQOR_NOT_OK;
    }
    const unsigned char* entry = data + pos;
    // The header is known to fit here, so the unsigned subtraction that bounds chunkLength below
    // cannot wrap.
    const std::uint32_t chunkLength = Protocol::detail::load<std::uint32_t>(entry + RP::ChunkLength);
    // A chunk that announces more bytes than the part holds is a protocol error, not a short read.
    ReadLOB* reader = chunkLength <= length - pos - RP::Size ? readerOf(entry + RP::Locator) : nullptr;
    // Null stands for both cases: a chunk longer than the rest of the part, or a locator that
    // belongs to no expected reader.
    if (reader == nullptr) {
      error.setRuntimeError(tracer, ERR_INVALID_REPLY_PACKET);
      return VELQOR_NOT_OK;
    }
    const VELQOR_Retcode rc = inPlace ? reader->updateInPlace(entry[RP::Options], chunkLength, entry + RP::Size, item)
                                      : reader->update(entry[RP::Options], chunkLength, entry + RP::Size, item);
    if (rc != VELQOR_OK) return rc;
    ++count;
    // Entries follow each other without padding: a chunk of 10 bytes moves pos by RP::Size + 10.
    pos += RP::Size + chunkLength;
  }
  return VELQOR_OK;
}

// For replies whose entries may belong to different readers of the map. The chunks are copied, so
// the readers do not depend on the segment afterwards. The entry holds only the locator bytes,
// hence the connection ID from the caller completes the key.
VELQOR_Retcode ReadLOBHost::updateReadLOBs(std::int32_t connectionID, const Protocol::Segment& segment, Error& error,
                                           Tracer* tracer, Conversion::TranslatorHost& item, int& count) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "ReadLOBHost::updateReadLOBs");
  return trace_return_1(
      applyReadLOBReply(segment, error, tracer, item, count, false,
                        [&](const unsigned char* locator) { return findReadLOB(LocatorID(locator, connectionID)); }),
      frame);
}

// Accepts entries of this one reader only, which need not be in the map; another locator is a
// protocol error. With inPlace the segment's bytes must stay until the reader's keepChunk.
VELQOR_Retcode ReadLOBHost::updateSingleReadLOB(ReadLOB& reader, const Protocol::Segment& segment, Error& error,
                                                Tracer* tracer, Conversion::TranslatorHost& item, int& count,
                                                bool inPlace) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "ReadLOBHost::updateSingleReadLOB");
  return trace_return_1(applyReadLOBReply(segment, error, tracer, item, count, inPlace,
                                          [&](const unsigned char* locator) {
                                            return reader.getLocator().sameLocator(locator) ? &reader : nullptr;
                                          }),
                        frame);
}

VELQOR_Retcode ReadLOBHost::readLOB(ReadLOB& reader, ReplyPacket& reply, FetchCommandHost& host, Error& error,
                                    Conversion::TranslatorHost& item) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, host.getRuntimeItem().tracer, "ReadLOBHost::readLOB");
  // The last reply goes back before the next is received: one reply buffer in use.
  reader.keepChunk();
  // The reader's chunk may still point into this reply, so releasing it before keepChunk would
  // leave that pointer dangling.
  reply.release();
  auto fill = [&](Protocol::RequestSegment& segment) {
    Protocol::Part part = segment.addReadLOBPart();
    if (part.isEmpty() || reader.addReadLOBDescriptor(part) != 0) {
      error.setRuntimeError(host.getRuntimeItem().tracer, ERR_INVALID_REQUEST_PACKET);
      return false;
    }
    segment.ClosePart(part);
    return true;
  };
  VELQOR_Retcode rc = exchangeLOBRequest(host, Protocol::MessageTypeEnum::ReadLob, reader.getLocator().connectionID,
                                         reply, error, fill);
  if (rc != VELQOR_OK) return trace_return_1(rc, frame);
  int count = 0;
  rc = updateSingleReadLOB(reader, reply.GetFirstSegment(), error, host.getRuntimeItem().tracer, item, count, true);
  // A successful reply that brought no entry leaves the reader without the chunk it asked for, so
  // it counts as a protocol error.
  if (rc == VELQOR_OK && count == 0) {
    error.setRuntimeError(host.getRuntimeItem().tracer, ERR_INVALID_REPLY_PACKET);
    rc = VELQOR_NOT_OK;
  }
  return trace_return_1(rc, frame);
}

template <class Transfer>
VELQOR_Retcode ReadLOBHost::pump(ReadLOB& reader, Transfer&& transfer, FetchCommandHost& host, Error& error,
                                 Conversion::TranslatorHost& item, std::int64_t* written) {
  // The transfers copy a fetched chunk straight from the reply into the
  // buffer; the reader keeps what they left before the reply goes.
  ReplyPacket reply;
  // Locals are destroyed in reverse order, so keep, declared after reply, saves the rest of the
  // chunk while the reply still exists, on every way out of the loop. Declared the other way
  // round, the reader would copy from a reply already gone.
  struct KeepChunk {
    ReadLOB& reader;
    ~KeepChunk() { reader.keepChunk(); }
  } keep{reader};
  std::int64_t offset = 0;
  // Positions start at 1 and offsets at 0, so -1 matches neither and the first NEED_DATA always
  // leads to a fetch.
  std::int64_t lastPosition = -1;
  std::int64_t lastOffset = -1;
  for (;;) {
    VELQOR_Retcode rc = transfer(offset);
    // Set after each pass, so a later failure still tells the caller how far the buffer was
    // filled.
    if (written != nullptr) *written = offset;
    if (rc != VELQOR_NEED_DATA) return rc;
    // A reply that moved nothing on would be asked for again and again.
    if (reader.getPosition() == lastPosition && offset == lastOffset) {
      error.setRuntimeError(host.getRuntimeItem().tracer, ERR_INVALID_REPLY_PACKET);
      return VELQOR_NOT_OK;
    }
    // Progress in either value is enough to go on. Two passes in a row that both end at position
    // 41 and offset 40 stop the loop with an error.
    lastPosition = reader.getPosition();
    lastOffset = offset;
    rc = readLOB(reader, reply, host, error, item);
    if (rc != VELQOR_OK) {
      // The next read asks again, and meets the failure anew (a lost session
      // says so), instead of waiting for a chunk that never comes.
      reader.cancelChunkRequest();
      return rc;
    }
  }
}

VELQOR_Retcode ReadLOBHost::getData(ReadLOB& reader, Conversion::Translator& translator, VELQOR_HostType hostType,
                                    void* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                    bool terminate, FetchCommandHost& host, Error& error,
                                    Conversion::TranslatorHost& item, std::int64_t* written) {
  // Cleared once before the loop and not in each pass, so what one pass stores there is still
  // present for the next.
  if (lengthIndicator != nullptr) *lengthIndicator = 0;
  const Parameter binding(hostType, buffer, lengthIndicator, bufferLength, nullptr, terminate);
  return pump(
      reader,
      [&](std::int64_t& offset) {
        // Read anew from the reader in each pass, because a fetch lies between passes and the
        // reader holds the valid position; changes to this local are not carried over.
        std::int64_t position = reader.getPosition();
        return translator.getData(nullptr, buffer, lengthIndicator, bufferLength, binding, position, offset, item,
                                  &reader);
      },
      host, error, item, written);
}

// The variant without a translator: the host type selects the reader's encoding number, with 0
// standing for a binary transfer, where terminate has no effect. Other host types are refused
// before the buffer or the indicator is touched.
VELQOR_Retcode ReadLOBHost::getData(ReadLOB& reader, VELQOR_HostType hostType, void* buffer, std::int64_t bufferLength,
                                    std::int64_t* lengthIndicator, bool terminate, FetchCommandHost& host, Error& error,
                                    Conversion::TranslatorHost& item, std::int64_t* written) {
  int encoding = 0;
  switch (hostType) {
    case VELQOR_HOSTTYPE_BINARY:
      break;
    case VELQOR_HOSTTYPE_ASCII:
      encoding = 1;
      break;
    case VELQOR_HOSTTYPE_UCS2_BE:
      encoding = 2;
      break;
    case VELQOR_HOSTTYPE_UCS2_LE:
      encoding = 3;
      break;
    case VELQOR_HOSTTYPE_UTF8:
      encoding = 4;
      break;
    case VELQOR_HOSTTYPE_CESU8:
      encoding = 5;
      break;
    default:
      error.setRuntimeError(host.getRuntimeItem().tracer, ERR_INVALID_LOB);
      return VELQOR_NOT_OK;
  }
  if (lengthIndicator != nullptr) *lengthIndicator = 0;
  char* out = static_cast<char*>(buffer);
  return pump(
      reader,
      [&](std::int64_t& offset) {
        return encoding == 0 ? reader.transferBinaryStream(out, bufferLength, lengthIndicator, offset, item)
                             : reader.transferStream(out, bufferLength, lengthIndicator, offset, encoding, terminate,
                                                     false, item);
      },
      host, error, item, written);
}

// Searches with a single round trip. VELQOR_NO_DATA_FOUND means no match, and found is written
// only on a hit, so callers must check the result before using it.
VELQOR_Retcode ReadLOBHost::findLOB(ReadLOB& reader, const void* pattern, std::int64_t patternLength,
                                    int patternEncoding, std::int64_t start, std::int64_t& found,
                                    FetchCommandHost& host, Error& error, Conversion::TranslatorHost& item) {
  ReplyPacket reply;
  auto fill = [&](Protocol::RequestSegment& segment) {
    Protocol::Part part = segment.AddPart(Protocol::PartKindEnum::FindLobRequest, 0);
    if (part.isEmpty()) {
      error.setRuntimeError(host.getRuntimeItem().tracer, ERR_INVALID_REQUEST_PACKET);
      return false;
    }
    // A refused pattern is recorded by the reader.
    if (reader.addFindRequest(part, pattern, patternLength, patternEncoding, start, item) != VELQOR_OK) return false;
    segment.ClosePart(part);
    return true;
  };
  const VELQOR_Retcode rc = exchangeLOBRequest(host, Protocol::MessageTypeEnum::FindLob,
                                               reader.getLocator().connectionID, reply, error, fill);
  if (rc != VELQOR_OK) return rc;
  const Protocol::ReplySegment segment = reply.GetFirstSegment();
  Protocol::FindLOBReplyPart part(segment.isEmpty() ? Protocol::Part()
                                                    : segment.FindPart(Protocol::PartKindEnum::FindLobReply));
  long long offset = -1;
  if (part.getOffset(0, offset) != Protocol::PI_OK) {
    error.setRuntimeError(host.getRuntimeItem().tracer, ERR_INVALID_REPLY_PACKET);
    return VELQOR_NOT_OK;
  }
  if (offset < 0) return VELQOR_NO_DATA_FOUND;
  // The reply counts from 0 while LOB positions count from 1: a match at the very start arrives as
  // 0 and is reported as 1.
  found = offset + 1;
  reader.setNoSequential();
  return VELQOR_OK;
}

}  // namespace VELQOR
