/*
 * Exercises thread creation, joining, per-thread keys, guarded counters and the wrappers for error
 * texts and terminal names. The layer remembers the threads made by ThrCreate until they are
 * joined, and ThrWaitAll answers from that process-wide knowledge. Each test therefore joins what
 * it creates, as a leftover thread would change the answers in a later one. The last test goes one
 * level lower, creating with ThrPCreate and joining with the system call.
 */
#include "krn/thr/thrxx.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "krn/thr/thruxi.hpp"

namespace {

class KernelThreads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, ThrProcInit()); }

  static void* Returns(void* argument) { return argument; }
  // Keeps its thread alive until the test sets the flag, so that calls on a running thread can be
  // checked without a race.
  static void* Blocks(void* argument) {
    auto* release = static_cast<std::atomic<bool>*>(argument);
    while (!release->load()) ::usleep(1000);
    return reinterpret_cast<void*>(7);
  }
};

TEST_F(KernelThreads, NothingIsCreatedBeforeTheLayerIsThreaded) {
  int const saved = thr_threaded;
  // Clears the flag the layer checks before creating or waiting. It is put back at the end because
  // later tests share it.
  thr_threaded = 0;
  // Starts at 5 to show that a failed create overwrites the id with THR_INVALID_ID.
  THR_ID id = 5;
  EXPECT_EQ(THR_ERR_NOT_INITIALIZED, ThrCreate(Returns, nullptr, &id));
  EXPECT_EQ(THR_INVALID_ID, id);
  EXPECT_EQ(THR_ERR_NOT_INITIALIZED, ThrWait(id, nullptr));
  thr_threaded = saved;
}

TEST_F(KernelThreads, CreateWaitAndForget) {
  THR_ID id = THR_INVALID_ID;
  ASSERT_EQ(0, ThrCreate(Returns, reinterpret_cast<void*>(42), &id));
  void* result = nullptr;
  EXPECT_EQ(0, ThrWait(id, &result));
  EXPECT_EQ(reinterpret_cast<void*>(42), result);
  // Forgotten once joined: never handed to the system again.
  EXPECT_EQ(THR_ERR_INVALID_ID, ThrWait(id, &result));
  EXPECT_EQ(THR_ERR_INVALID_ID, ThrExitCode(id, &result));
  EXPECT_EQ(THR_ERR_INVALID_ID, ThrDetach(id));
  EXPECT_EQ(THR_ERR_DEADLOCK, ThrWait(ThrGetCurrentId(), &result));
  EXPECT_EQ(THR_ERR_ALIVE, ThrExitCode(ThrGetCurrentId(), &result));

  std::atomic<bool> release{false};
  // The last value is the stack size. A request of 100 bytes must still give a thread that runs.
  THR_ATTRIBUTES const small = {THR_SCOPE_SYSTEM, THR_JOINABLE, 100};
  ASSERT_EQ(0, ThrCreate2(&small, Blocks, &release, &id));
  EXPECT_EQ(THR_ERR_ALIVE, ThrExitCode(id, &result));
  // Signal 0 delivers nothing and only checks the thread, and 9999 is no signal number. Both are
  // tried before the release, while the thread is surely alive.
  EXPECT_EQ(0, ThrKill(id, 0));
  EXPECT_EQ(THR_ERR_INVALID_PARAMETER, ThrKill(id, 9999));
  release = true;
  EXPECT_EQ(0, ThrWait(id, &result));
  EXPECT_EQ(reinterpret_cast<void*>(7), result);

  // Room for the 20 digits of the largest 64-bit unsigned number and the terminator.
  char text[21];
  EXPECT_EQ(std::to_string(ThrGetCurrentId()), ThrId2Str(text, ThrGetCurrentId()));
}

TEST_F(KernelThreads, WaitForAllAndForAny) {
  void* result = nullptr;
  THR_ID any = 0;
  EXPECT_EQ(THR_ERR_DEADLOCK, ThrWaitAll(&any, &result));  // only the caller is joinable
  EXPECT_EQ(THR_INVALID_ID, any);

  THR_ID ids[3];
  // The threads return 1, 2 and 3, so a null result can come from none of them.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, ThrCreate(Returns, reinterpret_cast<void*>(i + 1), &ids[i]));
  EXPECT_EQ(0, ThrWaitAll(&any, &result));
  // The order in which threads end is not fixed, so each of the three ids is acceptable.
  EXPECT_TRUE(any == ids[0] || any == ids[1] || any == ids[2]);
  EXPECT_NE(nullptr, result);
  EXPECT_EQ(0, ThrWait(THR_INVALID_ID, &result));
  EXPECT_NE(nullptr, result);
  // None of the three threads is left after the two waits, so the answer is the same as before
  // they were created.
  EXPECT_EQ(THR_ERR_DEADLOCK, ThrWaitAll(&any, &result));
}

TEST_F(KernelThreads, KeysPerThread) {
  THR_KEY key = -1;
  EXPECT_EQ(nullptr, ThrKeyVarGet(&key));  // made on first use
  ASSERT_NE(-1, key);
  EXPECT_EQ(THR_ERR_EXISTS, ThrKeyGet(&key, nullptr));
  int mine = 1;
  ASSERT_EQ(0, ThrKeyVarSet(&key, &mine));
  EXPECT_EQ(&mine, ThrKeyVarGet(&key));
  THR_ID id;
  // The lambda captures nothing, so it can serve as a plain thread function, and the key travels
  // as its argument. The new thread has set no value of its own and must read null.
  ASSERT_EQ(0, ThrCreate([](void* k) { return ThrKeyVarGet(static_cast<THR_KEY*>(k)); }, &key, &id));
  // Starts non-null so that the null below must come from the join.
  void* seen = &mine;
  ASSERT_EQ(0, ThrWait(id, &seen));
  EXPECT_EQ(nullptr, seen);
  EXPECT_EQ(0, ThrKeyDel(&key));
  // The delete resets the variable to -1, the not yet made state, which is why a second delete is
  // refused.
  EXPECT_EQ(-1, key);
  EXPECT_EQ(THR_ERR_INVALID_PARAMETER, ThrKeyDel(&key));
}

TEST_F(KernelThreads, GuardedCountersUnderContention) {
  // Static so that the lambda can reach it without a capture. ThrVarSet clears it because its
  // value outlives one run of the test.
  static std::int64_t counter = 0;
  ThrVarSet(&counter, 0);
  THR_ID ids[4];
  for (auto& id : ids)
    ASSERT_EQ(0, ThrCreate(
                     [](void*) -> void* {
                       for (int i = 0; i < 2000; ++i) ThrVarIncrement(&counter);
                       ThrVarDecrement(&counter);
                       return nullptr;
                     },
                     nullptr, &id));
  for (auto id : ids) ASSERT_EQ(0, ThrWait(id, nullptr));
  // Each thread adds 2000 and takes 1 away: 4 x 1999 = 7996.
  EXPECT_EQ(4 * 1999, counter);
}

TEST(KernelThreadWrappers, ErrorTexts) {
  // The ENOENT text has 25 characters and needs 26 bytes with its terminator. At size 25 it is
  // replaced by the number and a notice, itself cut to 24 characters; at size 10 nine characters
  // remain.
  struct Case {
    int number;
    std::size_t size;
    const char* text;
  } const cases[] = {
      {ENOENT, 64, "No such file or directory"},
      {ENOENT, 26, "No such file or directory"},
      {ENOENT, 25, "(2) - error text too lon"},
      {ENOENT, 10, "(2) - err"},
      {ENOENT, 1, ""},
      {99999, 64, "(99999) - illegal errno"},
  };
  for (auto const& c : cases) {
    char buffer[64];
    // Filled with Z so that a missing terminator would show in the comparison.
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_STREQ(c.text, ThrStrError(c.number, buffer, c.size)) << c.number << " " << c.size;
  }
  char untouched = 'Z';
  // Size 0 leaves no room even for a terminator, so nothing is written and null comes back.
  EXPECT_EQ(nullptr, ThrStrError(ENOENT, &untouched, 0));
  EXPECT_EQ('Z', untouched);
}

TEST(KernelThreadWrappers, TerminalName) {
  int const master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The other end can be opened only after grantpt and unlockpt. O_NOCTTY keeps the test from
  // gaining a controlling terminal.
  ASSERT_EQ(0, ::grantpt(master));
  ASSERT_EQ(0, ::unlockpt(master));
  std::string const name = ::ptsname(master);
  int const slave = ::open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  char const* got = ThrTtyname(slave);
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(name, got);
  // Freed and forgotten by hand: the next call makes new buffers (a freed one would be reported).
  ThrIDestructor(nullptr);
  got = ThrTtyname(slave);
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(name, got);
  int pipe[2];
  ASSERT_EQ(0, ::pipe(pipe));
  EXPECT_EQ(nullptr, ThrTtyname(pipe[0]));
  for (int fd : {slave, master, pipe[0], pipe[1]}) ::close(fd);
}

// Thread function that returns the size of its own stack. It returns 0 if the attributes cannot be
// read, which fails every case below.
void* OwnStackSize(void*) {
  pthread_attr_t attributes;
  std::size_t size = 0;
  if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
  }
  return reinterpret_cast<void*>(size);
}

TEST(KernelThreadBinding, ThreadsGetTheLayersStackSize) {
  struct Case {
    std::uint64_t asked;
    std::size_t least;
  } const cases[] = {{0, 524288}, {100, 8192}, {1 << 20, 1 << 20}};
  for (Case const& c : cases) {
    THR_ATTRIBUTES const attributes = {0, THR_JOINABLE, c.asked};
    THR_ID id = THR_INVALID_ID;
    ASSERT_EQ(0, ThrPCreate(&attributes, OwnStackSize, nullptr, &id));
    void* size = nullptr;
    // The id from ThrPCreate is the system's own thread handle, so pthread_join can take it
    // directly.
    ASSERT_EQ(0, ::pthread_join(static_cast<pthread_t>(id), &size));
    EXPECT_GE(reinterpret_cast<std::size_t>(size), c.least) << c.asked;
  }
}

}  // namespace
