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
  m_kinds[0] = m_kinds[1] = m_kinds[2] = m_kinds[3] = 0;
  for (int i = 0; i < m_count; ++i) m_kinds[m_kind[i] >> 6] |= std::uint64_t(1) << (m_kind[i] & 63);
  m_built = true;
  Communication::Protocol::StatementContextPart context(find(PartKindEnum::StatementContext));
  m_hasContext = !context.isEmpty();
  if (m_hasContext) m_context.read(context);
}

}  // namespace VELQOR
