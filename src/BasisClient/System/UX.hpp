// Every direct use of the operating system by the basis: each wrapper repeats
// a call interrupted by a signal, and a few repeat transient failures after a
// zero-second sleep (at most 9999 times). Failures come back as the system
// call's failure value with errno set; nothing here raises.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/select.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace System {

namespace impl {

// Runs call() until it returns something other than -1. EINTR repeats at once
// without counting; E1 or E2 (non-zero) repeat after a zero-second sleep, at
// most 9999 times; anything else returns -1 with errno kept.
void transientPause() noexcept;

template <class R>
inline R failValue() noexcept {
  if constexpr (std::is_pointer<R>::value)
    return reinterpret_cast<R>(static_cast<std::intptr_t>(-1));
  else
    return static_cast<R>(-1);
}

template <class R, int E1, int E2>
struct SafeCallAux {
  template <class F>
  static R exec(F&& call) {
    int transient = 0;
    for (;;) {
      R r = call();
      if (r != failValue<R>()) return r;
      int err = errno;
      if (err == EINTR) continue;
      if ((E1 != 0 && err == E1) || (E2 != 0 && err == E2)) {
        if (++transient > 9999) return r;
        transientPause();
        errno = err;
        continue;
      }
      return r;
    }
  }
};

using Plain = SafeCallAux<int, 0, 0>;
template <class R>
using ReadWrite = SafeCallAux<R, ENOMEM, EAGAIN>;

}  // namespace impl

union semun_arg {
  int val;
  struct semid_ds* buf;
  unsigned short* array;
};

class UX {
 public:
  // retry rule (0, 0)
  static int access(const char* path, int mode);
  static int chmod(const char* path, mode_t mode);
  static int chown(const char* path, uid_t uid, gid_t gid);
  static int dup2(int fd, int fd2);
  static int execv(const char* path, char* const argv[]);
  static int execve(const char* path, char* const argv[], char* const envp[]);
  static int execvp(const char* file, char* const argv[]);
  static int fchmod(int fd, mode_t mode);
  static int fchown(int fd, uid_t uid, gid_t gid);
  static int fcntl(int fd, int cmd, ...);
  static int fstat(int fd, struct stat* st);
  static int ftrunc(int fd, std::int64_t length);
  static char* getcwd(char* buffer, std::size_t size);
  static int kill(pid_t pid, int sig);
  static std::int64_t lseek(int fd, std::int64_t offset, int whence);
  static int mkdir(const char* path, mode_t mode);
  static int mkfifo(const char* path, mode_t mode);
  static int msgctl(int id, int cmd, struct msqid_ds* buf);
  static int msgget(key_t key, int flags);
  static int msgsnd(int id, const void* msg, std::size_t size, int flags);
  static int munmap(void* address, std::size_t length);
  static int open(const char* path, int flags, unsigned short mode = 0);
  // Interrupted, it waits on for what is left of timeoutMs.
  static int poll(struct pollfd* fds, nfds_t count, int timeoutMs);
  static int readdir_r(DIR* dir, struct dirent* entry, struct dirent** result);
  static int rename(const char* from, const char* to);
  static int semctl(int id, int num, int cmd, semun_arg arg);
  static int semget(key_t key, int count, int flags);
  static int semop(int id, struct sembuf* ops, std::size_t count);
  static int setregid(gid_t rgid, gid_t egid);
  static int setreuid(uid_t ruid, uid_t euid);
  static void* shmat(int id, const void* address, int flags);
  static int shmctl(int id, int cmd, struct shmid_ds* buf);
  static int shmget(key_t key, std::size_t size, int flags);
  static int stat(const char* path, struct stat* st);
  static int lstat(const char* path, struct stat* st);
  static int statvfs(const char* path, struct statvfs* st);
  static int truncate(const char* path, std::int64_t length);
  static pid_t waitpid(pid_t pid, int* status, int options);
  static int chdir(const char* path);
  static int close(int fd);
  static int closedir(DIR* dir);
  static int fdatasync(int fd);
  static pid_t fork();
  static int fsync(int fd);
  static gid_t getegid();
  static uid_t geteuid();
  static gid_t getgid();
  static pid_t getpid();
  static pid_t getppid();
  static pid_t getsid(pid_t pid);
  static uid_t getuid();
  static int mkstemp(char* pattern);
  static DIR* opendir(const char* path);
  static int pipe(int fds[2]);
  static struct dirent* readdir(DIR* dir);
  static int rmdir(const char* path);
  static int setgid(gid_t gid);
  static int setuid(uid_t uid);
  static int shmdt(const void* address);
  static mode_t umask(mode_t mask);
  static int unlink(const char* path);

  // retry rule (ENOMEM, EAGAIN)
  static ssize_t read(int fd, void* buffer, std::size_t n);
  static ssize_t readv(int fd, const struct iovec* iov, int count);
  static ssize_t write(int fd, const void* buffer, std::size_t n);
  static ssize_t writev(int fd, const struct iovec* iov, int count);
  static ssize_t pread(int fd, void* buffer, std::size_t n, std::int64_t offset);
  static ssize_t pwrite(int fd, const void* buffer, std::size_t n, std::int64_t offset);

  // repeated only while interrupted
  static void* mmap(void* address, std::size_t length, int prot, int flags, int fd, std::int64_t offset);
  static ssize_t msgrcv(int id, void* msg, std::size_t size, long type, int flags);
  static int select(int n, fd_set* rd, fd_set* wr, fd_set* ex, struct timeval* timeout);
  // Waits the given milliseconds; an interrupted wait goes on with the time
  // left, so that a periodic signal cannot keep it from ending.
  static int sleep(unsigned long long milliseconds);

  static int mprotect(void* address, std::size_t length, int prot);
  static int endmntent(void*) { return 0; }

  // Loop until n bytes moved, end of file, or a failure. A failure after earlier
  // rounds moved bytes returns the bytes moved (the failure shows on the next call);
  // a failure in the first round returns -1 with errno.
  static ssize_t readFull(int fd, void* buffer, std::size_t n);
  static ssize_t writeFull(int fd, const void* buffer, std::size_t n);
  static ssize_t preadFull(int fd, void* buffer, std::size_t n, std::int64_t offset);
  static ssize_t pwriteFull(int fd, const void* buffer, std::size_t n, std::int64_t offset);

  // Anonymous read-write pages; length is rounded up to whole pages and written back.
  static void* allocSystemPagesUncached(std::size_t& length, bool shared);
  static bool freeSystemPagesUncached(void* address, std::size_t length);

  // The system's text for code in buffer, or "<unknown>".
  static const char* strerror(int code, char* buffer, std::size_t size);
  // kind 1: fixed texts for ENOENT, EEXIST, EINVAL, ENOSPC; otherwise as strerror.
  static const char* translate_errno(int code, int kind, char* buffer, std::size_t size);
};

// Page size in bytes, cached after the first call.
std::size_t getSystemPageSize() noexcept;

}  // namespace System
