/*
 * Collects the server's measurements from a reply segment into an array indexed by option key, and
 * joins result hashes from a part's lines. A walk first fills a local array, which is then stored
 * or added in one go. The status is replaced rather than summed, and m_initial is dropped whenever
 * values may differ from the cleared ones, since clear() relies on it.
 */
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"

#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace VELQOR {

WorkloadReplayContext& WorkloadReplayContext::operator+=(const WorkloadReplayContext& other) noexcept {
  for (int i = 0; i < ValueCount; ++i) {
    // The status may be NotSet, the largest 64-bit value, and adding to it would overflow.
    if (i != RequestStatus) m_values[i] += other.m_values[i];
  }
  m_values[RequestStatus] = other.m_values[RequestStatus];
  m_initial = false;
  return *this;
}

void WorkloadReplayContext::retrieve_(const Communication::Protocol::Segment& segment, bool accumulate, bool carried) {
  using namespace Communication::Protocol;
  if (segment.isEmpty()) return;
  if (!carried) {
    // What a walk finding no part leaves.
    if (!accumulate) {
      clear();
      return;
    }
    // The sums so far stay; only the two values describing the latest reply fall back to absent.
    m_values[RequestStatus] = NotSet;
    m_values[ServerProcessingTime] = 0;
    return;
  }
  std::int64_t fresh[ValueCount];
  // Options the reply leaves out thus count as 0, or NotSet for the status.
  setInitial(fresh);
  const short partCount = segment.getNumberOfParts();
  short visited = 0;
  for (Part part = segment.getFirstPart(); !part.isEmpty() && visited < partCount;
       part = segment.GetNextPart(part), ++visited) {
    if (part.getPartKind() != PartKindEnum::WorkloadReplayContext) continue;
    WorkloadReplayContextPart options(part);
    for (;;) {
      while (options.hasCurrent()) {
        const unsigned char key = options.getCurrentKey();
        // Accepts keys 4 to 17: key 4 lands in slot 0 (CpuTime), key 17 in slot 13
        // (ServerProcessingTime). A key that occurs again overwrites the earlier value.
        if (key >= FirstKey && key < FirstKey + ValueCount) {
          long long value = 0;
          // A value cut off by the end of the part counts as 0.
          if (!options.getCurrentInt8(value)) value = 0;
          fresh[key - FirstKey] = value;
        }
        if (options.nextOption() != PI_OK) break;
      }
      if (options.nextLine() != PI_OK) break;
    }
  }
  // Stops before the status. Accumulating CpuTime 15 onto 40 gives 55, while a server processing
  // time of 9 after 30 leaves 9, unlike operator+=, which sums it.
  for (int i = 0; i < RequestStatus; ++i) {
    m_values[i] = accumulate ? m_values[i] + fresh[i] : fresh[i];
  }
  m_values[RequestStatus] = fresh[RequestStatus];
  m_values[ServerProcessingTime] = fresh[ServerProcessingTime];
  m_initial = false;
}

bool WorkloadReplayContext::appendResultHash(const Communication::Protocol::Part& raw,
                                             mion::basic_string<char, mion::char_traits<char>>& hash) {
  using namespace Communication::Protocol;
  bool found = false;
  WorkloadReplayContextPart part(raw);
  for (;;) {
    while (part.hasCurrent()) {
      if (part.getCurrentKey() == 1) {
        found = true;
        unsigned length = 0;
        const unsigned char* text = part.getCurrentString(length);
        // Text already in hash gets a comma too, so calls for successive parts chain: "ab"
        // followed by "cd" gives "ab,cd".
        if (!hash.empty()) hash.push_back(',');
        if (text != nullptr && length > 0) hash.append(reinterpret_cast<const char*>(text), length);
        // Leaves only the option loop: one hash is taken from a line, then the next line is read.
        break;
      }
      if (part.nextOption() != PI_OK) break;
    }
    if (part.nextLine() != PI_OK) break;
  }
  return found;
}

}  // namespace VELQOR
