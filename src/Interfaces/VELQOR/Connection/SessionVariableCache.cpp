/*
 * Hands out the per-session deltas and spreads variable changes among them. Both creation paths
 * end in observe_, which registers the delta; both kinds of change end in
 * setVariableChangedInDeltas, which walks that list. The caller's shared pointer is the only thing
 * keeping a delta alive.
 */
#include "Interfaces/VELQOR/Connection/SessionVariableCache.hpp"

#include <iterator>
#include <new>
#include <utility>

namespace VELQOR {

SessionVariableCache::SessionVariableCache(mion::allocator& alloc) noexcept : m_allocator(alloc), m_deltas(alloc) {}

SessionVariableCache::DeltaPointer SessionVariableCache::observe_(DeltaPointer delta) {
  // Sessions of a connection that reconnects often come and go without any
  // change between them: their stale references go here, or the list grows.
  for (auto it = m_deltas.begin(); it != m_deltas.end();) {
    // erase returns the following element, so the iterator stays valid without a separate step.
    it = it->expired() ? m_deltas.erase(it) : std::next(it);
  }
  m_deltas.push_back(mion::weak_ptr<SessionVariableCacheDelta>(delta));
  return delta;
}

SessionVariableCache::DeltaPointer SessionVariableCache::createDelta() {
  DeltaPointer delta;
  // The delta is constructed in memory obtained through the shared pointer itself, so object and
  // reference count come from the cache's allocator.
  new (mion::sharedptr_mem_ref(delta), m_allocator) SessionVariableCacheDelta(m_allocator);
  return observe_(std::move(delta));
}

SessionVariableCache::DeltaPointer SessionVariableCache::createDeltaCopy(const SessionVariableCacheDelta& from) {
  DeltaPointer delta;
  new (mion::sharedptr_mem_ref(delta), m_allocator) SessionVariableCacheDelta(from, m_allocator);
  return observe_(std::move(delta));
}

void SessionVariableCache::cacheVariableSet(const mion::string& name, const mion::string& value,
                                            const SessionVariableCacheDelta& except) {
  const SessionVariableValue changed(value, true, m_allocator);
  setVariableChangedInDeltas(name, changed, except);
}

void SessionVariableCache::cacheVariableUnset(const mion::string& name, const SessionVariableCacheDelta& except) {
  // An unset travels the same path as a set, as a value built from the allocator alone.
  const SessionVariableValue changed(m_allocator);
  setVariableChangedInDeltas(name, changed, except);
}

void SessionVariableCache::setVariableChangedInDeltas(const mion::string& name, const SessionVariableValue& value,
                                                      const SessionVariableCacheDelta& except) {
  for (auto it = m_deltas.begin(); it != m_deltas.end();) {
    // The lock holds the delta alive while it is being changed.
    DeltaPointer delta = it->lock();
    if (!delta) {
      it = m_deltas.erase(it);  // its session is gone
      continue;
    }
    // Exclusion goes by address, so a copy made from the excepted delta still receives the change.
    if (delta.get() != &except) {
      delta->setVariableChanged(name, value);
    }
    ++it;
  }
}

}  // namespace VELQOR
