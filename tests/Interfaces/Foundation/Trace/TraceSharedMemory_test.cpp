/*
 * Checks the shared file that holds trace flags per process: how it is created or refused, how
 * slots are handed out, and how a changed counter is noticed. The fixture points the store path at
 * a scratch directory, so a test can prepare or inspect the file that attach uses. After attach,
 * setFlags or getPart provide a slot for a process id, and the read count in that slot is weighed
 * against the shared change counter.
 */
#include "Interfaces/Foundation/Trace/TraceSharedMemory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <cstring>

#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "mio/base/impl/exception.hpp"

using namespace trace_test;
using VELQOR::TraceSharedMemory;

namespace {

// The caller must make sure that offset + 4 lies within bytes; the test asserts the file size
// first.
std::int32_t wordAt(const std::string& bytes, std::size_t offset) {
  std::int32_t v = 0;
  std::memcpy(&v, bytes.data() + offset, 4);
  return v;
}

class TraceSharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("QDX_USE_STORE_PATH", dir.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("QDX_USE_STORE_PATH"); }
  std::string shmPath() const { return dir.file("VELQOR.shm"); }
  ScratchDir dir;
};

TEST_F(TraceSharedMemoryTest, NewFileIsZeroedSizedAndInitialised) {
  TraceSharedMemory shm;
  shm.attach("VELQOR", nullptr);
  EXPECT_EQ(modeOf(shmPath()), 0600u);
  const std::string bytes = readFile(shmPath());
  ASSERT_EQ(bytes.size(), 26656u);
  EXPECT_EQ(wordAt(bytes, 0), 0);
  EXPECT_EQ(wordAt(bytes, 4), 26656);
  EXPECT_EQ(wordAt(bytes, 8), 1);
  EXPECT_EQ(wordAt(bytes, 12), 1);
  EXPECT_EQ(wordAt(bytes, 16), 1);
  EXPECT_FALSE(shm.isMyReadCountLower());
  EXPECT_EQ(shm.getMyFlags(), nullptr);
  EXPECT_THROW(shm.attach("VELQOR", nullptr), mion::exception);
}

TEST_F(TraceSharedMemoryTest, WrongSizeIsReplacedAndForeignModesAreRefused) {
  { std::ofstream(shmPath()) << std::string(100, 'x'); }
  ::chmod(shmPath().c_str(), 0600);
  {
    // The file already has mode 0600, so its size of 100 bytes is the one thing wrong with it, and
    // it is replaced.
    TraceSharedMemory shm;
    shm.attach("VELQOR", nullptr);
    EXPECT_EQ(readFile(shmPath()).size(), 26656u);
  }
  ::chmod(shmPath().c_str(), 0644);
  TraceSharedMemory wide;
  EXPECT_THROW(wide.attach("VELQOR", nullptr), mion::exception);
  EXPECT_FALSE(wide.isAttached());
  EXPECT_EQ(modeOf(shmPath()), 0644u);  // never widened or narrowed behind the owner's back

  ::unlink(shmPath().c_str());
  const std::string target = dir.file("elsewhere");
  { std::ofstream(target) << "keep"; }
  // symlink fails on an existing name, hence the unlink above. The unchanged target shows that
  // attach did not write through the link.
  ASSERT_EQ(::symlink(target.c_str(), shmPath().c_str()), 0);
  TraceSharedMemory linked;
  EXPECT_THROW(linked.attach("VELQOR", nullptr), mion::exception);
  EXPECT_EQ(readFile(target), "keep");
}

TEST_F(TraceSharedMemoryTest, SlotsFlagsAndDeadProcesses) {
  TraceSharedMemory shm;
  shm.attach("VELQOR", nullptr);
  EXPECT_TRUE(shm.setFlags(::getpid(), std::string(255, 'a').c_str()));
  // 255 characters and a terminator fill the slot text, so one more character is refused, not cut.
  EXPECT_FALSE(shm.setFlags(::getpid(), std::string(256, 'a').c_str()));
  EXPECT_FALSE(shm.setFlags(0, "a"));
  ASSERT_NE(shm.getMyFlags(), nullptr);
  mion::string text(mion::allocator::global_allocator());
  ASSERT_TRUE(shm.getFlags(::getpid(), text));
  EXPECT_EQ(text.size(), 255u);

  // A slot text without its terminator is read within the slot.
  std::memset(shm.getPart()->flags, 'z', TraceSharedMemory::FlagsSize);
  ASSERT_TRUE(shm.getFlags(::getpid(), text));
  EXPECT_EQ(text.size(), 255u);

  // _exit skips the exit handlers and stdio buffers inherited from the test. The child must also
  // be reaped, since its pid exists as a zombie until then.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  TraceSharedMemory::Part* dead = shm.getPart(child, true);
  ASSERT_NE(dead, nullptr);
  std::strcpy(dead->flags, "d");
  TraceSharedMemory::Part* reused = shm.getPart(123456789, true);
  EXPECT_EQ(reused, dead);  // the slot of an ended process is reused
  // Puts the ended process back as owner, so that clearDeadParts has a dead slot to free; pid 0
  // and empty flags mark it as free.
  reused->pid = child;
  shm.clearDeadParts();
  EXPECT_EQ(dead->pid, 0);
  EXPECT_EQ(dead->flags[0], '\0');
}

TEST_F(TraceSharedMemoryTest, ReadCountFollowsTheChangeCounter) {
  TraceSharedMemory shm;
  shm.attach("VELQOR", nullptr);
  TraceSharedMemory tool;
  tool.attach("VELQOR", nullptr);
  // Both objects map the same file in the same process, so the slot made through tool is also the
  // one shm reads.
  ASSERT_TRUE(tool.setFlags(::getpid(), "a"));
  tool.setChangeCounter(1);
  EXPECT_TRUE(shm.isMyReadCountLower());
  shm.updateMyReadCount();
  EXPECT_FALSE(shm.isMyReadCountLower());
  EXPECT_EQ(shm.getPart()->readCount, 1);
}

}  // namespace
