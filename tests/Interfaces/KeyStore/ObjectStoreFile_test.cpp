// The object store's file: creation mode, links never followed, sticky
// failures, the lock, and the atomic replacement that other openers follow.
#include "Interfaces/KeyStore/ObjectStoreFile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/TempDirectory.hpp"

namespace {

using VELQOR::ObjectStoreFile;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ObjectStoreFile, OpenModesFailuresAndLock) {
  test_support::TempDirectory dir("qesa-osfile");
  const std::string path = dir.file("f.dat");
  ObjectStoreFile file;
  EXPECT_FALSE(file.Open(path.c_str(), 0));
  EXPECT_EQ(file.GetSystemErrorMessage(), "No such file or directory");
  ASSERT_TRUE(file.Open(path.c_str(), ObjectStoreFile::ModeCreate));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(file.IsOwnedByCurrentUser());
  ASSERT_TRUE(file.Write("abc", 3));
  EXPECT_EQ(file.GetFileSize(), 3u);
  // Reading past the end fails, and so does everything after it until ClearError.
  char buffer[8];
  ASSERT_TRUE(file.Position(0));
  EXPECT_FALSE(file.Read(buffer, 8));
  EXPECT_FALSE(file.IsOkay());
  EXPECT_FALSE(file.Position(0));
  file.ClearError();
  EXPECT_TRUE(file.Position(0));
  EXPECT_TRUE(file.Read(buffer, 3));
  file.Lock();
  file.Lock();
  EXPECT_TRUE(file.IsLocked());
  file.Unlock();
  EXPECT_FALSE(file.IsLocked());
  file.Unlock();
  EXPECT_FALSE(file.IsLocked());
}

TEST(ObjectStoreFile, ALinkInTheStoresPlaceIsNeverFollowed) {
  test_support::TempDirectory dir("qesa-osfile");
  const std::string target = dir.file("target");
  std::ofstream(target) << "someone else's file";
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  const std::string link = dir.file("store.dat");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  for (const unsigned mode : {0u, ObjectStoreFile::ModeCreate, ObjectStoreFile::ModeReadOnly}) {
    SCOPED_TRACE(mode);
    ObjectStoreFile file;
    EXPECT_FALSE(file.Open(link.c_str(), mode));
    EXPECT_FALSE(file.GetSystemErrorMessage().empty());
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(contents(target), "someone else's file");
  }
}

TEST(ObjectStoreFile, ReplacementIsAtomicAndFollowedByOtherOpeners) {
  test_support::TempDirectory dir("qesa-osfile");
  const std::string path = dir.file("f.dat");
  ObjectStoreFile writer, reader;
  ASSERT_TRUE(writer.Open(path.c_str(), ObjectStoreFile::ModeCreate));
  ASSERT_TRUE(writer.Write("old", 3));
  ASSERT_TRUE(reader.Open(path.c_str(), 0));
  writer.Lock();
  const unsigned char next[] = "new content";
  ASSERT_TRUE(writer.Replace(next, sizeof next - 1));
  EXPECT_TRUE(writer.IsLocked());  // the lock moved to the new file
  writer.Unlock();
  EXPECT_EQ(contents(path), "new content");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The other opener still holds the old file; taking the lock moves it to the new one.
  reader.Lock();
  EXPECT_EQ(reader.GetFileSize(), sizeof next - 1);
  reader.Unlock();
  // No temporary file is left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

}  // namespace
