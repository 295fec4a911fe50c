/*
 * Maps a file under the user's profile path so that processes can pass trace settings to each
 * other: a header with a change counter, then slots that each belong to one pid. attach builds the
 * path, and attachToCurrentPath opens or creates the file, maps it and fills in a new header.
 * After that setFlags writes text into the slot of a pid, and the process with that pid reads it
 * through getMyFlags. Without a mapping the slot methods return null or false, or do nothing.
 */
#include "Interfaces/Foundation/Trace/TraceSharedMemory.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/SecureStore/UserProfilePath.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace VELQOR {

namespace {

// Byte offsets of 32-bit words in the header. They must stay multiples of 4, because atomic_ref
// needs aligned objects.
constexpr std::size_t ChangeCounterOffset = 0;
constexpr std::size_t TotalSizeOffset = 4;
constexpr std::size_t InitializedOffset = 8;

std::int32_t load(const unsigned char* base, std::size_t offset) noexcept {
  return std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(const_cast<unsigned char*>(base) + offset))
      .load(std::memory_order_acquire);
}

void store(unsigned char* base, std::size_t offset, std::int32_t value) noexcept {
  std::atomic_ref<std::int32_t>(*reinterpret_cast<std::int32_t*>(base + offset))
      .store(value, std::memory_order_release);
}

std::int32_t loadPid(const TraceSharedMemory::Part& part) noexcept {
  return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(part.pid)).load(std::memory_order_acquire);
}

void storePid(TraceSharedMemory::Part& part, std::int32_t pid) noexcept {
  std::atomic_ref<std::int32_t>(part.pid).store(pid, std::memory_order_release);
}

}  // namespace

TraceSharedMemory::TraceSharedMemory()
    : m_header(nullptr),
      m_myPart(nullptr),
      m_readCount(0),
      m_path(clientlib_allocator()),
      m_otherUser(false),
      m_otherUserName(clientlib_allocator()),
      m_otherIdent(clientlib_allocator()) {}

TraceSharedMemory::~TraceSharedMemory() { detach(); }

int TraceSharedMemory::myPid_() noexcept {
  static const int pid = static_cast<int>(::getpid());
  return pid;
}

bool TraceSharedMemory::isDead_(std::int32_t pid) noexcept {
  // Signal 0 sends nothing and only checks that the pid exists. Just ESRCH means dead: EPERM comes
  // from a live process of another user. Pid 0 marks a free slot, and kill would take it as the
  // caller's process group.
  return pid != 0 && ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Takes the error code as an argument because cleanup calls made before it may change errno. It
// does not return, and openChecked_ relies on that at its end.
void TraceSharedMemory::raiseCannotOpen_(const char* call, int sysrc) const {
  mion::exception e(__FILE__, __LINE__, VELQOR__ERR_VELQOR_TRACESHM_CANNOT_OPEN_FILE());
  e << mion::msgarg_text("file", m_path.c_str()) << mion::msgarg_sysrc(sysrc) << mion::msgarg_text("call", call);
  mion::tThrow(e);
}

void TraceSharedMemory::attach(const char* name, const char* ident) {
  if (isAttached()) {
    mion::tThrow(mion::exception(__FILE__, __LINE__, VELQOR__ERR_VELQOR_TRACESHM_ALREADY_ATTACHED()));
  }
  mion::string directory(clientlib_allocator());
  SecureStore::UserProfile::getUserProfilePath(directory, ident != nullptr ? ident : "", false, false);
  m_path = directory;
  m_path.append("/");
  m_path.append(name);
  m_path.append(".shm");
  attachToCurrentPath();
}

void TraceSharedMemory::attach(const char* name, const char* ident, const char* otherUser) {
  if (isAttached()) {
    mion::tThrow(mion::exception(__FILE__, __LINE__, VELQOR__ERR_VELQOR_TRACESHM_ALREADY_ATTACHED()));
  }
  mion::string directory(clientlib_allocator());
  SecureStore::UserProfile::openUserProfilePath(directory, otherUser, ident, false);
}

bool TraceSharedMemory::isSharedMemoryFileValid() const {
  struct stat status {};
  return ::stat(m_path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         static_cast<std::size_t>(status.st_size) == TotalSize;
}

// Opens the file without following a link and accepts it only as a regular
// file of ours with mode 0600 and the right size; a file of the wrong size is
// replaced by a new one, never truncated under other processes' mappings.
int TraceSharedMemory::openChecked_(bool& created) {
  created = false;
  // A file of the wrong size needs all three rounds: the first unlinks it, the second finds
  // nothing and creates a new one, the third opens and accepts that.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(m_path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) raiseCannotOpen_("open", errno);
      createShmFile();
      created = true;
      // The new file is opened again by path, so it passes the same checks even if another process
      // created it first.
      continue;
    }
    struct stat status {};
    // The checks use the open descriptor and not the path, so the file examined is the one that
    // gets mapped.
    if (::fstat(fd, &status) != 0) {
      const int rc = errno;
      ::close(fd);
      raiseCannotOpen_("fstat", rc);
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 0777) != 0600) {
      ::close(fd);
      raiseCannotOpen_("fstat", EPERM);
    }
    if (static_cast<std::size_t>(status.st_size) == TotalSize) {
      return fd;
    }
    ::close(fd);
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) raiseCannotOpen_("unlink", errno);
  }
  raiseCannotOpen_("open", EAGAIN);
}

void TraceSharedMemory::createShmFile() {
  // O_EXCL lets only one process create the file.
  const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return;  // another process was first; it is checked when opened
    raiseCannotOpen_("open", errno);
  }
  // A new file: sizing it zero-fills it.
  if (::ftruncate(fd, static_cast<off_t>(TotalSize)) != 0) {
    const int rc = errno;
    ::close(fd);
    ::unlink(m_path.c_str());
    raiseCannotOpen_("ftruncate", rc);
  }
  ::close(fd);
  // The umask may have taken bits from the requested mode, for example 0277 leaves 0400, while
  // openChecked_ accepts exactly 0600.
  validateAndAdjustPermissions();
}

void TraceSharedMemory::validateAndAdjustPermissions() {
  struct stat status {};
  // lstat examines a link itself. Its mode on Linux is 0777, so it passes the next test and is
  // refused as not regular before chmod could follow it.
  if (::lstat(m_path.c_str(), &status) != 0) raiseCannotOpen_("stat", errno);
  if ((status.st_mode & 0777) == 0600) return;
  if (!S_ISREG(status.st_mode)) raiseCannotOpen_("stat", EPERM);
  if (::chmod(m_path.c_str(), 0600) != 0) raiseCannotOpen_("chmod", errno);
}

void TraceSharedMemory::attachToCurrentPath() {
  bool created = false;
  const int fd = openChecked_(created);
  void* base = ::mmap(nullptr, TotalSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Saved before close can change errno. The mapping stays valid once the descriptor is closed.
  const int rc = errno;
  ::close(fd);
  if (base == MAP_FAILED) raiseCannotOpen_("mmap", rc);
  // The old mapping goes only after the new one exists, so a failed open or mmap leaves it in
  // place. m_myPart pointed into it and must be cleared too.
  if (m_header != nullptr) ::munmap(m_header, TotalSize);
  m_header = static_cast<unsigned char*>(base);
  m_myPart = nullptr;
  if (load(m_header, InitializedOffset) != 1) initializeSharedMemoryHeader();
}

void TraceSharedMemory::initializeSharedMemoryHeader() noexcept {
  // The size is stored before the initialized word, so a process that loads 1 there also sees the
  // size.
  store(m_header, TotalSizeOffset, static_cast<std::int32_t>(TotalSize));
  store(m_header, InitializedOffset, 1);
  store(m_header, 12, 1);
  store(m_header, 16, 1);
}

void TraceSharedMemory::detach() noexcept {
  // The lock is released while the mapping still exists. A second call finds nothing left to do,
  // so the destructor may follow an explicit detach.
  if (m_lock.isLocked()) m_lock.unlock();
  m_myPart = nullptr;
  if (m_header != nullptr) {
    ::munmap(m_header, TotalSize);
    m_header = nullptr;
  }
}

TraceSharedMemory::Part* TraceSharedMemory::getAllParts() const noexcept {
  return m_header == nullptr ? nullptr : reinterpret_cast<Part*>(m_header + HeaderSize);
}

std::int32_t TraceSharedMemory::getChangeCounter() const noexcept {
  return m_header == nullptr ? 0 : load(m_header, ChangeCounterOffset);
}

void TraceSharedMemory::setChangeCounter(std::int32_t value) noexcept {
  if (m_header != nullptr) store(m_header, ChangeCounterOffset, value);
}

TraceSharedMemory::Part* TraceSharedMemory::getPart() {
  // Only a found slot is remembered; after a null result the next call searches again and can find
  // a slot that another process has since created.
  if (m_myPart == nullptr) m_myPart = getPart(myPid_(), false);
  return m_myPart;
}

const char* TraceSharedMemory::getMyFlags() {
  Part* part = getPart();
  return part == nullptr ? nullptr : part->flags;
}

// Notes the current change counter as seen, in this object and, if this process has a slot, there
// as well.
void TraceSharedMemory::updateMyReadCount() noexcept {
  if (m_header == nullptr) return;
  m_readCount = load(m_header, ChangeCounterOffset);
  if (Part* part = getPart()) {
    std::atomic_ref<std::int32_t>(part->readCount).store(m_readCount, std::memory_order_release);
  }
}

TraceSharedMemory::Part* TraceSharedMemory::getPart(int pid, bool create) {
  Part* parts = getAllParts();
  // Pid 0 is refused because it would match the first free slot.
  if (parts == nullptr || pid == 0) return nullptr;
  for (std::size_t i = 0; i < SlotCount; ++i) {
    if (loadPid(parts[i]) == pid) return &parts[i];
  }
  return create ? createPart(pid) : nullptr;
}

TraceSharedMemory::Part* TraceSharedMemory::createPart(int pid) {
  Part* parts = getAllParts();
  if (parts == nullptr || pid == 0) return nullptr;
  for (std::size_t i = 0; i < SlotCount; ++i) {
    const std::int32_t owner = loadPid(parts[i]);
    // The pid is loaded again because the slot may have changed hands during the check for a dead
    // owner. Claiming is still a separate store, so processes creating slots at once must be kept
    // apart by the caller.
    if ((owner == 0 || isDead_(owner)) && loadPid(parts[i]) == owner) {
      storePid(parts[i], pid);
      return &parts[i];
    }
  }
  return nullptr;
}

void TraceSharedMemory::clearDeadParts() {
  Part* parts = getAllParts();
  if (parts == nullptr) return;
  for (std::size_t i = 0; i < SlotCount; ++i) {
    if (isDead_(loadPid(parts[i]))) {
      storePid(parts[i], 0);
      parts[i].readCount = 0;
      parts[i].flags[0] = '\0';
    }
  }
}

bool TraceSharedMemory::setFlags(int pid, const char* text) {
  // Text that would not fit with its terminator is refused, not cut. Empty text is accepted and
  // still claims a slot.
  if (text == nullptr || pid == 0 || m_header == nullptr || std::strlen(text) >= FlagsSize) return false;
  Part* part = getPart(pid, true);
  if (part == nullptr) return false;
  std::memcpy(part->flags, text, std::strlen(text) + 1);
  return true;
}

void TraceSharedMemory::copyFlags(const char* slotText, mion::string& out) {
  // The length is bounded because other processes write this memory, so a terminator cannot be
  // relied on.
  out.assign(slotText, strnlen(slotText, FlagsSize - 1));
}

// Does not create a slot, and leaves text unchanged when it returns false.
bool TraceSharedMemory::getFlags(int pid, mion::string& text) {
  Part* part = getPart(pid, false);
  if (part == nullptr) return false;
  copyFlags(part->flags, text);
  return true;
}

}  // namespace VELQOR
