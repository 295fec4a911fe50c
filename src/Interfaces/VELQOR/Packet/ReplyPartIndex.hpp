#pragma once
// Where the parts of a reply segment lie, from one walk over it: the steps that
// apply a reply each look for a few kinds, and most replies carry none of them.

#include <cstdint>

#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace VELQOR {

class ReplyPartIndex {
 public:
  // Walks the segment's parts once; an empty segment indexes no part.
  void build(const Communication::Protocol::Segment& segment) noexcept;
  // Where a validating walk lists the segment's parts for buildListed.
  [[nodiscard]] Communication::Protocol::ReplyPacket::PartListing listing() noexcept {
    return {m_kind, m_part, Capacity, -1};
  }
  // The same as build from the parts the listing got, `visited` in all.
  void buildListed(const Communication::Protocol::Segment& segment, int visited) noexcept;
  void clear() noexcept { m_built = false; }
  [[nodiscard]] bool isBuilt() const noexcept { return m_built; }

  // The first part of the kind, as Segment::FindPart finds it; empty when the
  // segment carries none.
  [[nodiscard]] Communication::Protocol::Part find(Communication::Protocol::PartKindEnum kind) const {
    if (!mayCarry(kind)) return Communication::Protocol::Part();
    const auto k = static_cast<unsigned char>(kind);
    for (int i = 0; i < m_count; ++i) {
      if (m_kind[i] == k) return Communication::Protocol::Part(m_part[i]);
    }
    return m_complete ? Communication::Protocol::Part() : m_segment.FindPart(Communication::Protocol::PartKind(kind));
  }
  // False only when the segment carries no part of the kind.
  [[nodiscard]] bool mayCarry(Communication::Protocol::PartKindEnum kind) const noexcept {
    const auto k = static_cast<unsigned char>(kind);
    return !m_complete || (m_kinds[k >> 6] >> (k & 63) & 1) != 0;
  }
  // The records of the part find(StatementContext) finds; null without one.
  [[nodiscard]] const StatementContextRecords* statementContext() const noexcept {
    return m_hasContext ? &m_context : nullptr;
  }

 private:
  // Replies carry a handful of parts; a longer one is looked up past these.
  static constexpr int Capacity = 16;

  void finish_(const Communication::Protocol::Segment& segment, int visited) noexcept;

  Communication::Protocol::Segment m_segment;
  std::uint64_t m_kinds[4] = {};
  unsigned char m_kind[Capacity] = {};
  Communication::Protocol::RawPart* m_part[Capacity] = {};
  int m_count = 0;
  bool m_complete = false;
  bool m_hasContext = false;
  StatementContextRecords m_context;
  bool m_built = false;
};

}  // namespace VELQOR
