// The object store file: layout sizes, passwords, index pages, reuse of
// blocks, other processes' changes, recovery records, a creation cut short,
// the file's mode, and a file cut or damaged anywhere never opening as a store
// with other content.
#include "Interfaces/KeyStore/ObjectStore.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Interfaces/KeyStore/ObjectStoreFile.hpp"
#include "common/TempDirectory.hpp"

namespace {

using namespace VELQOR;
namespace StoreCode = VELQOR::ObjectStoreCode;

constexpr const char* kStorePassword = "Secret123";

class ObjectStoreTest : public ::testing::Test {
 protected:
  // Reads the file through a stream of its own, even while a store has it open, so it shows what
  // has really been written and not what the store holds in memory.
  std::vector<unsigned char> fileBytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }
  // Writes the first length bytes, which lets a test cut a file short; length must not exceed
  // bytes.size(). An existing file is truncated in place and so keeps its mode.
  void writeFile(const std::string& path, const std::vector<unsigned char>& bytes, std::size_t length) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(length));
  }
  // Byte i is seed + 3 * i, modulo 256: data(5, 1) is 1, 4, 7, 10, 13. Different seeds give
  // different contents, so an object read from the wrong block shows up in the comparison.
  static std::vector<unsigned char> data(std::size_t n, unsigned char seed) {
    std::vector<unsigned char> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(seed + i * 3);
    return v;
  }
  static int add(ObjectStore& s, const std::string& name, const std::vector<unsigned char>& v) {
    return s.AddObject(name.c_str(), v.data(), unsigned(v.size()), 1, 0);
  }
  // Walks the index from slot -1, that is from before the first, until FindNextObject returns a
  // negative number. The names come in slot order, which is not always the order they were added
  // in, since free slots are used again.
  static std::vector<std::string> names(ObjectStore& s) {
    std::vector<std::string> out;
    for (int i = s.FindNextObject(-1, 0, 0); i >= 0; i = s.FindNextObject(i, 0, 0)) {
      std::string n;
      EXPECT_EQ(s.getObjectName(i, n), StoreCode::OK);
      out.push_back(n);
    }
    return out;
  }

  test_support::TempDirectory temp_{"qesa-objstore"};
  std::string dir_ = temp_.path();
  std::string path_ = temp_.file("store.dat");
};

TEST_F(ObjectStoreTest, NewStoresHaveTheirLayoutSizesAndOwnerOnlyMode) {
  // The cast gives both list elements the same type; a bare nullptr would keep the list from being
  // deduced.
  for (const char* password : {kStorePassword, static_cast<const char*>(nullptr)}) {
    ::unlink(path_.c_str());
    ObjectStoreImpl s;
    ASSERT_EQ(s.Open(path_.c_str(), password, true), StoreCode::OK);
    // The unprotected size is 192 bytes ahead of the first index page plus the page's 4096, which
    // makes 4288. A protected store is 32 bytes longer.
    const std::size_t expected = password != nullptr ? 4320 : 4288;
    EXPECT_EQ(fileBytes(path_).size(), expected);
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The first object block starts where the first index page ends.
    const auto v = data(10, 1);
    ASSERT_EQ(add(s, "first", v), StoreCode::OK);
    // A 10-byte object makes an unprotected file grow by exactly 10 bytes and a protected one by
    // 48, so the first add puts nothing else at the end of the file.
    EXPECT_EQ(fileBytes(path_).size(), expected + (password != nullptr ? 48 : 10));
    const auto bytes = fileBytes(path_);
    // Building the string from a pointer stops at the first NUL, so this also checks that a NUL
    // follows the 14 characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "QDXObjectStore");
    if (password != nullptr) {
      // Nothing of the object is in the file in clear.
      EXPECT_EQ(std::search(bytes.begin(), bytes.end(), v.begin(), v.end()), bytes.end());
      EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("first"), std::end("first") - 1), bytes.end());
    }
  }
}

TEST_F(ObjectStoreTest, PasswordsAreCheckedAtOpen) {
  {
    ObjectStoreImpl weak;
    EXPECT_EQ(weak.Open(path_.c_str(), "weak", true), StoreCode::WeakPassword);
  }
  {
    // The inner scope destroys this store, so the file is free again for the opens below.
    ObjectStoreImpl s;
    ASSERT_EQ(s.Open(path_.c_str(), kStorePassword, true), StoreCode::OK);
    ASSERT_EQ(add(s, "key", data(40, 9)), StoreCode::OK);
    EXPECT_EQ(s.Open(path_.c_str(), kStorePassword, false), StoreCode::AlreadyOpen);
  }
  // One object goes through all the failed opens and then the good one, which shows that a failed
  // Open does not leave it counted as open.
  ObjectStoreImpl s;
  EXPECT_EQ(s.Open(path_.c_str(), "Wrong1234", false), StoreCode::WrongPassword);
  EXPECT_EQ(s.Open(path_.c_str(), nullptr, false), StoreCode::PasswordRequired);
  EXPECT_EQ(s.Open((dir_ + "/missing").c_str(), kStorePassword, false), StoreCode::OpenFailed);
  EXPECT_FALSE(std::string(s.GetSystemErrorMessage()).empty());
  ASSERT_EQ(s.Open(path_.c_str(), kStorePassword, false), StoreCode::OK);
  std::vector<unsigned char> back;
  ASSERT_EQ(s.getObject("KEY", back), StoreCode::OK);  // names match without regard to case
  EXPECT_EQ(back, data(40, 9));
  s.Close();

  const std::string plain = dir_ + "/plain.dat";
  ObjectStoreImpl unprotected;
  ASSERT_EQ(unprotected.Open(plain.c_str(), nullptr, true), StoreCode::OK);
  unprotected.Close();
  // A password given for a store made without one is an error. It is not ignored, so a caller
  // cannot take the store for a protected one.
  EXPECT_EQ(unprotected.Open(plain.c_str(), kStorePassword, false), StoreCode::NotProtected);
}

TEST_F(ObjectStoreTest, ObjectsNamesAndArguments) {
  ObjectStoreImpl s;
  ASSERT_EQ(s.Open(path_.c_str(), kStorePassword, true), StoreCode::OK);
  // These two lengths lie on either side of what the 37-byte buffer below can hold: 36 characters
  // and a NUL fit, 37 and a NUL do not.
  const std::string name36(36, 'a');
  const std::string name37(37, 'b');
  ASSERT_EQ(add(s, name36, data(5, 1)), StoreCode::OK);
  ASSERT_EQ(add(s, name37, data(5, 2)), StoreCode::OK);
  // Names are compared without regard to case, so 36 capital letters A are the same name as
  // name36.
  EXPECT_EQ(add(s, std::string(36, 'A'), data(5, 3)), StoreCode::Exists);
  EXPECT_EQ(add(s, std::string(81, 'c'), data(5, 3)), StoreCode::InvalidArgument);
  EXPECT_EQ(add(s, "", data(5, 3)), StoreCode::InvalidArgument);
  EXPECT_EQ(s.AddObject("x", data(1, 1).data(), 0, 1, 0), StoreCode::InvalidArgument);
  char buffer[37];
  // The length goes in as the buffer's size and comes out as the name's length without its NUL, 36
  // here. That is why it is set again before each call that uses it.
  unsigned length = sizeof buffer;
  EXPECT_EQ(s.getObjectName(0, buffer, &length), StoreCode::OK);
  EXPECT_EQ(length, 36u);
  length = sizeof buffer;
  EXPECT_EQ(s.getObjectName(1, buffer, &length), StoreCode::BufferTooSmall);
  EXPECT_EQ(s.getObjectName(-1, buffer, &length), StoreCode::InvalidArgument);
  // A negative index is a wrong argument, while 7 is a valid slot that holds no object; the two
  // have different codes.
  EXPECT_EQ(s.getObjectName(7, buffer, &length), StoreCode::NotAnObject);
  // The HMAC covers the whole object: a shorter read is refused.
  unsigned char part[3];
  length = sizeof part;
  EXPECT_EQ(s.getObject(name36.c_str(), part, &length), StoreCode::HmacMismatch);
  // With no buffer the call returns only the size, and has no content to check against the HMAC.
  length = 0;
  EXPECT_EQ(s.getObject(name36.c_str(), nullptr, &length), StoreCode::OK);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(s.RemoveObject("nothing"), StoreCode::NotFound);
  unsigned short type = 0;
  EXPECT_EQ(s.getObjectType(name37.c_str(), &type), StoreCode::OK);
  EXPECT_EQ(type, 1);
  EXPECT_TRUE(s.ObjectExists(name37.c_str()));
  s.Close();
  EXPECT_FALSE(s.ObjectExists(name37.c_str()));
  EXPECT_EQ(s.RemoveObject(name37.c_str()), StoreCode::NotOpen);
}

TEST_F(ObjectStoreTest, TheThirtySecondObjectOpensASecondIndexPage) {
  ObjectStoreImpl s;
  ASSERT_EQ(s.Open(path_.c_str(), kStorePassword, true), StoreCode::OK);
  // A page has 32 slots, and the last one links to the next page. The first 31 objects take slots
  // 0 to 30, so obj31 has to go to slot 32 on a second page.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(add(s, "obj" + std::to_string(i), data(20, i)), StoreCode::OK) << i;
  // The search goes from slot 30 straight to 32: the link slot is stepped over and does not end
  // the search.
  EXPECT_EQ(s.FindNextObject(30, 0, 0), 32);
  std::string name;
  EXPECT_EQ(s.getObjectName(31, name), StoreCode::NotAnObject);  // the link slot
  EXPECT_EQ(s.getObjectName(32, name), StoreCode::OK);
  EXPECT_EQ(name, "obj31");
  // The name of an index page is not an object to callers. Without a length pointer the argument
  // check comes first; with one, the name itself is refused as NotAnObject.
  EXPECT_EQ(s.getObject("__indexpage1", nullptr, nullptr), StoreCode::InvalidArgument);
  unsigned length = 0;
  EXPECT_EQ(s.getObject("__indexpage1", nullptr, &length), StoreCode::NotAnObject);
  s.Close();
  // A fresh object has to find the second page from the file alone, by following the link.
  ObjectStoreImpl again;
  ASSERT_EQ(again.Open(path_.c_str(), kStorePassword, false), StoreCode::OK);
  EXPECT_EQ(names(again).size(), 32u);
  std::vector<unsigned char> back;
  ASSERT_EQ(again.getObject("obj31", back), StoreCode::OK);
  EXPECT_EQ(back, data(20, 31));
}

TEST_F(ObjectStoreTest, RemovedBlocksAreReused) {
  ObjectStoreImpl s;
  ASSERT_EQ(s.Open(path_.c_str(), kStorePassword, true), StoreCode::OK);
  ASSERT_EQ(add(s, "a", data(100, 1)), StoreCode::OK);
  ASSERT_EQ(add(s, "b", data(100, 2)), StoreCode::OK);
  ASSERT_EQ(add(s, "c", data(100, 3)), StoreCode::OK);
  // The size with three objects of 100 bytes is the mark for both kinds of reuse below; the file
  // must come back to it exactly.
  const std::size_t full = fileBytes(path_).size();
  ASSERT_EQ(s.RemoveObject("c"), StoreCode::OK);  // the last: its space goes back
  ASSERT_EQ(add(s, "c2", data(100, 4)), StoreCode::OK);
  EXPECT_EQ(fileBytes(path_).size(), full);
  ASSERT_EQ(s.RemoveObject("a"), StoreCode::OK);  // a middle one keeps its block for a smaller object
  ASSERT_EQ(add(s, "a2", data(50, 5)), StoreCode::OK);
  EXPECT_EQ(fileBytes(path_).size(), full);
  // The new name a2 comes first because it takes over the index slot of "a" as well as its block.
  EXPECT_EQ(names(s), (std::vector<std::string>{"a2", "b", "c2"}));
  std::vector<unsigned char> back;
  // The neighbour of the reused block must be unchanged, which would fail if a2 were written
  // beyond its 50 bytes or at the wrong place.
  ASSERT_EQ(s.getObject("b", back), StoreCode::OK);
  EXPECT_EQ(back, data(100, 2));
}

TEST_F(ObjectStoreTest, AnotherStoreObjectSeesChanges) {
  ObjectStoreImpl writer;
  ObjectStoreImpl reader;
  ASSERT_EQ(writer.Open(path_.c_str(), kStorePassword, true), StoreCode::OK);
  ASSERT_EQ(add(writer, "one", data(8, 1)), StoreCode::OK);
  ASSERT_EQ(reader.Open(path_.c_str(), kStorePassword, false), StoreCode::OK);
  ASSERT_EQ(add(writer, "two", data(8, 2)), StoreCode::OK);
  EXPECT_FALSE(reader.ObjectExists("two"));  // no refresh without a locked operation
  std::vector<unsigned char> back;
  // getObject takes the lock and reads the changed index first, so it finds "two", and from then
  // on ObjectExists sees it too.
  ASSERT_EQ(reader.getObject("two", back), StoreCode::OK);
  EXPECT_TRUE(reader.ObjectExists("two"));
  ASSERT_EQ(reader.RemoveObject("one"), StoreCode::OK);
  EXPECT_EQ(writer.getObject("one", back), StoreCode::NotFound);
  // The add succeeds only if the writer has taken over the reader's removal: with "one" still in
  // its index, "ONE" would be refused as Exists.
  EXPECT_EQ(add(writer, "ONE", data(8, 3)), StoreCode::OK);
}

// A write that cannot complete leaves the file and the open store as they were.
class FailingReplace : public ObjectStoreFile {
 public:
  // Fails without touching the file, as a full disk might. Everything else is the real file class,
  // so opening, locking and reading work as usual.
  bool Replace(const unsigned char*, std::size_t) override { return false; }
};

TEST_F(ObjectStoreTest, AFailedWriteKeepsThePreviousStore) {
  ObjectStoreImpl s;
  ASSERT_EQ(s.Open(path_.c_str(), kStorePassword, true), StoreCode::OK);
  ASSERT_EQ(add(s, "kept", data(30, 1)), StoreCode::OK);
  const auto before = fileBytes(path_);
  s.Close();
  // The store keeps using this object through the pointer, and it is destroyed before s because it
  // is declared later. Setting the pointer back to null below must therefore stay, and the store
  // is closed around both changes.
  FailingReplace failing;
  s.SetObjectStoreFile(&failing);
  // Opening a complete store needs no Replace, so the failure first shows with the add.
  ASSERT_EQ(s.Open(path_.c_str(), kStorePassword, false), StoreCode::OK);
  EXPECT_EQ(add(s, "lost", data(30, 2)), StoreCode::WriteFailed);
  EXPECT_EQ(s.RemoveObject("kept"), StoreCode::WriteFailed);
  // These two ask the store's memory, not the file: a failed add must not leave "lost" in the
  // index, nor a failed removal take "kept" out.
  EXPECT_FALSE(s.ObjectExists("lost"));
  EXPECT_TRUE(s.ObjectExists("kept"));
  EXPECT_EQ(fileBytes(path_), before);
  s.Close();
  s.SetObjectStoreFile(nullptr);
  ASSERT_EQ(s.Open(path_.c_str(), kStorePassword, false), StoreCode::OK);
  EXPECT_EQ(names(s), std::vector<std::string>{"kept"});
}

TEST_F(ObjectStoreTest, APendingRecoveryRecordRestoresTheSavedPage) {
  // An unprotected store, so the headers can be edited in place.
  ObjectStoreImpl s;
  ASSERT_EQ(s.Open(path_.c_str(), nullptr, true), StoreCode::OK);
  ASSERT_EQ(add(s, "old", data(16, 1)), StoreCode::OK);
  // Taken before "new" is added, so its index page lists only "old". This is the page that
  // recovery should bring back.
  const auto oneObject = fileBytes(path_);
  ASSERT_EQ(add(s, "new", data(16, 2)), StoreCode::OK);
  s.Close();
  auto file = fileBytes(path_);
  // The page as it was before "new", saved at the end; the header says recovery pending.
  const std::uint64_t copy = file.size();
  // The first index page starts at byte 192 and is 4096 bytes long; its old copy goes to the very
  // end, at offset copy.
  file.insert(file.end(), oneObject.begin() + 192, oneObject.begin() + 192 + 4096);
  const std::uint32_t flags = 1, length = 4096;
  const std::uint64_t page = 192;
  // The record lies in the header that starts at byte 64: the flags at 16, the length of the saved
  // page at 52, where the copy is at 56 and where it belongs at 64. The values are copied in the
  // machine's own byte order.
  std::memcpy(&file[64 + 16], &flags, 4);
  std::memcpy(&file[64 + 52], &length, 4);
  std::memcpy(&file[64 + 56], &copy, 8);
  std::memcpy(&file[64 + 64], &page, 8);
  writeFile(path_, file, file.size());
  ASSERT_EQ(s.Open(path_.c_str(), nullptr, false), StoreCode::OK);
  // With the old page back, "new" is no longer listed, although it was in the file when the store
  // was opened.
  EXPECT_EQ(names(s), std::vector<std::string>{"old"});
  s.Close();
  const auto repaired = fileBytes(path_);
  // The pending flag must be cleared in the file itself; otherwise each later open would put the
  // old page back over newer changes.
  std::uint32_t after = 0;
  std::memcpy(&after, &repaired[64 + 16], 4);
  EXPECT_EQ(after, 0u);
  // A record that points nowhere is a corrupt file.
  std::memset(&file[64 + 56], 0, 8);
  // The vector still has the pending flag set, as only the file on disk was repaired. The one
  // difference from the first attempt is the copy's offset, now 0.
  writeFile(path_, file, file.size());
  EXPECT_EQ(s.Open(path_.c_str(), nullptr, false), StoreCode::Corrupt);
}

// A creation cut short leaves the initialised flag clear before anything is
// stored; a store with objects whose flag is cleared is damaged and kept as it
// is, whatever password or none opens it.
TEST_F(ObjectStoreTest, OnlyACreationCutShortIsRedone) {
  // Clears only the lowest bit of byte 20, the initialised flag, and keeps the other seven. It
  // reads the file as it is on disk, so the stores above are closed by their scopes first.
  auto uninitialised = [this] {
    auto bytes = fileBytes(path_);
    bytes[20] &= 0xFE;
    return bytes;
  };
  for (const char* password : {kStorePassword, static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(password != nullptr ? "protected" : "unprotected");
    ::unlink(path_.c_str());
    {
      ObjectStoreImpl s;
      ASSERT_EQ(s.Open(path_.c_str(), password, true), StoreCode::OK);
      ASSERT_EQ(add(s, "key", data(40, 7)), StoreCode::OK);
    }
    const auto damaged = uninitialised();
    // The right password, a wrong one and none must all give Corrupt, so the damage is reported
    // ahead of any password error. In the unprotected round the first and last openers are both
    // null.
    for (const char* opener : {password, "Other1234", static_cast<const char*>(nullptr)}) {
      for (const bool create : {false, true}) {
        // The damaged file is written again for every attempt, so that no attempt depends on what
        // the one before did to it.
        writeFile(path_, damaged, damaged.size());
        ObjectStoreImpl s;
        EXPECT_EQ(s.Open(path_.c_str(), opener, create), StoreCode::Corrupt);
        // The create flag must not start a new store over this one: the objects may still be
        // recoverable, so not a byte may change.
        EXPECT_EQ(fileBytes(path_), damaged);
      }
    }
    ::unlink(path_.c_str());
    {
      ObjectStoreImpl s;
      ASSERT_EQ(s.Open(path_.c_str(), password, true), StoreCode::OK);
    }
    const auto empty = uninitialised();
    // Once at full length with only the flag clear, and once cut at 1000 bytes, in the middle of
    // the first index page, which ends no earlier than byte 4288.
    for (const std::size_t length : {empty.size(), std::size_t(1000)}) {
      writeFile(path_, empty, length);
      ObjectStoreImpl s;
      // The creation is finished even though the create flag is false, because the file is already
      // there and holds no objects.
      ASSERT_EQ(s.Open(path_.c_str(), password, false), StoreCode::OK) << length;
      ASSERT_EQ(add(s, "key", data(40, 7)), StoreCode::OK);
      s.Close();
      // Opening again proves that the redone creation set the flag in the file; if it had not, a
      // store with an object in it would now be Corrupt.
      ASSERT_EQ(s.Open(path_.c_str(), password, false), StoreCode::OK);
      EXPECT_EQ(names(s), std::vector<std::string>{"key"});
    }
  }
}

// The mode is set on the store file only, once it is known to be one, and the
// trace tells when a store was open to others.
TEST_F(ObjectStoreTest, OnlyTheStoreItselfIsMadeOwnerOnly) {
  const std::string other = dir_ + "/other.dat";
  // 300 bytes of x are no store header, so the file stands for someone else's data that a wrong
  // path might point to.
  writeFile(other, std::vector<unsigned char>(300, 'x'), 300);
  ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
  for (const bool create : {false, true}) {
    ObjectStoreImpl s;
    EXPECT_EQ(s.Open(other.c_str(), nullptr, create), StoreCode::Corrupt);
    struct stat st {};
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }

  {
    ObjectStoreImpl s;
    ASSERT_EQ(s.Open(path_.c_str(), nullptr, true), StoreCode::OK);
  }
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  // The capture has to be in place before Open, because the warning is given while the store is
  // being opened.
  CryptoTest::TraceCapture capture(Diagnose::Warning, {&TRACE_CRYPTO});
  ObjectStoreImpl s;
  ASSERT_EQ(s.Open(path_.c_str(), nullptr, false), StoreCode::OK);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto warnings = capture.texts(Diagnose::Warning);
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Key store file " + path_ + " had mode 0644; set to 0600"), 1)
      << ::testing::PrintToString(warnings);
  // Already owner only: nothing to say.
  s.Close();
  // Drops the warning of the first open. The file has mode 0600 by now, so anything captured after
  // this comes from the second open.
  capture.clear();
  ASSERT_EQ(s.Open(path_.c_str(), nullptr, false), StoreCode::OK);
  EXPECT_TRUE(capture.texts(Diagnose::Warning).empty());
}

TEST_F(ObjectStoreTest, AFileCutAtAnyOffsetNeverOpensWithOtherContent) {
  for (const char* password : {static_cast<const char*>(nullptr), kStorePassword}) {
    SCOPED_TRACE(password != nullptr ? "protected" : "unprotected");
    ::unlink(path_.c_str());
    {
      ObjectStoreImpl s;
      ASSERT_EQ(s.Open(path_.c_str(), password, true), StoreCode::OK);
      ASSERT_EQ(add(s, "alpha", data(70, 1)), StoreCode::OK);
      ASSERT_EQ(add(s, "beta", data(33, 2)), StoreCode::OK);
    }
    const auto whole = fileBytes(path_);
    const std::string cut = dir_ + "/cut.dat";
    // The key derivation is slow: a protected store is cut at fewer offsets.
    const std::size_t step = password != nullptr ? 17 : 1;
    // The length stays below the full size, so every file tried here lacks at least one byte.
    for (std::size_t length = 0; length < whole.size(); length += step) {
      writeFile(cut, whole, length);
      ObjectStoreImpl s;
      const int rc = s.Open(cut.c_str(), password, false);
      // Refusing a cut file is a correct result; only those that open need their objects checked.
      if (rc != StoreCode::OK) continue;
      // A cut in the unused tail of the last block still opens; the objects then either read back whole or fail.
      std::vector<unsigned char> back;
      const int a = s.getObject("alpha", back);
      EXPECT_TRUE(a != StoreCode::OK || back == data(70, 1)) << length;
      const int b = s.getObject("beta", back);
      EXPECT_TRUE(b != StoreCode::OK || back == data(33, 2)) << length;
      // Even when the file opens, the missing bytes must be noticed somewhere, so at least one of
      // the two reads has to fail.
      EXPECT_FALSE(a == StoreCode::OK && b == StoreCode::OK) << "a cut file read back completely at " << length;
    }
    // A flipped byte anywhere in the objects or index is found by the HMAC, or
    // (unprotected) changes at most the bytes it hits.
    if (password != nullptr) {
      // Starts behind the 192 header bytes and goes in steps of 37, as each round derives the key
      // again.
      for (std::size_t at = 192; at < whole.size(); at += 37) {
        // A fresh copy each time keeps the damage to a single byte.
        auto damaged = whole;
        // The exclusive or flips one bit, so the byte is sure to differ from before, whatever its
        // value was.
        damaged[at] ^= 0x20;
        writeFile(cut, damaged, damaged.size());
        ObjectStoreImpl s;
        const int rc = s.Open(cut.c_str(), password, false);
        std::vector<unsigned char> a, b;
        // The damage may be found when the store is opened or when either object is read. What
        // must not happen is that all three succeed.
        EXPECT_FALSE(rc == StoreCode::OK && s.getObject("alpha", a) == StoreCode::OK &&
                     s.getObject("beta", b) == StoreCode::OK)
            << at;
      }
    }
  }
}

}  // namespace
