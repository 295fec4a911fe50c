#pragma once
// Session variables set or unset since they last went to one session: the
// latest value of each changed name, in byte order of the names. Deltas are
// held by mion::shared_ptr; the connection's SessionVariableCache observes
// them weakly and writes every change into each of them.

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/map.hpp"

namespace VELQOR {

struct SessionVariableValue {
  mion::string value;  // bytes as received, or CESU-8 as set by the client; empty when unset
  bool isSet;

  explicit SessionVariableValue(mion::allocator& alloc) : value(alloc), isSet(false) {}
  SessionVariableValue(const mion::string& text, bool set, mion::allocator& alloc) : value(text, alloc), isSet(set) {}
  SessionVariableValue(const SessionVariableValue& other, mion::allocator& alloc)
      : value(other.value, alloc), isSet(other.isSet) {}
  SessionVariableValue& operator=(const SessionVariableValue& other) = default;
};

class SessionVariableCacheDelta {
 public:
  using Changes = mion::map<mion::string, SessionVariableValue>;

  explicit SessionVariableCacheDelta(mion::allocator& alloc) : m_changes(alloc) {}
  SessionVariableCacheDelta(const SessionVariableCacheDelta& other, mion::allocator& alloc)
      : m_changes(other.m_changes, alloc) {}
  // A session without a connection-given delta (a physical connection built
  // on its own, a bare request session) keeps one on the global allocator.
  SessionVariableCacheDelta() : SessionVariableCacheDelta(mion::allocator::global_allocator()) {}
  SessionVariableCacheDelta(const SessionVariableCacheDelta&) = delete;
  SessionVariableCacheDelta& operator=(const SessionVariableCacheDelta&) = delete;

  // Inserts the name or replaces its earlier change.
  void setVariableChanged(const mion::string& name, const SessionVariableValue& value) { m_changes[name] = value; }
  [[nodiscard]] const Changes& getVariablesChanged() const noexcept { return m_changes; }
  void clearVariablesChanged() noexcept { m_changes.clear(); }
  [[nodiscard]] bool hasChanges() const noexcept { return !m_changes.empty(); }

 private:
  Changes m_changes;
};

}  // namespace VELQOR
