/*
 * Wraps system calls in static methods that take much the same arguments as the originals. Most
 * pass the call as a lambda to one of the exec templates, chosen by result type; a few go straight
 * through. poll, mmap, msgrcv, select and sleep carry their own loops, which repeat on EINTR. On
 * top of these sit full transfers that continue after short rounds, page allocation over mmap, and
 * error texts that leave errno as it was.
 */
#include "BasisClient/System/UX.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "BasisClient/Synchronization/impl/Deadline.hpp"

// glibc's POSIX form of strerror_r, declared by hand: it returns a status and writes to the
// caller's buffer, whereas the GNU form that g++ selects by default returns a pointer that need
// not point into the buffer.
extern "C" int __xpg_strerror_r(int errnum, char* buf, std::size_t buflen);

namespace System {

namespace impl {
void transientPause() noexcept { ::sleep(0); }
}  // namespace impl

using impl::Plain;

int UX::access(const char* p, int m) {
  return Plain::exec([&] { return ::access(p, m); });
}
int UX::chmod(const char* p, mode_t m) {
  return Plain::exec([&] { return ::chmod(p, m); });
}
int UX::chown(const char* p, uid_t u, gid_t g) {
  return Plain::exec([&] { return ::chown(p, u, g); });
}
int UX::dup2(int a, int b) {
  return Plain::exec([&] { return ::dup2(a, b); });
}
int UX::execv(const char* p, char* const a[]) {
  return Plain::exec([&] { return ::execv(p, a); });
}
int UX::execve(const char* p, char* const a[], char* const e[]) {
  return Plain::exec([&] { return ::execve(p, a, e); });
}
int UX::execvp(const char* f, char* const a[]) {
  return Plain::exec([&] { return ::execvp(f, a); });
}
int UX::fchmod(int fd, mode_t m) {
  return Plain::exec([&] { return ::fchmod(fd, m); });
}
int UX::fchown(int fd, uid_t u, gid_t g) {
  return Plain::exec([&] { return ::fchown(fd, u, g); });
}
int UX::fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return Plain::exec([&] { return ::fcntl(fd, cmd, arg); });
}
int UX::fstat(int fd, struct stat* st) {
  return Plain::exec([&] { return ::fstat(fd, st); });
}
int UX::ftrunc(int fd, std::int64_t n) {
  return Plain::exec([&] { return ::ftruncate(fd, static_cast<off_t>(n)); });
}
char* UX::getcwd(char* b, std::size_t n) { return ::getcwd(b, n); }  // a null result is never repeated
int UX::kill(pid_t pid, int sig) {
  return Plain::exec([&] { return ::kill(pid, sig); });
}
std::int64_t UX::lseek(int fd, std::int64_t off, int whence) {
  return impl::SafeCallAux<std::int64_t, 0, 0>::exec(
      [&] { return static_cast<std::int64_t>(::lseek(fd, static_cast<off_t>(off), whence)); });
}
int UX::mkdir(const char* p, mode_t m) {
  return Plain::exec([&] { return ::mkdir(p, m); });
}
int UX::mkfifo(const char* p, mode_t m) {
  return Plain::exec([&] { return ::mkfifo(p, m); });
}
int UX::msgctl(int id, int cmd, struct msqid_ds* b) {
  return Plain::exec([&] { return ::msgctl(id, cmd, b); });
}
int UX::msgget(key_t k, int f) {
  return Plain::exec([&] { return ::msgget(k, f); });
}
int UX::msgsnd(int id, const void* m, std::size_t n, int f) {
  return Plain::exec([&] { return ::msgsnd(id, m, n, f); });
}
int UX::munmap(void* a, std::size_t n) {
  return Plain::exec([&] { return ::munmap(a, n); });
}
int UX::open(const char* p, int flags, unsigned short mode) {
  // The mode is passed on only with O_CREAT; without that bit it is ignored and the two-argument
  // call is used.
  if ((flags & O_CREAT) != 0) return Plain::exec([&] { return ::open(p, flags, static_cast<mode_t>(mode)); });
  return Plain::exec([&] { return ::open(p, flags); });
}
int UX::poll(struct pollfd* fds, nfds_t n, int t) {
  // A signal resumes the wait with the time left, so that signals cannot stretch it.
  const std::uint64_t end = t > 0 ? Synchronization::impl::monotonicMicros() / 1000u + static_cast<unsigned>(t) : 0;
  int wait = t;
  for (;;) {
    const int r = ::poll(fds, n, wait);
    if (r != -1 || errno != EINTR) return r;
    // Only a positive timeout is recomputed: 0 does not wait and a negative one waits for ever, so
    // both are repeated unchanged.
    if (t > 0) {
      const std::uint64_t now = Synchronization::impl::monotonicMicros() / 1000u;
      // With t = 500 begun at 1000 ms, end is 1500; a signal at 1200 leaves 300. Once end has
      // passed, 0 makes one last check without waiting.
      wait = now >= end ? 0 : static_cast<int>(end - now);
    }
  }
}
int UX::readdir_r(DIR* d, struct dirent* e, struct dirent** r) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return Plain::exec([&] { return ::readdir_r(d, e, r); });
#pragma GCC diagnostic pop
}
int UX::rename(const char* a, const char* b) {
  return Plain::exec([&] { return ::rename(a, b); });
}
int UX::semctl(int id, int num, int cmd, semun_arg arg) {
  return Plain::exec([&] { return ::semctl(id, num, cmd, arg); });
}
int UX::semget(key_t k, int n, int f) {
  return Plain::exec([&] { return ::semget(k, n, f); });
}
int UX::semop(int id, struct sembuf* ops, std::size_t n) {
  return Plain::exec([&] { return ::semop(id, ops, n); });
}
int UX::setregid(gid_t r, gid_t e) {
  return Plain::exec([&] { return ::setregid(r, e); });
}
int UX::setreuid(uid_t r, uid_t e) {
  return Plain::exec([&] { return ::setreuid(r, e); });
}
// The system call reports failure as (void*)-1, not as null, so a null test does not find it.
void* UX::shmat(int id, const void* a, int f) {
  return impl::SafeCallAux<void*, 0, 0>::exec([&] { return ::shmat(id, a, f); });
}
int UX::shmctl(int id, int cmd, struct shmid_ds* b) {
  return Plain::exec([&] { return ::shmctl(id, cmd, b); });
}
int UX::shmget(key_t k, std::size_t n, int f) {
  return Plain::exec([&] { return ::shmget(k, n, f); });
}
int UX::stat(const char* p, struct stat* st) {
  return Plain::exec([&] { return ::stat(p, st); });
}
int UX::lstat(const char* p, struct stat* st) {
  return Plain::exec([&] { return ::lstat(p, st); });
}
int UX::statvfs(const char* p, struct statvfs* st) {
  return Plain::exec([&] { return ::statvfs(p, st); });
}
int UX::truncate(const char* p, std::int64_t n) {
  return Plain::exec([&] { return ::truncate(p, static_cast<off_t>(n)); });
}
pid_t UX::waitpid(pid_t pid, int* s, int o) {
  return impl::SafeCallAux<pid_t, 0, 0>::exec([&] { return ::waitpid(pid, s, o); });
}
int UX::chdir(const char* p) {
  return Plain::exec([&] { return ::chdir(p); });
}
int UX::close(int fd) {
  return Plain::exec([&] { return ::close(fd); });
}
int UX::closedir(DIR* d) {
  return Plain::exec([&] { return ::closedir(d); });
}
// Runs fsync, so metadata that fdatasync may skip, such as timestamps, is written as well: slower,
// with no weaker guarantee.
int UX::fdatasync(int fd) {
  return Plain::exec([&] { return ::fsync(fd); });
}
pid_t UX::fork() {
  return impl::SafeCallAux<pid_t, 0, 0>::exec([&] { return ::fork(); });
}
int UX::fsync(int fd) {
  return Plain::exec([&] { return ::fsync(fd); });
}
// These id calls cannot fail, so there is no result to test or repeat; getsid can, and goes
// through exec.
gid_t UX::getegid() { return ::getegid(); }
uid_t UX::geteuid() { return ::geteuid(); }
gid_t UX::getgid() { return ::getgid(); }
pid_t UX::getpid() { return ::getpid(); }
pid_t UX::getppid() { return ::getppid(); }
pid_t UX::getsid(pid_t pid) {
  return impl::SafeCallAux<pid_t, 0, 0>::exec([&] { return ::getsid(pid); });
}
uid_t UX::getuid() { return ::getuid(); }
int UX::mkstemp(char* pattern) {
  return Plain::exec([&] { return ::mkstemp(pattern); });
}
DIR* UX::opendir(const char* p) { return ::opendir(p); }
int UX::pipe(int fds[2]) {
  return Plain::exec([&] { return ::pipe(fds); });
}
// Null means either the end of the directory or an error; only errno tells them apart, so a caller
// who cares sets it to 0 first.
struct dirent* UX::readdir(DIR* d) {
  return ::readdir(d);
}
int UX::rmdir(const char* p) {
  return Plain::exec([&] { return ::rmdir(p); });
}
int UX::setgid(gid_t g) {
  return Plain::exec([&] { return ::setgid(g); });
}
int UX::setuid(uid_t u) {
  return Plain::exec([&] { return ::setuid(u); });
}
int UX::shmdt(const void* a) {
  return Plain::exec([&] { return ::shmdt(a); });
}
mode_t UX::umask(mode_t m) { return ::umask(m); }
int UX::unlink(const char* p) {
  return Plain::exec([&] { return ::unlink(p); });
}

ssize_t UX::read(int fd, void* b, std::size_t n) {
  return impl::ReadWrite<ssize_t>::exec([&] { return ::read(fd, b, n); });
}
ssize_t UX::readv(int fd, const struct iovec* v, int n) {
  return impl::ReadWrite<ssize_t>::exec([&] { return ::readv(fd, v, n); });
}
ssize_t UX::write(int fd, const void* b, std::size_t n) {
  return impl::ReadWrite<ssize_t>::exec([&] { return ::write(fd, b, n); });
}
ssize_t UX::writev(int fd, const struct iovec* v, int n) {
  return impl::ReadWrite<ssize_t>::exec([&] { return ::writev(fd, v, n); });
}
ssize_t UX::pread(int fd, void* b, std::size_t n, std::int64_t off) {
  return impl::ReadWrite<ssize_t>::exec([&] { return ::pread(fd, b, n, static_cast<off_t>(off)); });
}
ssize_t UX::pwrite(int fd, const void* b, std::size_t n, std::int64_t off) {
  return impl::ReadWrite<ssize_t>::exec([&] { return ::pwrite(fd, b, n, static_cast<off_t>(off)); });
}

void* UX::mmap(void* a, std::size_t n, int prot, int flags, int fd, std::int64_t off) {
  for (;;) {
    void* r = ::mmap(a, n, prot, flags, fd, static_cast<off_t>(off));
    if (r != MAP_FAILED || errno != EINTR) return r;
  }
}
ssize_t UX::msgrcv(int id, void* m, std::size_t n, long type, int flags) {
  for (;;) {
    ssize_t r = ::msgrcv(id, m, n, type, flags);
    if (r != -1 || errno != EINTR) return r;
  }
}
// Linux writes the time left into *t, so a repeat waits only for the rest, and the caller's
// timeval has changed on return. A null t waits without limit.
int UX::select(int n, fd_set* rd, fd_set* wr, fd_set* ex, struct timeval* t) {
  for (;;) {
    int r = ::select(n, rd, wr, ex, t);
    if (r != -1 || errno != EINTR) return r;
  }
}
int UX::sleep(unsigned long long ms) {
  struct timeval tv;
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  // tv_usec has to stay below 1000000, hence the split: 2500 ms is 2 s and 500000 us.
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  for (;;) {
    // An interrupted select leaves the time not slept in tv: the sleep goes on with that.
    int r = ::select(0, nullptr, nullptr, nullptr, &tv);
    if (r != -1 || errno != EINTR) return r;
  }
}
int UX::mprotect(void* a, std::size_t n, int prot) { return ::mprotect(a, n, prot); }

namespace {

// One loop for the four full transfers; move(done) performs one round on the rest.
template <class Move>
ssize_t fullLoop(std::size_t n, Move move) {
  if (n == 0) return 0;
  std::size_t total = 0;
  for (;;) {
    ssize_t r = move(total);
    // Bytes already moved must not be lost to the caller, so a later failure returns the count so
    // far: 1000 of 4096, then -1, gives 1000. Only a failure in the first round comes out
    // negative.
    if (r < 0) return total > 0 ? static_cast<ssize_t>(total) : r;
    // End of file for reads; for any transfer, going on after 0 could loop for ever. A result from
    // 0 up to n - 1 therefore means the end or an error.
    if (r == 0) return static_cast<ssize_t>(total);
    total += static_cast<std::size_t>(r);
    if (total >= n) return static_cast<ssize_t>(total);
  }
}

}  // namespace

ssize_t UX::readFull(int fd, void* buffer, std::size_t n) {
  char* p = static_cast<char*>(buffer);
  return fullLoop(n, [&](std::size_t done) { return UX::read(fd, p + done, n - done); });
}
ssize_t UX::writeFull(int fd, const void* buffer, std::size_t n) {
  const char* p = static_cast<const char*>(buffer);
  return fullLoop(n, [&](std::size_t done) { return UX::write(fd, p + done, n - done); });
}
ssize_t UX::preadFull(int fd, void* buffer, std::size_t n, std::int64_t offset) {
  char* p = static_cast<char*>(buffer);
  // The offset must move along with the buffer because pread does not advance the file position:
  // from 100 with 4 bytes done, the next round reads at 104.
  return fullLoop(
      n, [&](std::size_t done) { return UX::pread(fd, p + done, n - done, offset + static_cast<std::int64_t>(done)); });
}
ssize_t UX::pwriteFull(int fd, const void* buffer, std::size_t n, std::int64_t offset) {
  const char* p = static_cast<const char*>(buffer);
  return fullLoop(n, [&](std::size_t done) {
    return UX::pwrite(fd, p + done, n - done, offset + static_cast<std::int64_t>(done));
  });
}

std::size_t getSystemPageSize() noexcept {
  // 0 means not yet asked. Threads racing on the first call store the same value, so relaxed order
  // is enough.
  static std::atomic<std::size_t> cached{0};
  std::size_t v = cached.load(std::memory_order_relaxed);
  if (v == 0) {
    long s = ::sysconf(_SC_PAGESIZE);
    // Falls back to 4096 when sysconf reports an error with -1; a page size of 0 would make the
    // rounding below divide by zero.
    v = s > 0 ? static_cast<std::size_t>(s) : 4096;
    cached.store(v, std::memory_order_relaxed);
  }
  return v;
}

void* UX::allocSystemPagesUncached(std::size_t& length, bool shared) {
  std::size_t page = getSystemPageSize();
  // Rounds up to whole pages and tells the caller the new size: with 4096-byte pages 5000 becomes
  // 8192 and 8192 stays. The length is written even if mmap then fails; 0 stays 0, which mmap
  // refuses, so the result is null.
  length = (length + page - 1) / page * page;
  void* p =
      UX::mmap(nullptr, length, PROT_READ | PROT_WRITE, (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool UX::freeSystemPagesUncached(void* address, std::size_t length) {
  std::size_t page = getSystemPageSize();
  // Rounds as the allocation does, so both the length first asked for and the rounded one release
  // the whole block.
  return UX::munmap(address, (length + page - 1) / page * page) == 0;
}

const char* UX::strerror(int code, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return "<unknown>";
  // The lookup may itself set errno; putting it back lets a caller format one error and still test
  // errno afterwards.
  int saved = errno;
  int rc = __xpg_strerror_r(code, buffer, size);
  errno = saved;
  // A text that does not fit or a code that glibc does not know gives a non-zero status, and
  // whatever is in the buffer is then not handed out.
  return rc == 0 ? buffer : "<unknown>";
}

const char* UX::translate_errno(int code, int kind, char* buffer, std::size_t size) {
  // Kind 1 rewords four codes for identifiers: ENOENT would otherwise read as a missing file.
  // These literals leave buffer untouched; other codes and kinds go on to strerror.
  if (kind == 1) {
    switch (code) {
      case ENOENT:
        return "ENOENT: identifier does not exist";
      case EEXIST:
        return "EEXIST: identifier already exists";
      case EINVAL:
        return "EINVAL: invalid parameter passed";
      case ENOSPC:
        return "ENOSPC: system imposed limit exceeded";
      default:
        break;
    }
  }
  return UX::strerror(code, buffer, size);
}

}  // namespace System
