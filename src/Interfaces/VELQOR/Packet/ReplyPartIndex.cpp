#include "Interfaces/VELQOR/Packet/ReplyPartIndex.hpp"

namespace VELQOR {

using Communication::Protocol::Part;
using Communication::Protocol::PartKindEnum;

void ReplyPartIndex::build(const Communication::Protocol::Segment& segment) noexcept {
  finish_(segment, segment.listParts(m_kind, m_part, Capacity));
}

void ReplyPartIndex::buildListed(const Communication::Protocol::Segment& segment, int visited) noexcept {
  finish_(segment, visited);
}

void ReplyPartIndex::finish_(const Communication::Protocol::Segment& segment, int visited) noexcept {
  m_segment = segment;
  m_complete = visited <= Capacity;
  m_count = m_complete ? visited : Capacity;
  // Backwards: the first part of a kind keeps its slot.
  for (int i = m_count; i-- > 0;) {
    if (m_kind[i] < SlotCount) m_slot[m_kind[i]] = static_cast<unsigned char>(i + 1);
  }
  m_built = true;
  Communication::Protocol::StatementContextPart context(find(PartKindEnum::StatementContext));
  m_hasContext = !context.isEmpty();
  if (m_hasContext) m_context.read(context);
}

Part ReplyPartIndex::findListed_(unsigned char kind) const {
  for (int i = 0; i < m_count; ++i) {
    if (m_kind[i] == kind) return Part(m_part[i]);
  }
  return m_complete ? Part() : m_segment.FindPart(Communication::Protocol::PartKind(PartKindEnum(kind)));
}

}  // namespace VELQOR
