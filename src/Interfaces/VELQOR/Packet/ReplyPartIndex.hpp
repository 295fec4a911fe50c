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
  ReplyPartIndex() = default;
  ReplyPartIndex(const ReplyPartIndex&) = delete;
  // The index of a reply moved to another packet: the listed entries only,
  // as those past the count are left unset.
  ReplyPartIndex& operator=(const ReplyPartIndex& other) noexcept;

  // Walks the segment's parts once; an empty segment indexes no part.
  void build(const Communication::Protocol::Segment& segment) noexcept;
  // Where a validating walk lists the segment's parts for buildListed.
  [[nodiscard]] Communication::Protocol::ReplyPacket::PartListing listing() noexcept {
    return {m_kind, m_part, Capacity, -1};
  }
  // The same as build from the parts the listing got, `visited` in all.
  void buildListed(const Communication::Protocol::Segment& segment, int visited) noexcept;
  void clear() noexcept {
    m_count = 0;
    m_built = false;
  }
  [[nodiscard]] bool isBuilt() const noexcept { return m_built; }

  // The first part of the kind, as Segment::FindPart finds it; empty when the
  // segment carries none.
  [[nodiscard]] Communication::Protocol::Part find(Communication::Protocol::PartKindEnum kind) const {
    const auto k = static_cast<unsigned char>(kind);
    if (k >= SlotCount) return findListed_(k);
    if (const unsigned slot = listedAt_(k)) return Communication::Protocol::Part(m_part[slot - 1]);
    return m_complete ? Communication::Protocol::Part() : m_segment.FindPart(Communication::Protocol::PartKind(kind));
  }
  // False only when the segment carries no part of the kind.
  [[nodiscard]] bool mayCarry(Communication::Protocol::PartKindEnum kind) const noexcept {
    const auto k = static_cast<unsigned char>(kind);
    if (k >= SlotCount) return !m_complete || !findListed_(k).isEmpty();
    return !m_complete || listedAt_(k) != 0;
  }
  // The records of the part find(StatementContext) finds; null without one.
  [[nodiscard]] const StatementContextRecords* statementContext() const noexcept {
    return m_hasContext ? &m_context : nullptr;
  }

 private:
  // Replies carry a handful of parts; a longer one is looked up past these.
  static constexpr int Capacity = 16;
  // Every part kind the library asks for lies below this; others are looked up by walking.
  static constexpr unsigned SlotCount = 128;

  void finish_(const Communication::Protocol::Segment& segment, int visited) noexcept;
  // 1 + the index of the first listed part of the kind; 0: none. A slot left
  // from an earlier listing names a part of another kind or one past the count.
  [[nodiscard]] unsigned listedAt_(unsigned char kind) const noexcept {
    const unsigned slot = m_slot[kind];
    return slot != 0 && slot <= unsigned(m_count) && m_kind[slot - 1] == kind ? slot : 0;
  }
  // find for a kind without a slot.
  [[nodiscard]] Communication::Protocol::Part findListed_(unsigned char kind) const;

  Communication::Protocol::Segment m_segment;
  // Kinds and parts are written by each listing and read below m_count only:
  // left unset, as a reply packet is made for every request.
  unsigned char m_kind[Capacity];
  // 1 + the index of the first listed part of each kind, as listedAt_ reads it.
  unsigned char m_slot[SlotCount] = {};
  Communication::Protocol::RawPart* m_part[Capacity];
  int m_count = 0;
  bool m_complete = false;
  bool m_hasContext = false;
  StatementContextRecords m_context;
  bool m_built = false;
};

}  // namespace VELQOR
