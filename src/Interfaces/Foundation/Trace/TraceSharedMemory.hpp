#pragma once
// The trace shared memory file <profile directory>/VELQOR.shm through which
// outside tools switch the client trace of running processes: a 256-byte
// header (change counter first) and 100 slots {pid, read count, 256-byte
// compact flag text}. A writer puts flags into a process's slot and gives the
// change counter a new value; each process compares the counter with the
// value it applied last. The file is used only when it is a regular file of
// the effective user with mode 0600; it is created with O_EXCL and never
// truncated in place, and every text read from a slot stays within the slot.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "BasisClient/Synchronization/SpinLock.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

class TraceSharedMemory {
 public:
  static constexpr std::size_t HeaderSize = 256;
  static constexpr std::size_t SlotSize = 264;
  static constexpr std::size_t SlotCount = 100;
  static constexpr std::size_t FlagsSize = 256;
  static constexpr std::size_t TotalSize = HeaderSize + SlotSize * SlotCount;  // 26656

  struct Part {
    std::int32_t pid;
    std::int32_t readCount;
    char flags[FlagsSize];
  };
  static_assert(sizeof(Part) == SlotSize);

  TraceSharedMemory();
  ~TraceSharedMemory();
  TraceSharedMemory(const TraceSharedMemory&) = delete;
  TraceSharedMemory& operator=(const TraceSharedMemory&) = delete;

  // Attaches to <user store directory for ident>/<name>.shm; throws when already attached or on failure.
  void attach(const char* name, const char* ident);
  // Another user's store: not supported on this platform (the profile service refuses).
  void attach(const char* name, const char* ident, const char* otherUser);
  void attachToCurrentPath();
  void detach() noexcept;
  bool isAttached() const noexcept { return m_header != nullptr; }
  const mion::string& getPath() const noexcept { return m_path; }

  bool isSharedMemoryFileValid() const;
  void createShmFile();
  void initializeSharedMemoryHeader() noexcept;
  void validateAndAdjustPermissions();
  static std::size_t getTotalSize() noexcept { return TotalSize; }

  Part* getAllParts() const noexcept;
  // Asked before every execute: inline (the change counter is the header's first word).
  bool isMyReadCountLower() const noexcept {
    return m_header != nullptr &&
           m_readCount != std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(m_header))
                              .load(std::memory_order_acquire);
  }
  // This process's slot text (null without a slot); copy it with copyFlags.
  const char* getMyFlags();
  Part* getPart();
  void updateMyReadCount() noexcept;
  Part* getPart(int pid, bool create);
  Part* createPart(int pid);
  void clearDeadParts();
  bool setFlags(int pid, const char* text);
  bool getFlags(int pid, mion::string& text);
  // Copies a slot text, never more than the slot holds.
  static void copyFlags(const char* slotText, mion::string& out);

  std::int32_t getChangeCounter() const noexcept;
  void setChangeCounter(std::int32_t value) noexcept;
  Synchronization::impl::SpinLock& getSpinLock() noexcept { return m_lock; }

 private:
  int openChecked_(bool& created);
  [[noreturn]] void raiseCannotOpen_(const char* call, int sysrc) const;
  static bool isDead_(std::int32_t pid) noexcept;
  static int myPid_() noexcept;

  unsigned char* m_header;
  Part* m_myPart;
  std::int32_t m_readCount;
  Synchronization::impl::SpinLock m_lock;
  mion::string m_path;
  bool m_otherUser;
  mion::string m_otherUserName;
  mion::string m_otherIdent;
};

}  // namespace VELQOR
