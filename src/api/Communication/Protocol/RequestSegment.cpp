/*
 * Writes and reads the request fields of a segment header and adds parts that start from a given
 * value. Init lays down a zeroed header that the setters then change. On an empty view the getters
 * give Nil, false or no options, and the setters do nothing. addFetchOffset closes its part,
 * addTableParameterPart hands it over open.
 */
#include "api/Communication/Protocol/RequestSegment.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/OptionKeys.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::store;

void RequestSegment::Init(MessageTypeEnum type, SQLModeEnum, bool, int offset, int number) {
  if (!m_rawSegment) {
    return;
  }
  // Clearing also sets the length to 0, and the header is not counted here;
  // RequestPacket::addSegment does that afterwards with ExtendLength.
  std::memset(header(), 0, SegmentHeader::Size);
  store<int>(header() + SegmentHeader::Offset, offset);
  store<short>(header() + SegmentHeader::Number, static_cast<short>(number));
  header()[SegmentHeader::Kind] = static_cast<unsigned char>(SegmentKindEnum::Request);
  header()[SegmentHeader::MessageType] = static_cast<unsigned char>(type);
}

void RequestSegment::MassInit(MessageTypeEnum type, SQLModeEnum& mode, bool commit, int offset, int number) {
  Init(type, mode, commit, offset, number);
}

void RequestSegment::setMessageType(MessageTypeEnum type) {
  if (m_rawSegment) header()[SegmentHeader::MessageType] = static_cast<unsigned char>(type);
}

MessageTypeEnum RequestSegment::getMessageType() const {
  return m_rawSegment ? static_cast<MessageTypeEnum>(header()[SegmentHeader::MessageType]) : MessageTypeEnum::Nil;
}

bool RequestSegment::getCommit() const { return m_rawSegment && header()[SegmentHeader::CommitFlag] != 0; }

void RequestSegment::setCommit(bool commit) {
  if (m_rawSegment) {
    header()[SegmentHeader::CommitFlag] = commit ? 1 : 0;
  }
}

CommandOptions RequestSegment::getCommandOptions() const {
  return CommandOptions(m_rawSegment ? header()[SegmentHeader::CommandOptions] : 0);
}

void RequestSegment::setCommandOption(CommandOptionEnum option) {
  if (m_rawSegment) {
    // The byte is read, extended and written back, so options set earlier stay.
    CommandOptions options = getCommandOptions();
    options.insert(option);
    header()[SegmentHeader::CommandOptions] = options.raw();
  }
}

PI_Retcode RequestSegment::addFetchOffset(long long offset) {
  PI_Retcode rc;
  // Ten bytes hold the option: two ahead of the value and eight for the value.
  FetchOptionsPart part(addPartChecked(PartKindEnum::FetchOptions, 10, rc));
  if (rc != PI_OK) {
    return rc == PI_BUFFER_FULL ? PI_NOT_OK : rc;
  }
  rc = part.addBigIntOption(FetchOptionsEnum::FetchPosition, offset);
  ClosePart(part);
  return rc;
}

Part RequestSegment::addTableParameterPart(int count) {
  Part part = AddPart(PartKindEnum::TableParameter, 4);
  // The count fills the four reserved bytes; if it cannot be written, the caller gets an empty
  // Part.
  if (!part.isEmpty() && part.AddInt4(count) != PI_OK) {
    return Part();
  }
  return part;
}

}  // namespace Communication::Protocol
