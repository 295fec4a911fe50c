/*
 * Turns one walk over a segment's parts into a table from part kind to first listed part, so that
 * later lookups need no walk. Both build functions end in finish_, which relies on m_kind and
 * m_part being filled already.
 */
#include "Interfaces/VELQOR/Packet/ReplyPartIndex.hpp"

#include <cstring>

namespace VELQOR {

using Communication::Protocol::Part;
using Communication::Protocol::PartKindEnum;

ReplyPartIndex& ReplyPartIndex::operator=(const ReplyPartIndex& other) noexcept {
  if (this == &other) return *this;
  m_segment = other.m_segment;
  for (int i = 0; i < other.m_count; ++i) {
    m_kind[i] = other.m_kind[i];
    m_part[i] = other.m_part[i];
  }
  std::memcpy(m_slot, other.m_slot, sizeof m_slot);
  m_count = other.m_count;
  m_complete = other.m_complete;
  m_hasContext = other.m_hasContext;
  m_context = other.m_context;
  m_built = other.m_built;
  return *this;
}

void ReplyPartIndex::build(const Communication::Protocol::Segment& segment) noexcept {
  finish_(segment, segment.listParts(m_kind, m_part, Capacity));
}

void ReplyPartIndex::buildListed(const Communication::Protocol::Segment& segment, int visited) noexcept {
  finish_(segment, visited);
}

void ReplyPartIndex::finish_(const Communication::Protocol::Segment& segment, int visited) noexcept {
  m_segment = segment;
  // 20 visited parts give a count of 16 and an incomplete index; a kind not found among those 16
  // is then searched in the segment itself.
  m_complete = visited <= Capacity;
  m_count = m_complete ? visited : Capacity;
  // Backwards: the first part of a kind keeps its slot.
  for (int i = m_count; i-- > 0;) {
    // Kinds 7, 9, 7 at indexes 0 to 2 leave slot 7 at 1, the earlier of the two.
    if (m_kind[i] < SlotCount) m_slot[m_kind[i]] = static_cast<unsigned char>(i + 1);
  }
  m_built = true;
  // find reads the count, the completeness and the slots, so this lookup has to follow them.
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
