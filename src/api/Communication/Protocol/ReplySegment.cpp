/*
 * Fills in reply segments and finds parts in them. The builders that take values to store follow
 * one path: reserve room for a part, write its body, set or count its arguments, close it and
 * report a PI_Retcode. The forms that return a Part leave it open for the caller to fill. Failed
 * reservations are translated, and the codes reported differ between builders.
 */
#include "api/Communication/Protocol/ReplySegment.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::load;
using detail::store;

void ReplySegment::Init(unsigned offset, short number, bool flag) {
  if (!m_rawSegment) {
    return;
  }
  std::memset(header(), 0, SegmentHeader::Size);
  store<int>(header() + SegmentHeader::Offset, static_cast<int>(offset));
  store<short>(header() + SegmentHeader::Number, number);
  header()[SegmentHeader::Kind] = static_cast<unsigned char>(SegmentKindEnum::Reply);
  header()[SegmentHeader::ReplyFlag] = flag ? 1 : 0;
  growByHeader();
}

void ReplySegment::setFunctionCode(FunctionCodeEnum code) {
  if (m_rawSegment) {
    store<short>(header() + SegmentHeader::FunctionCode, static_cast<short>(code));
  }
}

// Walks the parts once and compares each kind byte with the wanted kinds. Slots are emptied first,
// so a kind that does not occur leaves an empty Part. The result counts matching parts, not filled
// slots: three parts of one wanted kind return 3.
int ReplySegment::FindParts(int count, const PartKind* kinds, Part* parts) const {
  for (int i = 0; i < count; ++i) {
    parts[i] = Part();
  }
  int matches = 0;
  const short total = getNumberOfParts();
  Part part = getFirstPart();
  for (short j = 0; j < total && !part.isEmpty(); ++j) {
    const unsigned char kind = bytesOf(part.getRawPart())[PartHeader::Kind];
    for (int i = 0; i < count; ++i) {
      if (kinds[i].raw() == kind) {
        parts[i] = part;
        ++matches;
        // A kind listed twice is served only in its first slot; the later one stays empty.
        break;
      }
    }
    part = GetNextPart(part);
  }
  return matches;
}

PI_Retcode ReplySegment::addErrorPart(int code, unsigned position, unsigned textLength, ErrorLevelEnum level,
                                      const char* sqlState, const unsigned char* text) {
  if (!m_rawSegment) {
    return PI_BUFFER_FULL;
  }
  // Part header 16 and entry 19 make 35, and the check asks for one byte more: a 10-byte text
  // needs 46. The 64-bit sum cannot wrap for a huge text length, and a refusal here leaves the
  // segment kind as it was.
  if (std::uint64_t(getRemainingBytes()) < 36u + std::uint64_t(textLength)) {
    return PI_BUFFER_FULL;
  }
  setSegmentKind(SegmentKindEnum::Error);
  PI_Retcode rc;
  // 19 is the fixed 18 bytes plus the terminating byte.
  Part part = addPartChecked(PartKindEnum::Error, 19 + textLength, rc);
  if (rc != PI_OK) {
    return rc == PI_SEGMENT_FULL ? rc : PI_BUFFER_FULL;
  }
  unsigned char* entry = part.getWriteData();
  namespace L = ErrorEntryLayout;
  store<int>(entry + L::Code, code);
  store<int>(entry + L::Position, static_cast<int>(position));
  store<unsigned>(entry + L::TextLength, textLength);
  entry[L::Level] = static_cast<unsigned char>(level);
  std::memcpy(entry + L::SqlState, sqlState, 5);
  if (textLength != 0) {
    std::memcpy(entry + ErrorPart::EntryHeaderSize, text, textLength);
  }
  part.setLength(part.getBufferLength() + static_cast<int>(19 + textLength));
  part.countArgument();
  ClosePart(part);
  return PI_OK;
}

Part ReplySegment::addErrorPart() {
  setSegmentKind(SegmentKindEnum::Error);
  return AddPart(PartKindEnum::Error, 0);
}

PI_Retcode ReplySegment::addRowsAffectedPart(int rows) {
  PI_Retcode rc;
  Part part = addPartChecked(PartKindEnum::RowsAffected, 4, rc);
  if (rc != PI_OK) {
    return rc == PI_BUFFER_FULL ? PI_NOT_OK : PI_SEGMENT_FULL;
  }
  const PI_Retcode added = part.AddInt4(rows);
  if (added == PI_OK) {
    part.countArgument();
  }
  ClosePart(part);
  return added;
}

namespace {

PI_Retcode addStreamPart(ReplySegment& segment, Part part, PI_Retcode rc, int streamId, const void* data, int length,
                         int count) {
  if (rc != PI_OK) {
    return rc == PI_BUFFER_FULL ? PI_NOT_OK : PI_SEGMENT_FULL;
  }
  part.setArgumentCount(count);
  PI_Retcode added = part.AddInt4(streamId);
  // A length of zero or less writes the stream id alone.
  if (added == PI_OK && length > 0) {
    added = part.AddData(data, static_cast<unsigned>(length));
  }
  segment.ClosePart(part);
  return added;
}

}  // namespace

PI_Retcode ReplySegment::addTARQIStreamPart(int streamId, const void* data, int length, int argumentCount) {
  PI_Retcode rc;
  // The clamp keeps a negative length from turning into a huge unsigned request; 100 data bytes
  // ask for 104 with the stream id.
  Part part = addPartChecked(PartKindEnum::TarqInputStream, 4u + static_cast<unsigned>(length < 0 ? 0 : length), rc);
  return addStreamPart(*this, part, rc, streamId, data, length, argumentCount);
}

PI_Retcode ReplySegment::addTARQOStreamPart(int streamId, const void* data, int length) {
  PI_Retcode rc;
  Part part = addPartChecked(PartKindEnum::TarqOutputStream, 4u + static_cast<unsigned>(length < 0 ? 0 : length), rc);
  return addStreamPart(*this, part, rc, streamId, data, length, 1);
}

Part ReplySegment::addResultSetMetaDataPart(int columns) {
  if (columns > 0) {
    // Header and entries must fit together: 10 columns need 16 + 240 = 256 bytes. The entries
    // themselves are left to the caller.
    if (std::uint64_t(getRemainingBytes()) < 16u + 24u * std::uint64_t(columns)) {
      return Part();
    }
    Part part = AddPart(PartKindEnum::ResultSetMetadata, 0);
    part.setArgumentCount(columns, 32766);
    return part;
  }
  return AddPart(PartKindEnum::ResultSetMetadata, 0);
}

}  // namespace Communication::Protocol
