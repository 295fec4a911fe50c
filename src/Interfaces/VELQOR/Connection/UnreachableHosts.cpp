/*
 * Keeps a shared list of hosts under a spin lock and uses it to sort connect candidates. Additions
 * and removals do their lookup and change under one hold, then write the trace line after
 * releasing it. Reordering works on the caller's list and consults the set through contains().
 */
#include "Interfaces/VELQOR/Connection/UnreachableHosts.hpp"

#include "BasisClient/Synchronization/LockedScope.hpp"
namespace VELQOR {

namespace {

using Hold = Synchronization::LockedScope<Synchronization::impl::SpinLock, false>;

}  // namespace

UnreachableHosts::UnreachableHosts(mion::allocator& allocator) : m_allocator(allocator), m_hosts(allocator) {}

// The caller must hold m_lock. Entries are compared by value, so a different HostPort object with
// equal content is found.
bool UnreachableHosts::containsUnlocked(const HostPort& hostPort) const noexcept {
  for (const auto& entry : m_hosts) {
    if (*entry == hostPort) return true;
  }
  return false;
}

void UnreachableHosts::add(const HostPort& hostPort, Ostream* trace) {
  // Built outside the lock: allocation may take a while.
  mion::smart_ptr<HostPort> entry;
  new (mion::smartptr_mem_ref(entry), m_allocator) HostPort(hostPort, m_allocator);
  bool added = false;
  {
    Hold hold(m_lock);
    // Lookup and insertion share one hold, otherwise two threads could both add the same host. For
    // a duplicate the prepared entry is simply dropped.
    if (!containsUnlocked(hostPort)) {
      m_hosts.push_back(entry);
      added = true;
    }
  }
  if (added && trace != nullptr) *trace << "Adding unreachable " << hostPort << '\n';
}

void UnreachableHosts::remove(const HostPort& hostPort, Ostream* trace) {
  bool removed = false;
  {
    Hold hold(m_lock);
    for (auto it = m_hosts.begin(); it != m_hosts.end(); ++it) {
      if (**it == hostPort) {
        m_hosts.erase(it);
        removed = true;
        // One match is enough as add() admits no duplicates, and the iterator must not be used
        // after the erase.
        break;
      }
    }
  }
  if (removed && trace != nullptr) *trace << "Removing unreachable " << hostPort << '\n';
}

bool UnreachableHosts::contains(const HostPort& hostPort) const {
  Hold hold(m_lock);
  return containsUnlocked(hostPort);
}

std::size_t UnreachableHosts::size() const {
  Hold hold(m_lock);
  return m_hosts.size();
}

void UnreachableHosts::trace(Ostream& stream) const {
  Hold hold(m_lock);
  if (m_hosts.empty()) return;
  stream << "Unreachable locations: ";
  for (const auto& entry : m_hosts) stream << *entry << ' ';
  stream << '\n';
}

void UnreachableHosts::reorderUnreachableLocations(LocationList& list, Ostream* trace) const {
  LocationList moved(list.get_allocator());
  LocationList kept(list.get_allocator());
  for (const auto& location : list) {
    // The lock is taken anew for each location, so a concurrent change affects only those not yet
    // examined. Null entries stay among the kept ones.
    if (location.get() != nullptr && contains(location->hostPort)) {
      location->reachable = false;
      if (trace != nullptr) {
        *trace << "moving unreachable location " << static_cast<const void*>(location.get()) << ' '
               << location->siteVolumeId << '\n';
      }
      moved.push_back(location);
    } else {
      kept.push_back(location);
    }
  }
  // With B and C unreachable, A B C D becomes A D B C. The caller's list is replaced only by the
  // final swap.
  for (const auto& location : moved) kept.push_back(location);
  list.swap(kept);
}

}  // namespace VELQOR
