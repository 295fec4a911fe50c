/*
 * Decides whether two requests match by comparing their counts and then walking both segment lists
 * in step. Message types must agree pairwise, and for ExecuteDirect and Prepare the bytes of the
 * COMMAND parts must be identical. Differences in other parts go unnoticed.
 */
#include "Interfaces/VELQOR/Transport/RequestPacketValidator.hpp"

#include <cstring>

namespace VELQOR {

using namespace Communication::Protocol;

namespace {

// The COMMAND part, looked for among the segment's counted parts only.
Part findCommand(const RequestSegment& segment) {
  // The walk ends at the counted number of parts or at the first empty part, whichever comes
  // first. Callers recognise a missing COMMAND by the empty Part returned.
  Part part = segment.getFirstPart();
  for (short i = 0; i < segment.getNumberOfParts() && !part.isEmpty(); ++i) {
    if (part.getPartKind() == PartKindEnum::Command) {
      return part;
    }
    part = segment.GetNextPart(part);
  }
  return Part();
}

}  // namespace

bool RequestPacketValidator::validPacket() const {
  if (m_generated.getNumberOfSegments() != m_recorded.getNumberOfSegments() ||
      m_generated.getPacketCount() != m_recorded.getPacketCount()) {
    return false;
  }
  RequestSegment first = m_generated.getFirstSegment();
  RequestSegment second = m_recorded.getFirstSegment();
  for (short i = 0; i < m_generated.getNumberOfSegments(); ++i) {
    // An empty segment counts as Nil, so its type is not read; two empty segments match each
    // other.
    const MessageTypeEnum type = first.isEmpty() ? MessageTypeEnum::Nil : first.getMessageType();
    const MessageTypeEnum other = second.isEmpty() ? MessageTypeEnum::Nil : second.getMessageType();
    if (type != other) {
      return false;
    }
    if ((type == MessageTypeEnum::ExecuteDirect || type == MessageTypeEnum::Prepare) &&
        !validateCommand(first, second)) {
      return false;
    }
    first = m_generated.GetNextSegment(first);
    second = m_recorded.GetNextSegment(second);
  }
  return true;
}

bool RequestPacketValidator::validateCommand(const RequestSegment& first, const RequestSegment& second) const {
  const Part a = findCommand(first);
  const Part b = findCommand(second);
  if (a.isEmpty() || b.isEmpty() || a.getBufferLength() != b.getBufferLength()) {
    return false;
  }
  const int length = a.getBufferLength();
  // Two commands of length 0 are equal without their data pointers being used.
  return length <= 0 || std::memcmp(a.getReadData(), b.getReadData(), static_cast<std::size_t>(length)) == 0;
}

}  // namespace VELQOR
