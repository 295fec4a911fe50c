/*
 * Creates the storage behind a public handle, gives it back, and answers error queries through it.
 * The constructor picks one of two storage forms and records the allocator it used, which the
 * destructor later asks for through storageAllocator_(). Two degraded states can follow from
 * construction, no storage or storage without an item, and error() turns both into the
 * out-of-memory error.
 */
#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItem.hpp"

#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemForward.hpp"

#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"

namespace VELQOR {

namespace {

mion::allocator& allocatorOf(ConnectionItem* item) noexcept {
  return item != nullptr ? item->getAllocator() : clientlib_allocator();
}

}  // namespace

VELQOR_ConnectionItem::VELQOR_ConnectionItem(ConnectionItem* item, bool forConnection,
                                             VELQOR_Connection* connection) noexcept
    : m_storage(nullptr) {
  mion::allocator& allocator = allocatorOf(item);
  if (forConnection) {
    m_storage = newOnAllocator<VELQOR_ConnectionItemStorageForConnection>(allocator, static_cast<Connection*>(item),
                                                                          connection);
  } else {
    m_storage = newOnAllocator<VELQOR_ConnectionItemStorage>(allocator, item);
  }
  if (m_storage != nullptr) m_storage->m_allocator = &allocator;
}

VELQOR_ConnectionItem::~VELQOR_ConnectionItem() { deleteOnAllocator(storageAllocator_(), m_storage); }

mion::allocator& VELQOR_ConnectionItem::storageAllocator_() const noexcept {
  // The recorded allocator wins. With no storage, item() is null too, so the fallback ends at
  // clientlib_allocator().
  return m_storage != nullptr && m_storage->m_allocator != nullptr ? *m_storage->m_allocator : allocatorOf(item());
}

VELQOR_ErrorHndl& VELQOR_ConnectionItem::error() {
  // Without storage there is no error object of this handle's own, so the shared static one is
  // returned.
  if (m_storage == nullptr) return VELQOR_ErrorHndl::outOfMemoryHandle();
  if (m_storage->m_item == nullptr) {
    m_storage->m_error.setMemoryAllocationFailed();
  } else {
    // Fetched from the item at each call, so the handle follows the item's current error.
    m_storage->m_error.setError(&m_storage->m_item->applicationCheckError());
  }
  return m_storage->m_error;
}

bool VELQOR_ConnectionItem::isBuilt() const noexcept { return item() != nullptr; }

void VELQOR_ConnectionItem::clearError() {
  if (ConnectionItem* implementation = item()) implementation->clearError();
}

}  // namespace VELQOR
