#pragma once
// The session variables of one logical connection. The cache keeps no values:
// it creates a delta per session (and the connection's accumulating one) and
// observes them through weak references, so a session that goes away takes its
// delta with it; the stale reference is pruned at the next change or the next
// delta created. Used under
// the connection's API mutex; only the reference counts are atomic.

#include "Interfaces/VELQOR/Packet/SessionVariableCacheDelta.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/list.hpp"
#include "mio/base/impl/shared_ptr.hpp"

namespace VELQOR {

class SessionVariableCache {
 public:
  using DeltaPointer = mion::shared_ptr<SessionVariableCacheDelta>;

  explicit SessionVariableCache(mion::allocator& alloc) noexcept;
  SessionVariableCache(const SessionVariableCache&) = delete;
  SessionVariableCache& operator=(const SessionVariableCache&) = delete;

  // A new empty delta on the cache's allocator, observed from now on.
  [[nodiscard]] DeltaPointer createDelta();
  // A new delta holding a copy of `from`'s changes, observed from now on.
  [[nodiscard]] DeltaPointer createDeltaCopy(const SessionVariableCacheDelta& from);

  // Records the change in every live delta except `except`, which already knows it.
  void cacheVariableSet(const mion::string& name, const mion::string& value, const SessionVariableCacheDelta& except);
  void cacheVariableUnset(const mion::string& name, const SessionVariableCacheDelta& except);
  void setVariableChangedInDeltas(const mion::string& name, const SessionVariableValue& value,
                                  const SessionVariableCacheDelta& except);

  [[nodiscard]] mion::allocator& getAllocator() const noexcept { return m_allocator; }

 private:
  DeltaPointer observe_(DeltaPointer delta);

  mion::allocator& m_allocator;
  mion::list<mion::weak_ptr<SessionVariableCacheDelta>> m_deltas;  // in creation order
};

}  // namespace VELQOR
