#pragma once
// The request buffers larger than the standard size, shared by the
// connections of the process: a request that outgrows its buffer takes a kept
// one of its size, whose pages are in memory already, and gives it back when
// its reply is done with, so an idle connection holds none. A request that
// finds none (another one has it) allocates its own; nobody waits for a
// buffer and none is lent twice.
//
// At most Slots buffers are kept, of sizes more than twice apart (values of
// 20 and 50 MiB in turn each find theirs), at most KeptBytes together; a
// buffer given back beside a kept one within twice its size leaves the larger
// of the two, and a third size displaces the one kept longest unused.
// The lock is only tried: a thread that finds it taken (by another thread
// for a few instructions, or in a child forked meanwhile, for good) neither
// takes nor keeps, so no request waits here and a fork cannot hang one.
// A second store of the same kind keeps the buffers that large SQL texts are
// converted into: a direct execute holds its text and its request at once,
// two buffers of about one size, which one store would not both keep.
// The last kintar_fini, VELQOR_DetachDynamicLibrary and the unloading of the
// library free the buffers of both.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mion {
class allocator;
}

namespace VELQOR {

class LargePacketStore {
 public:
  static constexpr std::size_t Slots = 2;
  static constexpr std::uint64_t KeptBytes = std::uint64_t(256) << 20;

  // On the process allocator (mion's global one), as the process's own is.
  constexpr LargePacketStore() noexcept = default;
  explicit constexpr LargePacketStore(mion::allocator& allocator) noexcept : m_allocator(&allocator) {}
  LargePacketStore(const LargePacketStore&) = delete;
  LargePacketStore& operator=(const LargePacketStore&) = delete;

  // The store of the process's requests.
  static LargePacketStore& process() noexcept;
  // The store of the process's SQL texts.
  static LargePacketStore& sqlTexts() noexcept;
  // Frees what both keep.
  static void freeProcessStores() noexcept;

  // A kept buffer of at least `bytes`, at most `limit` and at most twice
  // `bytes`, now the caller's, with its size in `capacity`; null when none
  // fits, the lock is taken, or `allocator` is not the store's (a buffer
  // comes back to the allocator it came from).
  [[nodiscard]] void* take(std::uint64_t bytes, std::uint64_t limit, std::uint64_t& capacity,
                           const mion::allocator& allocator) noexcept;
  // Keeps `buffer` of `capacity` bytes, or frees it with `allocator`.
  void give(void* buffer, std::uint64_t capacity, mion::allocator& allocator) noexcept;
  // Frees what is kept. It waits a little for the lock, and frees nothing
  // when a fork left it taken.
  void freeAll() noexcept;
  // The bytes and number of the buffers kept (tests and diagnostics).
  [[nodiscard]] std::uint64_t keptBytes(std::size_t& buffers) noexcept;

 private:
  struct Slot {
    void* buffer = nullptr;
    std::uint64_t capacity = 0;
    std::uint64_t lastUse = 0;
  };

  [[nodiscard]] mion::allocator& allocator_() const noexcept;
  [[nodiscard]] bool tryLock_() noexcept { return !m_locked.exchange(true, std::memory_order_acquire); }
  [[nodiscard]] bool lockSoon_() noexcept;
  void unlock_() noexcept { m_locked.store(false, std::memory_order_release); }

  mion::allocator* m_allocator = nullptr;
  std::atomic<bool> m_locked{false};
  Slot m_slots[Slots]{};
  std::uint64_t m_clock = 0;
};

}  // namespace VELQOR
