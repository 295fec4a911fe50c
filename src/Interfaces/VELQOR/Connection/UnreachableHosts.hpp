#pragma once
// The hosts and ports of an environment whose last open failed, in insertion
// order, each once. Connect tries them last; a successful open removes them.
// Safe for several threads.

#include "BasisClient/Synchronization/SpinLock.hpp"
#include "Interfaces/VELQOR/Connection/Location.hpp"

namespace VELQOR {

class UnreachableHosts {
 public:
  explicit UnreachableHosts(mion::allocator& allocator);
  UnreachableHosts(const UnreachableHosts&) = delete;
  UnreachableHosts& operator=(const UnreachableHosts&) = delete;

  void add(const HostPort& hostPort, Ostream* trace);
  void remove(const HostPort& hostPort, Ostream* trace);
  [[nodiscard]] bool contains(const HostPort& hostPort) const;
  [[nodiscard]] std::size_t size() const;
  // Nothing for an empty set.
  void trace(Ostream& stream) const;

  // Moves the candidates whose host and port are in the set to the end, marking
  // them unreachable; the order is otherwise kept.
  void reorderUnreachableLocations(LocationList& list, Ostream* trace) const;

 private:
  [[nodiscard]] bool containsUnlocked(const HostPort& hostPort) const noexcept;

  mion::allocator& m_allocator;
  mutable Synchronization::impl::SpinLock m_lock;
  mion::vector<mion::smart_ptr<HostPort>> m_hosts;
};

}  // namespace VELQOR
