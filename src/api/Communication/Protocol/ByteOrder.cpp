// Byte-order conversion of part payloads by kind and of whole packets. Towards
// host order a length that steers the walk is converted first and then read; from
// host order it is read first and then converted. Every step stays within the
// part's data.

#include "api/Communication/Protocol/ByteOrder.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/PacketWalk.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/PartitionParts.hpp"

#include <initializer_list>

namespace Communication::Protocol {

using detail::alignUp8;
using detail::byteSwap;
using detail::load;
using detail::swapInPlace;

namespace {

// Converts a field of T at `at` and returns its host-order value.
template <class T>
T swapAndRead(unsigned char* at, bool toNative) {
  // The old bytes are kept because the swap overwrites them. Towards host order they are foreign
  // and need swapping to be read: bytes 00 00 00 05 load as 0x05000000 and come back as 5. From
  // host order they already are the value.
  const T before = load<T>(at);
  swapInPlace<T>(at);
  return toNative ? byteSwap(before) : before;
}

// Byte 1 of a record is its type code and the value starts at byte 2. Each case checks the space
// left before it swaps, so a record that does not fit stays unconverted and the null result stops
// the caller's loop.
unsigned char* swapOptionValue(unsigned char* option, const unsigned char* end, bool toNative) {
  if (end - option < 2) {
    return nullptr;
  }
  const std::ptrdiff_t available = end - option;
  switch (static_cast<DataTypeCodeEnum>(option[1])) {
    case DataTypeCodeEnum::Null:
      return option + 2;
    case DataTypeCodeEnum::TinyInt:
    case DataTypeCodeEnum::Boolean:
      return available >= 3 ? option + 3 : nullptr;
    case DataTypeCodeEnum::Int:
      if (available < 6) {
        return nullptr;
      }
      swapInPlace<int>(option + 2);
      return option + 6;
    case DataTypeCodeEnum::BigInt:
    case DataTypeCodeEnum::Double:
      if (available < 10) {
        return nullptr;
      }
      // Reversing eight bytes is the same for Double as for BigInt, so both go through the integer
      // type.
      swapInPlace<long long>(option + 2);
      return option + 10;
    case DataTypeCodeEnum::String:
    case DataTypeCodeEnum::NString:
    case DataTypeCodeEnum::BString: {
      if (available < 4) {
        return nullptr;
      }
      // The length is peeked at without converting it, so that a refused record keeps its bytes. A
      // length of 5 needs 9 bytes from the start of the record, and the next record begins at
      // option + 9.
      const short raw = load<short>(option + 2);
      const short length = toNative ? byteSwap(raw) : raw;
      if (length < 0 || available < 4 + length) {
        return nullptr;  // not converted; the walk ends
      }
      swapInPlace<short>(option + 2);
      return option + 4 + length;
    }
    default:
      // The value size of an unlisted type is unknown. Towards host order the record is taken as
      // having no value and the walk goes on after two bytes; from host order the walk ends here.
      return toNative ? option + 2 : nullptr;
  }
}

// The count comes from the part header and may promise more records than the data holds, so the
// end of the data and a null from swapOptionValue stop the walk too.
void swapOptions(unsigned char* data, std::uint64_t length, std::int64_t count, bool toNative) {
  unsigned char* at = data;
  const unsigned char* end = data + length;
  for (std::int64_t i = 0; i < count && at && at < end; ++i) {
    at = swapOptionValue(at, end, toNative);
  }
}

// Each line is a 16-bit record count followed by that many records. A line with a zero or negative
// count takes just its two bytes, and a null position ends both loops.
void swapMultiLineOptions(unsigned char* data, std::uint64_t length, std::int64_t lines, bool toNative) {
  unsigned char* at = data;
  const unsigned char* end = data + length;
  for (std::int64_t line = 0; line < lines && at && end - at >= 2; ++line) {
    const short count = swapAndRead<short>(at, toNative);
    at += 2;
    for (short i = 0; i < count && at && at < end; ++i) {
      at = swapOptionValue(at, end, toNative);
    }
  }
}

// Stops at the smaller of the count and the whole words present: with 10 bytes and a count of 5,
// the words at 0 and 4 are swapped and the last two bytes stay. The signed comparison makes a
// negative count do nothing.
void swapWords32(unsigned char* data, std::uint64_t length, std::int64_t count) {
  for (std::uint64_t i = 0; std::int64_t(i) < count && 4 * i + 4 <= length; ++i) {
    swapInPlace<int>(data + 4 * i);
  }
}

// Sets size to the whole field, prefix included: a first byte of 20 gives 21, and 246 followed by
// a 16-bit 300 gives 303. Size 0 means an unreadable prefix, that is no data, a cut-off length or
// a first byte from 248 to 254. Just the prefix is checked against the available bytes, so size
// may reach past them and the caller must test its new position.
void swapVariableFieldLength(unsigned char* field, std::uint64_t available, bool toNative, std::uint64_t& size) {
  size = 0;
  if (available < 1) {
    return;
  }
  const unsigned char b = field[0];
  if (b <= 245) {
    size = 1u + b;
  } else if (b == 246 && available >= 3) {
    size = 3u + swapAndRead<unsigned short>(field + 1, toNative);
  } else if (b == 247 && available >= 5) {
    size = 5u + swapAndRead<unsigned>(field + 1, toNative);
  } else if (b == 255) {
    size = 1;
  }
}

// The three counts in the header steer the rest, so they are converted first. Parameters,
// assignments and ranges then follow one another, with `at` carried from loop to loop.
void swapPartition(unsigned char* data, std::uint64_t length, bool toNative) {
  namespace L = PartitionHeaderLayout;
  if (length < L::Size) {
    return;
  }
  const int ranges = swapAndRead<int>(data + L::RangeCount, toNative);
  const int parameters = swapAndRead<int>(data + L::ParameterCount, toNative);
  const int assignments = swapAndRead<int>(data + L::AssignmentCount, toNative);
  std::uint64_t at = L::Size;
  for (int i = 0; i < parameters && at + L::ParameterSize <= length; ++i, at += L::ParameterSize) {
    swapInPlace<int>(data + at);
  }
  for (int i = 0; i < assignments && at + L::AssignmentHead <= length; ++i) {
    swapInPlace<int>(data + at);
    const int word = swapAndRead<int>(data + at + 4, toNative);
    // A negative word has its top bit set and holds a count of further words in the low 31 bits;
    // otherwise no words follow. 0x80000003 means 3 words, making an entry of 8 + 12 = 20 bytes
    // that is stepped over as 24.
    std::uint64_t counted = word >= 0 ? 0 : std::uint64_t(unsigned(word) & 0x7FFFFFFFu);
    if (at + 8 + 4 * counted > length) {
      return;
    }
    for (std::uint64_t w = 0; w < counted; ++w) {
      swapInPlace<int>(data + at + 8 + 4 * w);
    }
    // The rounding can carry `at` past the end when the last entry is unpadded. The range loop
    // therefore tests at < length before it subtracts, as the unsigned difference would wrap.
    at += alignUp8(8 + 4 * counted);
  }
  for (int i = 0; i < ranges && at < length; ++i) {
    PartitionRangeInfo range(data + at, length - at);
    std::uint64_t size = 0;
    // The size of a range depends on its own fields, which can be read just while they are in host
    // order: before the conversion in one direction, after it in the other.
    if (!toNative) {
      size = range.size();
    }
    if (!(toNative ? range.swapToNative() : range.swapFromNative())) {
      return;
    }
    if (toNative) {
      size = range.size();
    }
    // A zero size would leave `at` in place and convert the same range again.
    if (size == 0) {
      return;
    }
    at += size;
  }
}

// Buffer length, argument count and kind are read through Part, so the part header must be in host
// order when this runs, whichever way the payload is going.
void swapPayload(RawPart* raw, bool toNative) {
  Part part(raw);
  const int bufferLength = part.getBufferLength();
  if (bufferLength <= 0) {
    return;
  }
  const std::uint64_t length = std::uint64_t(bufferLength);
  unsigned char* data = bytesOf(raw) + PartHeader::Size;
  const std::int64_t count = part.getArgumentCount();
  switch (part.getPartKind()) {
    case PartKindEnum::Error: {
      std::uint64_t at = 0;
      namespace L = ErrorEntryLayout;
      // The bound covers the entry up to the end of its text length, which is the furthest field
      // touched here. An overlong text moves `at` beyond the data and ends the loop at the next
      // test.
      for (std::int64_t i = 0; i < count && at + L::TextLength + 4 <= length; ++i) {
        swapInPlace<int>(data + at + L::Code);
        swapInPlace<int>(data + at + L::Position);
        const unsigned textLength = swapAndRead<unsigned>(data + at + L::TextLength, toNative);
        at += ErrorPart::getErrorSize(textLength);
      }
      break;
    }
    case PartKindEnum::TransactionId: {
      std::uint64_t size;
      // Just the length prefix has a byte order to convert; the id bytes stay as they are and the
      // size is not needed.
      swapVariableFieldLength(data, length, toNative, size);
      break;
    }
    case PartKindEnum::RowsAffected:
    case PartKindEnum::TableLocation:
    case PartKindEnum::ItabParameter:
    case PartKindEnum::IncompleteParameter:
      swapWords32(data, length, count);
      break;
    // For these kinds the argument count is a number of lines, each with its own record count.
    case PartKindEnum::TopologyInformation:
    case PartKindEnum::WorkloadReplayContext:
    case PartKindEnum::SQLReplyOptions:
    case PartKindEnum::PrintOptions:
      swapMultiLineOptions(data, length, count, toNative);
      break;
    case PartKindEnum::ReadLobRequest: {
      namespace L = ReadLobRequestLayout;
      for (std::uint64_t at = 0, i = 0; std::int64_t(i) < count && at + L::Size <= length; ++i, at += L::Size) {
        swapInPlace<long long>(data + at + L::Offset);
        swapInPlace<unsigned>(data + at + L::Length);
      }
      break;
    }
    case PartKindEnum::ReadLobReply: {
      namespace L = ReadLobReplyLayout;
      for (std::uint64_t at = 0, i = 0; std::int64_t(i) < count && at + L::ChunkLength + 4 <= length; ++i) {
        // The chunk's bytes are skipped unconverted. The sum is 64 bits wide, so a huge chunk
        // length cannot wrap `at` back into the data; it fails the next loop test instead.
        at += L::Size + std::uint64_t(swapAndRead<unsigned>(data + at + L::ChunkLength, toNative));
      }
      break;
    }
    // These kinds hold one flat run of option records, and the argument count is the number of
    // records.
    case PartKindEnum::CommandInfo:
    case PartKindEnum::ClientContext:
    case PartKindEnum::SessionContext:
    case PartKindEnum::Profile:
    case PartKindEnum::StatementContext:
    case PartKindEnum::ConnectOptions:
    case PartKindEnum::CommitOptions:
    case PartKindEnum::FetchOptions:
    case PartKindEnum::TransactionFlags:
    case PartKindEnum::DBConnectInfo:
    case PartKindEnum::LobFlags:
    case PartKindEnum::ResultSetOptions:
    case PartKindEnum::XATransactionInfo:
      swapOptions(data, length, count, toNative);
      break;
    case PartKindEnum::WriteLobRequest: {
      namespace L = WriteLobRequestLayout;
      for (std::uint64_t at = 0, i = 0; std::int64_t(i) < count && at + L::Size <= length; ++i) {
        swapInPlace<long long>(data + at + L::Offset);
        // The offset is swapped blindly, but the chunk length is also needed as a value, since the
        // chunk's data lies between this header and the next.
        at += L::Size + std::uint64_t(swapAndRead<unsigned>(data + at + L::ChunkLength, toNative));
      }
      break;
    }
    case PartKindEnum::PartitionInfo:
      swapPartition(data, length, toNative);
      break;
    case PartKindEnum::FetchSize:
      if (count != 0 && length >= 4) {
        swapInPlace<int>(data);
      }
      break;
    case PartKindEnum::ParameterMetadata:
    case PartKindEnum::RowSlotImageParamMetadata: {
      namespace L = ParameterMetadataLayout;
      // The step is a fixed record size, so no converted field is read back and the direction does
      // not matter. Bytes behind the counted records are left alone.
      for (std::uint64_t at = 0, i = 0; std::int64_t(i) < count && at + L::Size <= length; ++i, at += L::Size) {
        swapInPlace<unsigned>(data + at + L::NameOffset);
        for (unsigned f : {L::Length, L::Fraction, L::Attribute12, L::Attribute14}) {
          swapInPlace<unsigned short>(data + at + f);
        }
      }
      break;
    }
    case PartKindEnum::ResultSetMetadata: {
      namespace L = ResultSetMetadataLayout;
      for (std::uint64_t at = 0, i = 0; std::int64_t(i) < count && at + L::Size <= length; ++i, at += L::Size) {
        for (unsigned f : {L::Fraction, L::Length, L::Attribute6}) {
          swapInPlace<unsigned short>(data + at + f);
        }
        for (unsigned f : {L::TableNameOffset, L::SchemaNameOffset, L::ColumnNameOffset, L::ColumnLabelOffset}) {
          swapInPlace<unsigned>(data + at + f);
        }
      }
      break;
    }
    case PartKindEnum::FindLobRequest: {
      namespace L = FindLobRequestLayout;
      for (std::uint64_t at = 0, i = 0; std::int64_t(i) < count && at + L::Size <= length; ++i, at += L::Size) {
        swapInPlace<long long>(data + at + L::Offset);
        swapInPlace<unsigned>(data + at + L::PatternLength);
      }
      break;
    }
    case PartKindEnum::FindLobReply: {
      namespace L = FindLobReplyLayout;
      for (std::uint64_t at = 0, i = 0; std::int64_t(i) < count && at + L::Size <= length; ++i, at += L::Size) {
        swapInPlace<long long>(data + at + L::Offset);
      }
      break;
    }
    case PartKindEnum::ClientInfo: {
      std::uint64_t at = 0;
      for (std::int64_t i = 0; i < count && at < length; ++i) {
        // An argument is a pair, so two fields are walked for each. Once a prefix is unreadable
        // the start of the next field is unknown, and the rest stays unconverted.
        for (int field = 0; field < 2 && at < length; ++field) {
          std::uint64_t size;
          swapVariableFieldLength(data + at, length - at, toNative, size);
          if (size == 0) {
            return;
          }
          at += size;
        }
      }
      break;
    }
    case PartKindEnum::TableParameter:
      // Just the leading 32-bit word is converted; what follows it keeps its order.
      if (length >= 4) {
        swapInPlace<int>(data);
      }
      break;
    // Payloads of other kinds are left byte for byte as they came.
    default:
      break;
  }
}

// Reply and error segments carry a function code.
void swapSegmentHeaderByKind(unsigned char* s) {
  // The kind is a single byte and reads the same in both orders, so one function serves both
  // directions.
  const unsigned char kind = s[SegmentHeader::Kind];
  detail::swapSegmentHeaderFields(s, kind == static_cast<unsigned char>(SegmentKindEnum::Reply) ||
                                         kind == static_cast<unsigned char>(SegmentKindEnum::Error));
}

}  // namespace

unsigned char* OptionsPartSwapper::swapValueToNative(unsigned char* option, const unsigned char* end) {
  return swapOptionValue(option, end, true);
}

unsigned char* OptionsPartSwapper::swapValueFromNative(unsigned char* option, const unsigned char* end) {
  return swapOptionValue(option, end, false);
}

// The part header must already be in host order. A null part is ignored.
void Part::swapToNative(RawPart* raw) {
  if (raw) {
    swapPayload(raw, true);
  }
}

// The part header must still be in host order, so convert it after this call.
void Part::swapFromNative(RawPart* raw) {
  if (raw) {
    swapPayload(raw, false);
  }
}

namespace {

// From host order: each length is read before its header is converted.
struct SwapFromNative : detail::PacketWalkHooks {
  void segmentAfter(unsigned char* segment) { swapSegmentHeaderByKind(segment); }
  void partAfter(unsigned char* part) {
    // Payload before header: the other way round, swapPayload would take its length and count from
    // swapped bytes.
    Part::swapFromNative(reinterpret_cast<RawPart*>(part));
    detail::swapPartHeaderFields(part);
  }
};

// To host order: each header is converted before its lengths are read.
struct SwapToNative : detail::PacketWalkHooks {
  void segmentBefore(unsigned char* segment) { swapSegmentHeaderByKind(segment); }
  void partBefore(unsigned char* part) { detail::swapPartHeaderFields(part); }
  // By now partBefore has put the header into host order, which swapPayload depends on.
  void partAfter(unsigned char* part) { Part::swapToNative(reinterpret_cast<RawPart*>(part)); }
};

// Needs the packet header in host order. The length counts the bytes behind the header and is
// widened before the addition, so a value near the 32-bit limit does not wrap.
std::uint64_t usedBytes(const unsigned char* base) {
  return PacketHeader::Size + std::uint64_t(load<unsigned>(base + PacketHeader::VarpartLength));
}

}  // namespace

// Expects a packet in host order; m_endianness is not consulted, so a second call would walk by
// swapped lengths.
void Packet::swapFromNative() {
  if (!m_rawPacket) {
    return;
  }
  unsigned char* base = bytes();
  SwapFromNative hooks;
  detail::walkPacket(base, usedBytes(base), load<short>(base + PacketHeader::NoOfSegments), hooks);
  // Comes last, because the walk's byte limit and segment count are both read from this header.
  detail::swapPacketHeaderFields(base);
  m_endianness = m_endianness == HostByteOrder ? OtherByteOrder : HostByteOrder;
}

void Packet::swapToNative() {
  if (!m_rawPacket) {
    return;
  }
  unsigned char* base = bytes();
  // Must precede usedBytes and the segment count below, which read the converted header.
  detail::swapPacketHeaderFields(base);
  SwapToNative hooks;
  detail::walkPacket(base, usedBytes(base), load<short>(base + PacketHeader::NoOfSegments), hooks);
  // The mark is flipped, not set, so it stays right only if each conversion runs once.
  m_endianness = m_endianness == HostByteOrder ? OtherByteOrder : HostByteOrder;
}

}  // namespace Communication::Protocol
