/*
 * Tests the system call wrappers and the environment lookups against real pipes, files, signals
 * and variables. The wrappers repeat calls that a signal interrupts, and the full-transfer
 * variants go on until the count is reached, the input ends or an error occurs. The signal tests
 * install a handler, let a helper thread signal the test thread, and join that thread before they
 * restore the old handler. The environment tests change variables of the whole process, so nothing
 * else may depend on these at the same time.
 */
#include "BasisClient/System/UX.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BasisClient/System/Environment.hpp"
#include "BasisClient/system_test_support.hpp"

namespace {

// Owns both ends of a pipe. The value -1 marks an end that is not open, so the destructor skips it
// and cannot close a descriptor number that has been reused since.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { EXPECT_EQ(System::UX::pipe(fd), 0); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void closeEnd(int i) {
    ::close(fd[i]);
    fd[i] = -1;
  }
};

// Must exist although it does nothing: the default action of SIGUSR1 would end the process, and an
// ignored signal would not interrupt a call.
extern "C" void noteSignal(int) {}

TEST(UX, InterruptedReadIsRepeated) {
  struct sigaction sa {};
  sa.sa_handler = &noteSignal;  // no SA_RESTART: the read comes back with EINTR
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
  Pipe p;
  // Taken here and not inside the lambda, where it would name the writer thread.
  pthread_t reader = ::pthread_self();
  std::thread writer([&] {
    // Three signals arrive while the pipe is still empty, so the read has to be restarted before
    // the byte comes.
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::pthread_kill(reader, SIGUSR1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::write(p.fd[1], "z", 1), 1);
  });
  char c = 0;
  EXPECT_EQ(System::UX::read(p.fd[0], &c, 1), 1);
  EXPECT_EQ(c, 'z');
  // The writer uses the pipe and sends the signal, so it must finish before the pipe closes and
  // the old handler returns.
  writer.join();
  ::sigaction(SIGUSR1, &old, nullptr);
}

TEST(UX, TransientAgainIsRetriedThenReported) {
  Pipe p;
  ASSERT_EQ(::fcntl(p.fd[0], F_SETFL, O_NONBLOCK), 0);
  char c;
  errno = 0;
  // The write end is still open, so an empty pipe gives EAGAIN and not end of file; the retries
  // must stop at some point and leave errno as it was set.
  EXPECT_EQ(System::UX::read(p.fd[0], &c, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST(UX, OtherFailuresReturnAtOnce) {
  errno = 0;
  EXPECT_EQ(System::UX::close(-1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(UX, ReadFullStopsAtEndOfFile) {
  Pipe p;
  char data[60];
  std::memset(data, 'a', sizeof data);
  ASSERT_EQ(::write(p.fd[1], data, sizeof data), 60);
  // Without this the read would block waiting for the other 40 bytes instead of seeing the end of
  // the input.
  p.closeEnd(1);
  char buf[100];
  EXPECT_EQ(System::UX::readFull(p.fd[0], buf, sizeof buf), 60);
  EXPECT_EQ(System::UX::readFull(p.fd[0], buf, sizeof buf), 0);
  EXPECT_EQ(System::UX::readFull(p.fd[0], buf, 0), 0);
}

TEST(UX, WriteFullReportsBytesMovedBeforeALaterFailure) {
  // A full non-blocking pipe: the first round moves what fits, the next fails with EAGAIN.
  Pipe p;
  ASSERT_EQ(::fcntl(p.fd[1], F_SETFL, O_NONBLOCK), 0);
  // One mebibyte exceeds the usual 64 KiB capacity of a Linux pipe, so the transfer cannot
  // complete.
  std::vector<char> data(1 << 20, 'w');
  ssize_t moved = System::UX::writeFull(p.fd[1], data.data(), data.size());
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, static_cast<ssize_t>(data.size()));
  // Nothing fits any more: now the failure itself is reported.
  errno = 0;
  EXPECT_EQ(System::UX::writeFull(p.fd[1], data.data(), 1), -1);
  EXPECT_EQ(errno, EAGAIN);
}

TEST(UX, PreadFullAndPwriteFullUseOffsets) {
  // A writable array is required because mkstemp replaces the X characters in place.
  char path[] = "/tmp/qesa-ux-XXXXXX";
  int fd = System::UX::mkstemp(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(System::UX::pwriteFull(fd, "hello", 5, 10), 5);
  char buf[8] = {};
  EXPECT_EQ(System::UX::preadFull(fd, buf, 5, 10), 5);
  EXPECT_STREQ(buf, "hello");
  // The file ends at 10 + 5 = 15, so only three bytes follow offset 12.
  EXPECT_EQ(System::UX::preadFull(fd, buf, 8, 12), 3);
  System::UX::close(fd);
  System::UX::unlink(path);
}

TEST(UX, SleepWaitsTheGivenMilliseconds) {
  systest::Stopwatch w;
  EXPECT_EQ(System::UX::sleep(60), 0);
  // Five milliseconds of tolerance for differences between the clocks.
  EXPECT_GE(w.elapsedMs(), 55);
}

// A signal every 200 microseconds keeps neither a sleep nor a poll from
// ending: an interrupted wait goes on with the time left. The sender gives up
// after 10 s and fails the case; the wait then ends by itself.
TEST(UX, WaitsEndUnderAPeriodicSignal) {
  struct sigaction sa {};
  sa.sa_handler = &noteSignal;  // no SA_RESTART
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
  Pipe quiet;
  struct Wait {
    const char* name;
    std::function<int()> call;
  };
  const Wait waits[] = {
      {"sleep", [] { return System::UX::sleep(300); }},
      {"poll",
       [&] {
         pollfd fd{quiet.fd[0], POLLIN, 0};
         // Nothing is ever written to this pipe and its write end stays open, so the poll can only
         // time out and return 0.
         return System::UX::poll(&fd, 1, 300);
       }},
  };
  for (const Wait& wait : waits) {
    std::atomic<bool> returned{false};
    const pthread_t waiter = ::pthread_self();
    std::thread sender([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!returned && std::chrono::steady_clock::now() < until) {
        ::pthread_kill(waiter, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (!returned) ADD_FAILURE() << wait.name << ": still waiting after 10 s";
    });
    // Not fatal, because leaving the loop body here would destroy a thread that is still joinable
    // and terminate the program.
    EXPECT_EQ(wait.call(), 0) << wait.name;
    returned = true;
    sender.join();
  }
  ::sigaction(SIGUSR1, &old, nullptr);
}

TEST(UX, PagesAreRoundedAndReleased) {
  std::size_t length = 1;
  // The length is passed by reference and comes back rounded up to a whole page.
  void* p = System::UX::allocSystemPagesUncached(length, false);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(length, System::getSystemPageSize());
  static_cast<char*>(p)[length - 1] = 1;
  // The release gets the unrounded length 1 and has to round it the same way.
  EXPECT_TRUE(System::UX::freeSystemPagesUncached(p, 1));
}

TEST(UX, ErrorTexts) {
  char buf[128];
  // With second argument 1 the text has the symbolic name and a fixed explanation; with 0 the
  // result is other text placed in the caller's buffer.
  EXPECT_STREQ(System::UX::translate_errno(ENOENT, 1, buf, sizeof buf), "ENOENT: identifier does not exist");
  EXPECT_STREQ(System::UX::translate_errno(ENOSPC, 1, buf, sizeof buf), "ENOSPC: system imposed limit exceeded");
  const char* plain = System::UX::translate_errno(ENOENT, 0, buf, sizeof buf);
  EXPECT_EQ(plain, buf);
  EXPECT_STRNE(plain, "ENOENT: identifier does not exist");
}

TEST(Environment, GlobalDirFallsBackWhenEmpty) {
  ::setenv("DIR_GLOBAL", "", 1);
  ::setenv("ZYR_DIR_GLOBAL", "/srv/global", 1);
  EXPECT_STREQ(System::Environment::getGlobalDir(), "/srv/global");
  ::setenv("DIR_GLOBAL", "/opt/g", 1);
  // With both variables set, DIR_GLOBAL wins.
  EXPECT_STREQ(System::Environment::getGlobalDir(), "/opt/g");
  ::unsetenv("DIR_GLOBAL");
  ::unsetenv("ZYR_DIR_GLOBAL");
  // With neither set the result is null, so callers must check it.
  EXPECT_EQ(System::Environment::getGlobalDir(), nullptr);
}

TEST(Environment, GetenvFallback) {
  ::unsetenv("QESA_TEST_NOT_SET");
  EXPECT_STREQ(System::Environment::getenv("QESA_TEST_NOT_SET", "fb"), "fb");
}

TEST(Environment, ExecutablePathAndBaseName) {
  const char* full = System::Environment::getExecutable(false);
  const char* base = System::Environment::getExecutable(true);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(base, nullptr);
  EXPECT_STREQ(base, program_invocation_short_name);
  std::string f(full);
  // The base name has to be the tail of the full path.
  EXPECT_EQ(f.substr(f.size() - std::strlen(base)), base);
  EXPECT_EQ(System::ProcessInformation::getProcessID(), static_cast<long>(::getpid()));
}

}  // namespace
