/*
 * Turns a list of connect candidates into the order in which they are to be tried. A first pass
 * matches each topology location against the list and updates, moves or adds entries; a second
 * puts unreachable ones behind the rest; a last step may rotate the result. Reachability found
 * here is written back to the shared locations, and rotationCounter carries the starting point
 * from one call to the next.
 */
#include "Interfaces/VELQOR/impl/Connection/SystemInfo.hpp"

namespace VELQOR {

namespace {

void note(Ostream* trace, const char* what, const Location* location) {
  if (trace != nullptr) *trace << what << static_cast<const void*>(location) << ' ' << *location << '\n';
}

}  // namespace

SystemInfo::SystemInfo(UnreachableHosts& unreachable, mion::allocator& allocator)
    : locations(allocator), m_unreachable(unreachable) {}

void SystemInfo::getLocations(LocationList& list, Communication::Protocol::DistributionMode mode, SiteType siteType,
                              bool masterFirst, Ostream* trace) {
  const int modeNumber = static_cast<int>(mode);
  const bool distributing = modeNumber == 1 || modeNumber == 3;
  const bool addFlag = distributing || masterFirst;
  mion::allocator& allocator = list.get_allocator();
  // Held apart until the end, so that these entries land behind everything already in the list.
  LocationList unreachableToAdd(allocator);
  if (trace != nullptr) *trace << "candidates in: " << list << '\n';

  for (const auto& topology : locations) {
    Location* t = topology.get();
    if (t == nullptr) continue;
    std::size_t match = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].get() != nullptr && t->isSameTarget(list[i]->hostPort)) {
        match = i;
        break;
      }
    }
    if (match != list.size()) {
      // This owning copy keeps the location alive while its entry is erased and inserted again.
      mion::smart_ptr<Location> candidate = list[match];
      // The unreachable hosts can only lower the topology's flag here, never raise it. The
      // candidate then takes the flag over.
      if (m_unreachable.contains(candidate->hostPort)) t->reachable = false;
      candidate->reachable = t->reachable;
      if (!t->reachable) {
        note(trace, "moving unreachable location ", candidate.get());
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(match));
        unreachableToAdd.push_back(candidate);
      } else if (t->isMaster && masterFirst) {
        note(trace, "moving master location ", candidate.get());
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(match));
        list.insert(list.begin(), candidate);
      }
      continue;
    }
    // Without a requested site type, a system with several sites gets no additions; its matched
    // candidates were still updated above.
    if (!addFlag || (siteType == SiteType::None && multipleSites)) continue;
    const bool qualifies = (distributing || t->isMaster || t->isStandby) &&
                           (t->serviceType == 1 || t->serviceType == 3) &&
                           (siteType == SiteType::None || siteType == t->siteVolumeId.siteType);
    if (!qualifies) continue;
    if (!t->reachable) {
      note(trace, "adding additional unreachable location ", t);
      unreachableToAdd.push_back(topology);
    } else if (t->isMaster && masterFirst) {
      note(trace, "adding master location ", t);
      // Each master goes to the very front, so with several the one visited last leads.
      list.insert(list.begin(), topology);
    } else {
      note(trace, "adding additional reachable location ", t);
      list.push_back(topology);
    }
  }

  LocationList ordered(allocator);
  LocationList last(allocator);
  for (const auto& candidate : list) {
    // This also catches candidates that matched no topology location. Both groups keep their
    // relative order, and null entries stay with the reachable ones.
    const bool away =
        candidate.get() != nullptr && (!candidate->reachable || m_unreachable.contains(candidate->hostPort));
    if (away) {
      note(trace, "moving unreachable location ", candidate.get());
      last.push_back(candidate);
    } else {
      ordered.push_back(candidate);
    }
  }
  for (const auto& candidate : last) ordered.push_back(candidate);
  for (const auto& candidate : unreachableToAdd) ordered.push_back(candidate);
  list.swap(ordered);

  // Left out when the master must lead, since rotating would move it from the front.
  if (distributing && !masterFirst && list.size() >= 2) {
    std::size_t k = rotationCounter;
    // The list may be shorter than in the call that set the counter.
    if (k >= list.size()) k = 0;
    // Steps over one standby only; the next entry is taken without a further test.
    if (list[k].get() != nullptr && list[k]->isStandby) {
      ++k;
      if (k == list.size()) k = 0;
    }
    LocationList rotated(allocator);
    // With three candidates and a counter of 1, the order becomes 1, 2, 0 and the counter 2, if
    // entry 1 is no standby.
    for (std::size_t i = 0; i < list.size(); ++i) rotated.push_back(list[(i + k) % list.size()]);
    list.swap(rotated);
    rotationCounter = static_cast<std::uint32_t>(k + 1);
  }
  if (trace != nullptr) *trace << "candidates out: " << list << '\n';
}

}  // namespace VELQOR
