#include "Interfaces/VELQOR/Transport/LargePacketStore.hpp"

#include <sched.h>

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

namespace {

constinit LargePacketStore processStore;
constinit LargePacketStore textStore;

// The unloading of the library (and the end of the process) frees the kept
// buffers; the store itself stays usable for whatever still runs.
struct FreeAtUnload {
  FreeAtUnload() = default;
  FreeAtUnload(const FreeAtUnload&) = delete;
  FreeAtUnload& operator=(const FreeAtUnload&) = delete;
  ~FreeAtUnload() { LargePacketStore::freeProcessStores(); }
} freeAtUnload;

// Sizes within twice of each other serve the same requests.
bool near(std::uint64_t a, std::uint64_t b) noexcept { return a <= 2 * b && b <= 2 * a; }

}  // namespace

LargePacketStore& LargePacketStore::process() noexcept { return processStore; }

LargePacketStore& LargePacketStore::sqlTexts() noexcept { return textStore; }

void LargePacketStore::freeProcessStores() noexcept {
  processStore.freeAll();
  textStore.freeAll();
}

mion::allocator& LargePacketStore::allocator_() const noexcept {
  return m_allocator != nullptr ? *m_allocator : mion::allocator::global_allocator();
}

bool LargePacketStore::lockSoon_() noexcept {
  // A holder keeps the lock for a few instructions; one that never gives it
  // back (a fork made while it held it) is not waited for long.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    if (tryLock_()) return true;
    sched_yield();
  }
  return false;
}

void* LargePacketStore::take(std::uint64_t bytes, std::uint64_t limit, std::uint64_t& capacity,
                             const mion::allocator& allocator) noexcept {
  capacity = 0;
  if (&allocator != &allocator_() || !tryLock_()) return nullptr;
  void* found = nullptr;
  for (Slot& slot : m_slots) {
    // Not one much larger than the need: a request fills the room it is lent.
    if (slot.buffer != nullptr && slot.capacity >= bytes && slot.capacity <= limit && slot.capacity / 2 <= bytes) {
      found = slot.buffer;
      capacity = slot.capacity;
      slot = Slot{};
      break;
    }
  }
  unlock_();
  return found;
}

void LargePacketStore::give(void* buffer, std::uint64_t capacity, mion::allocator& allocator) noexcept {
  if (buffer == nullptr) return;
  if (&allocator != &allocator_() || capacity > KeptBytes || !tryLock_()) {
    allocator.deallocate(buffer);
    return;
  }
  // Freed after the lock is given back.
  void* freed[Slots + 1] = {};
  std::size_t count = 0;
  const std::uint64_t now = ++m_clock;
  Slot* larger = nullptr;
  for (Slot& slot : m_slots) {
    if (slot.buffer != nullptr && slot.capacity >= capacity && near(slot.capacity, capacity)) larger = &slot;
  }
  if (larger != nullptr) {
    larger->lastUse = now;
    freed[count++] = buffer;
  } else {
    Slot* target = nullptr;
    for (Slot& slot : m_slots) {
      if (slot.buffer != nullptr && near(slot.capacity, capacity)) {
        freed[count++] = slot.buffer;
        slot = Slot{};
      }
      // An empty slot, else the one kept longest unused.
      if (slot.buffer == nullptr) {
        if (target == nullptr || target->buffer != nullptr) target = &slot;
      } else if (target == nullptr || (target->buffer != nullptr && slot.lastUse < target->lastUse)) {
        target = &slot;
      }
    }
    if (target->buffer != nullptr) freed[count++] = target->buffer;
    *target = Slot{buffer, capacity, now};
    std::uint64_t total = 0;
    for (const Slot& slot : m_slots) total += slot.capacity;
    // Over the bound: the others go, the one kept longest unused first.
    while (total > KeptBytes) {
      Slot* oldest = nullptr;
      for (Slot& slot : m_slots) {
        if (slot.buffer != nullptr && &slot != target && (oldest == nullptr || slot.lastUse < oldest->lastUse)) {
          oldest = &slot;
        }
      }
      total -= oldest->capacity;
      freed[count++] = oldest->buffer;
      *oldest = Slot{};
    }
  }
  unlock_();
  for (std::size_t i = 0; i < count; ++i) allocator.deallocate(freed[i]);
}

void LargePacketStore::freeAll() noexcept {
  if (!lockSoon_()) return;
  Slot slots[Slots];
  for (std::size_t i = 0; i < Slots; ++i) {
    slots[i] = m_slots[i];
    m_slots[i] = Slot{};
  }
  unlock_();
  for (const Slot& slot : slots) {
    if (slot.buffer != nullptr) allocator_().deallocate(slot.buffer);
  }
}

std::uint64_t LargePacketStore::keptBytes(std::size_t& buffers) noexcept {
  buffers = 0;
  if (!lockSoon_()) return 0;
  std::uint64_t bytes = 0;
  for (const Slot& slot : m_slots) {
    if (slot.buffer == nullptr) continue;
    bytes += slot.capacity;
    ++buffers;
  }
  unlock_();
  return bytes;
}

}  // namespace VELQOR
