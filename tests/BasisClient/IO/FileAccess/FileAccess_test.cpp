/*
 * Exercises the file and directory functions on real files in a temporary directory: opening and
 * locking, copying, syncing, queries, permissions, creation and removal. Two ways of reporting
 * errors occur: calls that yield a descriptor or size return -1 and leave the cause in errno,
 * while calls that carry out an action return 0 or the error code itself. Expected permissions are
 * reduced by UMASK where a file or directory is newly created. The last test covers the text form
 * of rights and flags.
 */
#include "BasisClient/IO/FileAccess/FileAccess.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "BasisClient/system_test_support.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace FileAccess;

// A fresh directory below /tmp, removed with everything in it.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qesa_fa_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
  std::string path(const std::string& name) const { return m_dir + "/" + name; }
  static void write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  // A file that cannot be opened reads as an empty string, so a test that expects content fails by
  // comparison.
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string m_dir;
};

using FileAccessTest = TempDir;

// The child opens the file for writing and so holds its lock while the parent probes it. Two pipes
// set the order: the child reports on the first once it has the file, then waits on the second
// until the parent is done.
TEST_F(FileAccessTest, WriterLockKeepsASecondProcessOut) {
  const std::string file = path("locked");
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through the pipe and its exit status instead of test assertions. It leaves
  // with _exit, so it does not run the parent's exit handlers or write out copied buffers a second
  // time.
  if (child == 0) {
    bool failed = false;
    int fd = fileOpen(file.c_str(), WRITE_ONLY, 0600, NO_FLAGS, failed);
    char c = fd >= 0 ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(fd >= 0 ? 0 : 1);
  }
  char c = 0;
  // Blocks until the child has tried to open the file, so the parent cannot probe too early.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  bool lockFailed = false;
  // Cleared so that the value checked below comes from this call.
  errno = 0;
  EXPECT_EQ(fileOpen(file.c_str(), READ_WRITE, 0600, NO_FLAGS, lockFailed), -1);
  EXPECT_TRUE(lockFailed);
  // POSIX allows either code for a lock that another process holds.
  EXPECT_TRUE(errno == EAGAIN || errno == EACCES) << errno;

  // With MULTI_WRITERS the open does not fail on the child's lock, and neither does opening for
  // reading below. The lock matters to those who ask for one.
  int shared = fileOpen(file.c_str(), WRITE_ONLY, 0600, MULTI_WRITERS, lockFailed);
  EXPECT_GE(shared, 0);
  EXPECT_FALSE(lockFailed);
  int reader = fileOpen(file.c_str(), READ_ONLY, 0, MUST_EXIST, lockFailed);
  EXPECT_GE(reader, 0);
  EXPECT_NE(fileLock(reader, true, false), 0);  // the child's write lock also blocks a shared lock
  fileClose(shared);
  fileClose(reader);

  // One byte lets the child leave. Waiting for its end before opening again makes sure the lock is
  // gone.
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  int fd = fileOpen(file.c_str(), READ_WRITE, 0600, NO_FLAGS, lockFailed);
  EXPECT_GE(fd, 0) << "lock is released when its process ends";
  EXPECT_FALSE(lockFailed);
  EXPECT_EQ(fileUnlock(fd), 0);
  EXPECT_EQ(fileClose(fd), 0);
  for (int p : {ready[0], ready[1], done[0], done[1]}) ::close(p);
}

TEST_F(FileAccessTest, OpenFlagsMapToTheSystem) {
  const std::string file = path("f");
  bool lockFailed = false;
  EXPECT_EQ(fileOpen(file.c_str(), READ_ONLY, 0600, MUST_EXIST, lockFailed), -1);
  EXPECT_EQ(errno, ENOENT);
  int fd = fileOpen(file.c_str(), WRITE_ONLY, 0640, CREATE_EXCLUSIVE, lockFailed);
  ASSERT_GE(fd, 0);
  // The descriptor must not be passed on to programs started with exec.
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(fileWrite(fd, "hello", 5), 5);
  fileClose(fd);
  EXPECT_EQ(getPermissions(file.c_str()), accessRights(0640 & ~UMASK));
  // The file exists by now, so exclusive creation fails. The lock flag stays false, which lets
  // callers tell a failed open from a lock conflict.
  EXPECT_EQ(fileOpen(file.c_str(), WRITE_ONLY, 0600, CREATE_EXCLUSIVE, lockFailed), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(lockFailed);

  // Opening for writing without TRUNCATE keeps the old content, and APPEND puts the new byte after
  // "hello".
  fd = fileOpen(file.c_str(), WRITE_ONLY, 0600, APPEND, lockFailed);
  EXPECT_EQ(fileWrite(fd, "!", 1), 1);
  fileClose(fd);
  EXPECT_EQ(read(file), "hello!");
  fd = fileOpen(file.c_str(), WRITE_ONLY, 0600, TRUNCATE, lockFailed);
  fileClose(fd);
  EXPECT_EQ(fileSize(file.c_str()), 0);

  // A link planted where a file is to be created is refused.
  ASSERT_EQ(::symlink(file.c_str(), path("link").c_str()), 0);
  // Refused although the target of the link exists and could be written.
  EXPECT_EQ(fileOpen(path("link").c_str(), WRITE_ONLY, 0600, NO_FOLLOW, lockFailed), -1);
  EXPECT_EQ(errno, ELOOP);
}

// The first flag refuses an existing target and the second appends to it. With neither, the target
// is replaced: its 25 old characters must vanish entirely, not just the first 5.
TEST_F(FileAccessTest, CopyReplacesAppendsAndRefuses) {
  write(path("src"), "short");
  write(path("dst"), "a much longer old content");
  EXPECT_EQ(fileCopy(path("src").c_str(), path("dst").c_str(), false, false, true), 0);
  EXPECT_EQ(read(path("dst")), "short");
  EXPECT_EQ(fileCopy(path("src").c_str(), path("dst").c_str(), false, true, false), 0);
  EXPECT_EQ(read(path("dst")), "shortshort");
  EXPECT_EQ(fileCopy(path("src").c_str(), path("dst").c_str(), true, false, false), EEXIST);
  EXPECT_EQ(fileCopy(path("none").c_str(), path("dst2").c_str(), false, false, false), ENOENT);

  // The length of 12305 is no multiple of 4096, so a copy in blocks ends with a partial one.
  // Stepping by 7 goes through all 256 byte values, zero included, which a copy that treats the
  // data as text would not survive.
  std::string big(3 * 4096 + 17, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  write(path("big"), big);
  EXPECT_EQ(fileCopy(path("big").c_str(), path("private").c_str(), true, false, false, PRIVATE_FILE_RIGHTS), 0);
  EXPECT_EQ(read(path("private")), big);
  // Masks out the owner's bits: the group and others must have no rights at all.
  EXPECT_EQ(getPermissions(path("private").c_str()) & 077, 0);
}

TEST_F(FileAccessTest, ForceSyncRetriesThreeTimesThenGivesUp) {
  // Static because the lambda below captures nothing and still has to reach both variables.
  static int calls;
  static int failWith;
  // Stands in for the system's sync call: it counts, sets the chosen errno and fails.
  auto failing = [](int) {
    ++calls;
    errno = failWith;
    return -1;
  };
  struct Case {
    int error;
    int expectedCalls;
  } cases[] = {{EIO, 4}, {ENOSPC, 4}, {EAGAIN, 4}, {EINTR, 4}, {EBADF, 1}};
  for (const Case& c : cases) {
    calls = 0;
    failWith = c.error;
    EXPECT_EQ(impl::forceFileSync(3, failing, 1), c.error);
    EXPECT_EQ(calls, c.expectedCalls) << c.error;
  }
  bool lockFailed;
  int fd = fileOpen(path("s").c_str(), WRITE_ONLY, 0600, NO_FLAGS, lockFailed);
  EXPECT_EQ(forceFileSync(fd), 0);
  EXPECT_EQ(fileSync(fd), 0);
  EXPECT_EQ(fileDataSync(fd), 0);
  // Growing the empty file to 1000 bytes changes its size without a write.
  EXPECT_EQ(fileResize(fd, 1000), 0);
  EXPECT_EQ(fileSize(fd), 1000);
  fileClose(fd);
  EXPECT_EQ(forceFileSync(-1), EBADF);
}

TEST_F(FileAccessTest, QueriesOnFilesAndDirectories) {
  write(path("f"), "12345");
  EXPECT_TRUE(fileExists(path("f").c_str()));
  // A directory does not count as a file, and below a file does not count as a directory.
  EXPECT_FALSE(fileExists(m_dir.c_str()));
  EXPECT_TRUE(directoryExists(m_dir.c_str()));
  EXPECT_FALSE(directoryExists(path("f").c_str()));
  EXPECT_EQ(fileSize(path("f").c_str()), 5);
  EXPECT_EQ(fileSize(path("none").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_GE(freeSpace(m_dir.c_str()), 0);
  // The path has to exist, since the free space is that of the file system it lies on.
  EXPECT_EQ(freeSpace(path("none").c_str()), -1);
  EXPECT_NE(getDeviceID(m_dir.c_str()), -1);
  EXPECT_EQ(getPermissions(path("none").c_str()), INVALID_RIGHTS);

  struct stat st;
  ASSERT_EQ(::stat(path("f").c_str(), &st), 0);
  // The system gives whole seconds, while the function reports milliseconds.
  EXPECT_EQ(fileModificationTimeUTC(path("f").c_str()), static_cast<std::uint64_t>(st.st_mtime) * 1000);
  struct tm local;
  localtime_r(&st.st_mtime, &local);
  const std::uint64_t local_ms = fileModificationTime(path("f").c_str());
  // This variant gives local time. One day has 86400000 ms, so the remainder is the time of day:
  // 01:02:03 would be 3723000. The date itself is not compared.
  EXPECT_EQ(local_ms % 86400000,
            static_cast<std::uint64_t>((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000);
  EXPECT_EQ(fileModificationTime(path("none").c_str()), 0u);

  EXPECT_EQ(fileRename(path("f").c_str(), path("g").c_str()), 0);
  // The rename above took the old name away, so this also shows that the file was moved and not
  // copied.
  EXPECT_EQ(fileDelete(path("f").c_str()), ENOENT);
  EXPECT_EQ(fileDelete(path("g").c_str()), 0);
}

// The changed flag tells whether the write permission had to be altered. Going from 0644 to 0444
// sets it, repeating the call clears it, and going back to 0644 sets it again.
TEST_F(FileAccessTest, PermissionChanges) {
  write(path("f"), "x");
  EXPECT_EQ(setPermissions(path("f").c_str(), accessRights(0644)), 0);
  bool changed = false;
  EXPECT_EQ(makeReadOnly(path("f").c_str(), changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(getPermissions(path("f").c_str()), accessRights(0444));
  EXPECT_EQ(makeReadOnly(path("f").c_str(), changed), 0);
  EXPECT_FALSE(changed);
  EXPECT_EQ(makeWritable(path("f").c_str(), changed), 0);
  EXPECT_TRUE(changed);
  EXPECT_EQ(getPermissions(path("f").c_str()), accessRights(0644));

  ASSERT_EQ(directoryCreate(path("d").c_str(), 0500), 0);
  ASSERT_EQ(setPermissions(path("d").c_str(), accessRights(0600)), 0);
  // For a directory, the owner also gets execute, without which its entries cannot be reached:
  // 0600 becomes 0700.
  EXPECT_EQ(makeWritable(path("d").c_str(), changed), 0);
  EXPECT_FALSE(changed);  // write was there, only execute was missing
  EXPECT_EQ(getPermissions(path("d").c_str()), accessRights(0700));
  EXPECT_EQ(makeWritable(path("none").c_str(), changed), ENOENT);
  EXPECT_EQ(getAllowedOpenFileAccessRights(), accessRights(0777 & ~UMASK));
}

TEST_F(FileAccessTest, DirectoriesAreCreatedWithTheRequestedRights) {
  EXPECT_EQ(directoryCreate(path("shared").c_str()), 0);
  // Without explicit rights, a directory is created with 0771 less UMASK.
  EXPECT_EQ(getPermissions(path("shared").c_str()), accessRights(0771 & ~UMASK));
  EXPECT_EQ(directoryCreate(path("shared").c_str()), EEXIST);
  // Creates the missing parents too, and the check on a/b shows that they get the requested rights
  // as well.
  EXPECT_EQ(pathCreate(path("a/b/c").c_str(), PRIVATE_DIRECTORY_RIGHTS), 0);
  EXPECT_TRUE(directoryExists(path("a/b/c").c_str()));
  EXPECT_EQ(getPermissions(path("a/b").c_str()), accessRights(0700));
  // A path that is already complete is reported as existing, with or without a trailing slash, and
  // so is the root.
  EXPECT_EQ(pathCreate(path("a/b/c/").c_str()), EEXIST);
  EXPECT_EQ(pathCreate(m_dir.c_str()), EEXIST);
  EXPECT_EQ(pathCreate("/"), EEXIST);

  write(path("file"), "x");
  EXPECT_EQ(pathCreate(path("file/sub").c_str()), EEXIST);  // mkdir over a file fails
  // A single name of 600 characters, well above the 255 that common Linux file systems accept.
  const std::string tooLong = m_dir + "/" + std::string(600, 'n');
  EXPECT_EQ(pathCreate(tooLong.c_str()), ENAMETOOLONG);
  // The plain remove does not descend, so a directory that still holds another is refused.
  EXPECT_EQ(directoryRemove(path("a").c_str()), ENOTEMPTY);
}

// The tree contains a link to a directory and one to a file, both leading outside. Removal must
// delete the links themselves and not follow them; otherwise the file under outside/keep would be
// lost.
TEST_F(FileAccessTest, RecursiveRemovalStaysInsideTheTree) {
  ASSERT_EQ(pathCreate(path("tree/sub/deeper").c_str()), 0);
  write(path("tree/sub/deeper/file"), "x");
  write(path("tree/top"), "x");
  ASSERT_EQ(pathCreate(path("outside/keep").c_str()), 0);
  write(path("outside/keep/precious"), "x");
  ASSERT_EQ(::symlink(path("outside").c_str(), path("tree/sub/link").c_str()), 0);
  ASSERT_EQ(::symlink(path("outside/keep/precious").c_str(), path("tree/filelink").c_str()), 0);

  EXPECT_EQ(directoryRemoveRecursively(path("tree").c_str()), 0);
  EXPECT_FALSE(directoryExists(path("tree").c_str()));
  EXPECT_TRUE(fileExists(path("outside/keep/precious").c_str()));

  ASSERT_EQ(::symlink(path("outside").c_str(), path("dirlink").c_str()), 0);
  // A link given as the starting point is refused too, with the same code as a missing path or a
  // plain file.
  EXPECT_EQ(directoryRemoveRecursively(path("dirlink").c_str()), ENOENT);
  EXPECT_TRUE(fileExists(path("outside/keep/precious").c_str()));
  EXPECT_EQ(directoryRemoveRecursively(path("none").c_str()), ENOENT);
  EXPECT_EQ(directoryRemoveRecursively(path("outside/keep/precious").c_str()), ENOENT);
}

TEST(FileAccessText, RightsAndFlagsPrintAndAttach) {
  // Supplied by the caller and reused for each call, so a returned text has to be checked before
  // the next one. The longest text here takes 47 characters and its terminator.
  char buf[64];
  // Three bits for each of owner, group and others: 7 gives rwx, 5 gives r-x and 4 gives r--.
  EXPECT_STREQ(impl::accessRightsText(accessRights(0754), buf), "rwxr-xr--");
  EXPECT_STREQ(impl::accessRightsText(accessRights(0), buf), "---------");
  EXPECT_STREQ(impl::accessRightsText(INVALID_RIGHTS, buf), "<INVALID>");
  EXPECT_STREQ(impl::flagsText(NO_FLAGS, buf), "<none>");
  // This flag has no name in the text form, so on its own it prints like no flags.
  EXPECT_STREQ(impl::flagsText(CREATE_EXCLUSIVE, buf), "<none>");
  // 63 sets the six lowest bits, yet five names appear. Their order is fixed and does not follow
  // the order in which flags were combined, as the next line shows.
  EXPECT_STREQ(impl::flagsText(static_cast<Flags>(63), buf), "DIRECT|MUST_EXIST|TRUNCATE|APPEND|MULTI_WRITERS");
  EXPECT_STREQ(impl::flagsText(APPEND | TRUNCATE, buf), "TRUNCATE|APPEND");

  mion::ostringstream os(mion::impl::getMallocAllocator());
  os << accessRights(0640) << " " << (MUST_EXIST | MULTI_WRITERS);
  auto s = os.str();
  EXPECT_EQ(std::string(s.data(), s.size()), "rw-r----- MUST_EXIST|MULTI_WRITERS");

  // The attached values replace the placeholders in the message, using the same text form as the
  // stream output above.
  mion::runtime_error e(__FILE__, __LINE__, "$accessrights$ $flags$");
  e << accessRights(0600) << APPEND;
  EXPECT_EQ(systest::expanded(e), "rw------- APPEND");
}

}  // namespace
