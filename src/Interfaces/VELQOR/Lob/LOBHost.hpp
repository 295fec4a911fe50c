// The LOB handles one host (a row set, a prepared statement, the
// connection's kept-alive LOBs) has handed out. The host releases them when
// the results they belong to end (clearLOBs) or only marks them invalid
// (invalidateLOBs), after which the public handle refuses them until the
// host clears its set. No lock of its own: callers hold the connection's
// API mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Interfaces/VELQOR/Lob/LOB.hpp"
#include "mio/base/impl/hashtable.hpp"

namespace VELQOR {

class LOBHost {
 public:
  explicit LOBHost(mion::allocator& allocator) : m_handles(allocator) {}
  LOBHost(const LOBHost&) = delete;
  LOBHost& operator=(const LOBHost&) = delete;
  ~LOBHost() { clearLOBs(); }

  // Takes the handle over (null is ignored); raises mion::bad_alloc.
  void addLOB(LOB* lob);
  // A new handle from the allocator, taken over; null when memory ran out.
  LOB* makeLOB(std::int32_t index, std::int64_t row, VELQOR_HostType hostType, const LocatorID& locator,
               LOBReadHost& readHost, mion::allocator& allocator, LOBWriteHost* writeHost = nullptr) noexcept;
  // Forgets the handle without touching it.
  void removeLOB(LOB* lob) noexcept;
  [[nodiscard]] bool checkLOB(const LOB* lob) const noexcept;
  // Every handle invalid (status 2); the set keeps them.
  void invalidateLOBs() noexcept;
  // Releases every handle through the allocator it came from.
  // Inline while empty: every fetch and execute clears, and most hold no LOB.
  void clearLOBs() noexcept {
    if (m_handles.size() != 0) clearHeld_();
  }
  // The handles still open: closed and invalidated ones do not count.
  [[nodiscard]] std::size_t getOpenLOBsCount() const noexcept;
  [[nodiscard]] std::size_t size() const noexcept { return m_handles.size(); }

 private:
  void clearHeld_() noexcept;
  struct Hash {
    unsigned long operator()(LOB* lob) const noexcept { return reinterpret_cast<std::uintptr_t>(lob); }
  };
  struct Key {
    LOB* const& operator()(LOB* const& lob) const noexcept { return lob; }
  };
  struct Equal {
    bool operator()(LOB* a, LOB* b) const noexcept { return a == b; }
  };
  mion::hashtable<LOB*, LOB*, Hash, Key, Equal> m_handles;
};

}  // namespace VELQOR
