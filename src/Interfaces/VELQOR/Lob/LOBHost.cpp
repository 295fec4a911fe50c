#include "Interfaces/VELQOR/Lob/LOBHost.hpp"

namespace VELQOR {

void LOBHost::addLOB(LOB* lob) {
  if (lob != nullptr) (void)m_handles.insert_unique(lob);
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

void LOBHost::clearLOBs() noexcept {
  // Every fetch clears; most results hold no LOB, and the table's walk visits every bucket.
  if (m_handles.size() == 0) return;
  for (LOB* lob : m_handles) {
    mion::allocator& allocator = lob->getAllocator();
    lob->~LOB();
    allocator.deallocate(lob);
  }
  m_handles.clear();
}

std::size_t LOBHost::getOpenLOBsCount() const noexcept {
  std::size_t open = 0;
  for (const LOB* lob : m_handles) open += lob->getStatus() == LOB::Open ? 1 : 0;
  return open;
}

}  // namespace VELQOR
