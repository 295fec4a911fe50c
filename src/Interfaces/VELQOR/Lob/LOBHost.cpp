/*
 * Owns the LOB handles of one host as a hash set of pointers. makeLOB builds a handle and enters
 * it, invalidateLOBs marks the entries but keeps them, and clearHeld_ destroys them; after
 * removeLOB the release is up to the caller.
 */
#include "Interfaces/VELQOR/Lob/LOBHost.hpp"

#include <new>

#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

void LOBHost::addLOB(LOB* lob) {
  if (lob != nullptr) (void)m_handles.insert_unique(lob);
}

LOB* LOBHost::makeLOB(std::int32_t index, std::int64_t row, VELQOR_HostType hostType, const LocatorID& locator,
                      LOBReadHost& readHost, mion::allocator& allocator, LOBWriteHost* writeHost) noexcept {
  void* memory = nullptr;
  LOB* lob = nullptr;
  try {
    memory = allocator.allocate(sizeof(LOB));
    lob = new (memory) LOB(index, row, hostType, locator, readHost, allocator, writeHost);
    addLOB(lob);
    return lob;
  } catch (const mion::bad_alloc&) {
    // Set only if the handle was built and entering it failed; the destructor then also takes it
    // out of the live set.
    if (lob != nullptr) lob->~LOB();
    allocator.deallocate(memory);
    return nullptr;
  }
}

void LOBHost::removeLOB(LOB* lob) noexcept {
  if (lob != nullptr) (void)m_handles.erase(lob);
}

bool LOBHost::checkLOB(const LOB* lob) const noexcept {
  return lob != nullptr && m_handles.count(const_cast<LOB*>(lob)) != 0;
}

void LOBHost::invalidateLOBs() noexcept {
  for (LOB* lob : m_handles) lob->invalidate();
}

// The table's walk visits every bucket: clearLOBs comes here only with handles.
void LOBHost::clearHeld_() noexcept {
  for (LOB* lob : m_handles) {
    mion::allocator& allocator = lob->getAllocator();
    lob->~LOB();
    allocator.deallocate(lob);
  }
  // The table still holds the freed pointers here, which is harmless because hash and comparison
  // use just the address.
  m_handles.clear();
}

std::size_t LOBHost::getOpenLOBsCount() const noexcept {
  std::size_t open = 0;
  for (const LOB* lob : m_handles) open += lob->getStatus() == LOB::Open ? 1 : 0;
  return open;
}

}  // namespace VELQOR
