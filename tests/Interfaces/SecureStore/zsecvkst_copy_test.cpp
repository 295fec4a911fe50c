/*
 * Exercises the secure store through its C entry points and through the raw bytes of its data, key
 * and lock files. Many tests put records and compare what get and list report with the file;
 * others patch bytes or plant files and look at the result codes. Crashes and races are produced
 * with forked children, file size limits and a hook that runs between a put's scan and its append.
 * Tests on the fixture begin with an empty directory, which is what makes their offsets and counts
 * exact.
 */
#include "Interfaces/SecureStore/zsecvkst_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Interfaces/SecureStore/store_test_support.hpp"
#include "Interfaces/SecureStore/zsecvkst_internal.hpp"
#include "common/SystemCallWait.hpp"

using namespace storetest;

namespace {

using VkstStore = StoreFixture;

// Reads the big-endian record length in bytes 12 to 15 of the record starting at `at`: 00 00 01 30
// gives 304. The caller must make sure that 16 bytes exist there. Widening to 32 bits before the
// shift keeps a high first byte out of the sign bit of int.
std::uint32_t recordLengthAt(const std::vector<unsigned char>& f, std::size_t at) {
  return (std::uint32_t{f[at + 12]} << 24) | (std::uint32_t{f[at + 13]} << 16) | (std::uint32_t{f[at + 14]} << 8) |
         f[at + 15];
}

// A record is 176 bytes plus its payload. A plaintext payload is as long as the value, so 5
// characters give 181. An encrypted payload takes 128 bytes for up to 96 characters and 256 for 97
// to 128. The cases sit on both sides of each limit, and 129 encrypted or 32769 plain characters
// are refused with code 2.
TEST_F(VkstStore, PayloadSizesFollowTheValueLength) {
  struct Case {
    std::size_t length;
    bool plaintext;
    int rc;
    std::uint32_t recordLength;  // 0: nothing written
  } const cases[] = {
      {0, false, 0, 176 + 128}, {96, false, 0, 176 + 128}, {97, false, 0, 176 + 256}, {128, false, 0, 176 + 256},
      {129, false, 2, 0},       {0, true, 0, 176},         {5, true, 0, 181},         {32768, true, 0, 176 + 32768},
      {32769, true, 2, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A key of its own for each case, so the get below can only return this case's value.
    std::string const key = "T/K" + std::to_string(n++);
    std::string const value(c.length, 'v');
    // The first round reads a file that does not exist yet and gets 0.
    std::size_t const before = readFile(dataFile()).size();
    Result const r = put(key.c_str(), value.c_str(), c.plaintext);
    SCOPED_TRACE(key);
    EXPECT_EQ(c.rc, r.code) << r.message;
    std::vector<unsigned char> const file = readFile(dataFile());
    if (c.recordLength == 0) {
      EXPECT_EQ(before, file.size());
      EXPECT_NE(std::string::npos, r.message.find("is longer than the permitted length of")) << r.message;
      continue;
    }
    ASSERT_EQ(before + c.recordLength, file.size());
    // Records are appended, so the new one starts where the file ended before.
    EXPECT_EQ(c.recordLength, recordLengthAt(file, before));
    GetResult const g = get(key.c_str());
    EXPECT_EQ(0, g.code) << g.message;
    EXPECT_EQ(value, g.value);
    EXPECT_EQ(c.plaintext ? 0 : 2, g.keyIndicator);  // no key file: the default key
  }
}

TEST_F(VkstStore, FilesAreCreatedPrivate) {
  ASSERT_EQ(0, put("T/A", "x", true).code);
  // The literal has 24 characters, as long as the key arrays used elsewhere in these tests.
  // Supplying a key is what brings the key file into being; the put above made only the data file.
  ASSERT_EQ(0, convert(reinterpret_cast<const unsigned char*>("0123456789abcdefghijklmn")).code);
  for (const char* name : {"VKST_QDX.DAT", "VKST_QDX.KEY", "VKST_QDX.LOC"}) {
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.file(name).c_str(), &st)) << name;
    EXPECT_EQ(0600u, st.st_mode & 0777) << name;
  }
}

TEST_F(VkstStore, RecordKeyRules) {
  // Two characters plus 62 make exactly 64, the longest key a put accepts; one more character is
  // refused below.
  std::string const k64 = "A/" + std::string(62, 'B');
  // An empty text is found at position 0 of any message, so the accepted keys place no demand on
  // it. "/AB" has a slash but nothing before it, and is refused with the same text as a key
  // without one.
  struct Case {
    std::string key;
    int rc;
    const char* text;
  } const cases[] = {
      {k64, 0, ""},
      {k64 + "C", -1, "is longer than the permitted length of 64 characters"},
      {"A/b", -1,
       "contains illegal character at index 2. Allowed are only \"ABCDEFGHIJKLMNOPQRSTUVWXYZ_/0123456789.-_\""},
      {"AB", -1, "either does not contain a \"/\" character at all"},
      {"/AB", -1, "either does not contain a \"/\" character at all"},
      {"A.B-C_/D", 0, ""},
  };
  for (const Case& c : cases) {
    Result const r = put(c.key.c_str(), "v", true);
    EXPECT_EQ(c.rc, r.code) << c.key;
    EXPECT_NE(std::string::npos, r.message.find(c.text)) << r.message;
  }
  // A get is matched on the first 64 characters of its key.
  EXPECT_EQ("v", get((k64 + "XYZ").c_str()).value);
}

TEST_F(VkstStore, PutMarksOlderRecordsAndListCounts) {
  ASSERT_EQ(0, put("T/A", "one", true).code);
  // The second put under T/A appends a new record and marks the first as deleted, so three puts
  // leave two live records and one deleted.
  ASSERT_EQ(0, put("T/A", "two", false).code);
  ASSERT_EQ(0, put("T/B", "b", true).code);
  EXPECT_EQ("two", get("T/A").value);
  EXPECT_EQ("two", get("T/A   ").value);  // trailing blanks name the same record
  ListResult const l = list();
  EXPECT_EQ(0, l.code);
  EXPECT_EQ(2u, l.live);
  EXPECT_EQ(1u, l.deleted);
  ASSERT_EQ(2u, l.entries.size());
  // Entries come in file order of the live records: the second T/A lies before T/B. Status 2
  // stands for a value under the default key, 1 for plaintext.
  EXPECT_EQ((std::pair<std::string, int>{"T/A", 2}), l.entries[0]);
  EXPECT_EQ((std::pair<std::string, int>{"T/B", 1}), l.entries[1]);

  // A null value deletes by marking the live record. The repeat finds only marked records and
  // returns 1, the same code as for a key that was never stored.
  EXPECT_EQ(0, put("T/A", nullptr, true).code);
  Result const again = put("T/A", nullptr, true);
  EXPECT_EQ(1, again.code);
  EXPECT_EQ("Record with key \"T/A\" not found in secure storage", again.message);
  EXPECT_EQ(1, put("t a", nullptr, true).code);  // a delete does not check characters
  EXPECT_EQ(1, get("T/A").code);
}

// A plain TEST, because the fixture's SetUp would supply the very configuration that must be
// absent here.
TEST(VkstUnconfigured, ErrorTextsChainNewestFirst) {
  QESA_ZSecVKStSetConfiguration("", "", "");
  GetResult const g = get("T/A");
  EXPECT_EQ(-2, g.code);
  EXPECT_EQ(
      "Not all configuration data (systemname, datapath, keypath) could be determined from profile or environment",
      g.message);
}

TEST_F(VkstStore, MissingDataFileIsNotFound) {
  GetResult const g = get("T/A");
  EXPECT_EQ(1, g.code);
  // The newest message stands first and its cause follows after the arrow.
  EXPECT_EQ("Record with key \"T/A\" not found in secure storage <-- Data file \"" + dataFile() +
                "\" cannot be opened for read",
            g.message);
  // For list a missing data file is an empty store with code 0, while get reports 1 for the same
  // state.
  ListResult const l = list();
  EXPECT_EQ(0, l.code);
  EXPECT_EQ(0u, l.live);
}

// The three cases are both backups, the data backup alone and the key backup alone. Each
// combination has its own text, since it tells at which stage the earlier operation stopped.
TEST_F(VkstStore, BackupFilesBlockWriters) {
  ASSERT_EQ(0, put("T/A", "a", true).code);
  struct Case {
    bool data;
    bool key;
    const char* text;
  } const cases[] = {
      {true, true, "Previous ChangeKey operation was incomplete and left behind a pair of VKST_QDX.DA_"},
      {true, false, "Previous Delete operation was incomplete and left behind a VKST_QDX.DA_ file."},
      {false, true, "Previous ChangeKey operation was intreuppted near the end"},
  };
  for (const Case& c : cases) {
    // An empty file is enough: writers are stopped by its presence, not by its content.
    if (c.data) writeFile(dir.file("VKST_QDX.DA_"), {});
    if (c.key) writeFile(dir.file("VKST_QDX.KE_"), {});
    Result const r = put("T/A", "b", true);
    EXPECT_EQ(-6, r.code);
    // Position 0 requires the message to start with the text, so this cause must come first in the
    // chain.
    EXPECT_EQ(0u, r.message.find(c.text)) << r.message;
    EXPECT_EQ(-6, convert(nullptr).code);
    EXPECT_EQ("a", get("T/A").value);  // readers go on
    // Clears the planted backups, so the put after it succeeds and the next case starts without
    // leftovers.
    EXPECT_EQ(0, zsecvkst_removeRemnant());
    EXPECT_EQ(0, put("T/A", "a", true).code);
  }
}

TEST_F(VkstStore, DamagedFilesAreFormatFaults) {
  ASSERT_EQ(0, put("T/A", "a", true).code);
  std::vector<unsigned char> const good = readFile(dataFile());
  // Takes the file by value, so `good` stays intact, and writes v to bytes 12 to 15 with the
  // highest byte first, by shifts of 24, 16, 8 and 0.
  auto lengthField = [](std::vector<unsigned char> f, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[12 + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    return f;
  };
  std::vector<unsigned char> headerCut = good;
  // One whole record followed by the first 10 bytes of another: the header of the second cannot be
  // read whole.
  headerCut.insert(headerCut.end(), good.begin(), good.begin() + 10);
  std::vector<unsigned char> foreignCut = good;
  // Also 10 bytes too few for a header, but they do not begin like a record. That is the
  // difference between a torn append, which may be cut off, and bytes of unknown origin, which may
  // not.
  foreignCut.insert(foreignCut.end(), 10, 'X');
  std::vector<unsigned char> payloadCut = good;
  // The second record lacks its last byte. Its value "a" has a payload of one byte, which is why
  // the message speaks of 1 byte.
  payloadCut.insert(payloadCut.end(), good.begin(), good.end() - 1);
  // The first record's length reaches past the end, yet a second record starts inside it.
  std::vector<unsigned char> lengthPastEnd = good;
  lengthPastEnd.insert(lengthPastEnd.end(), good.begin(), good.end());
  // Two records of 177 bytes make 354, and the first one now claims 355. Cutting it off as torn
  // would also destroy the intact second record.
  lengthPastEnd = lengthField(lengthPastEnd, static_cast<std::uint32_t>(lengthPastEnd.size() + 1));
  std::vector<unsigned char> badPreamble = good;
  badPreamble[0] = 'X';
  std::vector<unsigned char> badType = good;
  // Byte 16 of the record is the type indicator.
  badType[16] = 2;
  std::vector<unsigned char> badSum = good;
  // The last byte belongs to the payload; one changed bit leaves the layout readable and breaks
  // only the checksum.
  badSum[good.size() - 1] ^= 1;
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* text;
    bool tornTail;  // a put cuts it off
  } const cases[] = {
      {"header cut", headerCut, "Premature end of file when reading record header", true},
      {"foreign bytes", foreignCut, "Premature end of file when reading record header", false},
      {"payload cut", payloadCut, "Premature end of file when reading 1 bytes of payload data", true},
      {"length past end", lengthPastEnd, "Premature end of file when reading", false},
      {"preamble", badPreamble, "Record at file position 0 does not start with preamble", false},
      {"too long", lengthField(good, 98641), "(98641) exceeds the maximum expected record length (98640)", false},
      {"too short", lengthField(good, 175), "(175) is below the minimum record length (176)", false},
      {"type", badType, "Record type indicator 2 read from header at file position 0 not supported", false},
      {"checksum", badSum, "Checksum over data header and payload incorrect", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dataFile(), c.bytes);
    // No record has this key, so the scan cannot stop early at a match and must run into the
    // damage.
    GetResult const g = get("T/NONE");
    bool const readerSeesIt = std::strcmp(c.name, "checksum") != 0;  // unmatched records are not verified
    if (readerSeesIt) {
      EXPECT_EQ(-6, g.code);
      EXPECT_NE(std::string::npos, g.message.find(c.text)) << g.message;
    }
    // A put never appends behind damaged bytes; only a torn last record is cut off.
    Result const r = put("T/A", "new", true);
    // Three outcomes: a torn tail is cut off and the put succeeds, other visible damage refuses
    // the put and leaves the bytes alone, and the checksum case takes neither branch, so its put
    // result is not judged.
    if (c.tornTail) {
      EXPECT_EQ(0, r.code) << r.message;
      EXPECT_EQ("new", get("T/A").value);
    } else if (readerSeesIt) {
      EXPECT_EQ(-6, r.code);
      EXPECT_EQ(c.bytes, readFile(dataFile()));
    }
  }
  // Now the damaged record is the one asked for, so its checksum is verified and the get fails.
  writeFile(dataFile(), badSum);
  EXPECT_EQ(-6, get("T/A").code);
}

TEST_F(VkstStore, DeletedRecordsAreNeverVerified) {
  ASSERT_EQ(0, put("T/A", "old", true).code);
  ASSERT_EQ(0, put("T/A", "new", true).code);
  std::vector<unsigned char> f = readFile(dataFile());
  // The payload starts at byte 176, so this changes the third character of "old". The stored
  // checksum no longer fits, yet the get must pass over the record because it is marked as
  // deleted.
  f[176 + 2] ^= 0x55;  // payload of the deleted first record
  writeFile(dataFile(), f);
  EXPECT_EQ("new", get("T/A").value);
}

TEST_F(VkstStore, KeyFileForms) {
  ASSERT_EQ(0, put("T/P", "plain", true).code);
  // An empty key file counts as none, and bytes beyond the needed length are tolerated, as the
  // 120-byte case shows. Too short a file and a wrong type code are format faults.
  struct Case {
    std::size_t size;
    unsigned char type;
    int rc;
    const char* text;
  } const cases[] = {
      {0, 1, 0, ""},
      {50, 1, -6, "has content that is shorter than the expected length"},
      {92, 2, -6, "has wrong type code"},
      {120, 1, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> key(c.size, 0);
    // The type code is byte 11 of the key file; the empty file has no such byte to set.
    if (c.size > 11) key[11] = c.type;
    writeFile(keyFile(), key);
    // T/P is plaintext and needs no key, yet a malformed key file still fails the get.
    GetResult const g = get("T/P");
    EXPECT_EQ(c.rc, g.code) << c.size;
    EXPECT_NE(std::string::npos, g.message.find(c.text)) << g.message;
  }
}

// A put that cannot write its record leaves the earlier value readable and the file as it was.
TEST_F(VkstStore, FailedAppendKeepsPreviousValue) {
  ASSERT_EQ(0, put("T/A", "old value", false).code);
  // Taken in the parent before the fork, for the byte-by-byte comparison at the end.
  std::vector<unsigned char> const before = readFile(dataFile());
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit. Returning from the test body would run the fixture's
  // cleanup and remove the directory the parent is still using.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    // The file has 304 bytes, so the limit is 404 and the new record would end at 608. With
    // SIGXFSZ ignored, the write comes up short or fails instead of killing the child, and the put
    // has to clean up and return -3.
    lim.rlim_cur = lim.rlim_max = before.size() + 100;  // the new record is 304 bytes
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ::_exit(put("T/A", "new value", false).code == -3 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // Equality of the whole file proves two things: the partly written record is gone, and the old
  // record was not marked as deleted before its successor was complete.
  EXPECT_EQ(before, readFile(dataFile()));
  EXPECT_EQ("old value", get("T/A").value);
  EXPECT_EQ(0, put("T/A", "new value", false).code);
  EXPECT_EQ("new value", get("T/A").value);
}

// Each child stores 40 records under its own prefix and 40 times the shared key. That makes 80 own
// records plus one live shared record, 81 in all, and 79 shared records marked as deleted. A lost
// update or an overwritten append would change one of these numbers.
TEST_F(VkstStore, TwoProcessesPutAtOnce) {
  constexpr int kRounds = 40;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      int failures = 0;
      for (int i = 0; i < kRounds; ++i) {
        std::string const own = "P" + std::to_string(p) + "/K" + std::to_string(i);
        // The comparison yields 0 or 1, so the sum counts failed puts. Plaintext and encrypted
        // values alternate, which mixes record lengths in the file.
        failures += put(own.c_str(), own.c_str(), i % 2 == 0).code != 0;
        failures += put("SHARED/K", own.c_str(), false).code != 0;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t c : children) {
    int status = 0;
    ASSERT_EQ(c, ::waitpid(c, &status, 0));
    // A child that died from a signal has no exit code, so WIFEXITED is checked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ListResult const l = list();
  EXPECT_EQ(0, l.code) << l.message;
  EXPECT_EQ(2u * kRounds + 1, l.live);
  EXPECT_EQ(2u * kRounds - 1, l.deleted);
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < kRounds; ++i) {
      std::string const own = "P" + std::to_string(p) + "/K" + std::to_string(i);
      // The counts alone would not notice damaged contents, so each own record is read back.
      EXPECT_EQ(own, get(own.c_str()).value);
    }
  }
}

TEST_F(VkstStore, LockIsPerOpenFileDescription) {
  char message[320];
  // The lock calls return 1 on success, unlike the record calls, where 0 means success.
  ASSERT_EQ(1, zsecvkst_lock(message, sizeof message));
  // Closing another descriptor of the lock file in this process keeps the lock.
  ::close(::open(dir.file("VKST_QDX.LOC").c_str(), O_RDONLY));
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A descriptor inherited through fork would share the parent's lock. Opening the file again
    // gives a new open file description, whose request conflicts with that lock.
    int const fd = ::open(dir.file("VKST_QDX.LOC").c_str(), O_WRONLY);
    // Zero initialisation matters: l_pid must be 0 for the F_OFD commands, and with start and
    // length 0 the lock covers the whole file.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ::_exit(::fcntl(fd, F_OFD_SETLK, &fl) != 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "another process took the lock";
  // Nested use inside a held lock does not wait for itself.
  EXPECT_EQ(0, put("T/A", "a", true).code);
  // The put above took and left the lock inside the outer hold, and the outer unlock must still
  // succeed.
  EXPECT_EQ(1, zsecvkst_unlock(message, sizeof message));
}

TEST_F(VkstStore, ChangeOfKeyKeepsEveryLiveRecord) {
  ASSERT_EQ(0, put("T/P", "plain", true).code);
  ASSERT_EQ(0, put("T/E", "secret", false).code);
  ASSERT_EQ(0, put("T/D", "gone", true).code);
  ASSERT_EQ(0, put("T/D", nullptr, true).code);
  ASSERT_EQ(0, put("T/E", "secret2", false).code);
  // The file now holds T/P, a deleted T/E, a deleted T/D and the live T/E, in this order.
  std::vector<unsigned char> const before = readFile(dataFile());

  // Without a new key the conversion still rewrites the store: the two deleted records drop out,
  // and the plaintext and the encrypted live record are counted separately.
  ConvertResult const compact = convert(nullptr);
  EXPECT_EQ(0, compact.code) << compact.message;
  EXPECT_EQ(1, compact.plain);
  EXPECT_EQ(1, compact.converted);
  EXPECT_EQ(0u, list().deleted);
  // T/P is the first record before and after, so the same offsets can be compared. The range
  // covers bytes 24 to 143 and ends before the delete flag at 144.
  std::vector<unsigned char> const after = readFile(dataFile());
  // Write time, user and host of the copied record are the old ones.
  EXPECT_TRUE(std::equal(before.begin() + 24, before.begin() + 24 + 120, after.begin() + 24));

  unsigned char const key[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  ConvertResult const rekey = convert(key);
  EXPECT_EQ(0, rekey.code) << rekey.message;
  EXPECT_EQ(1, rekey.converted);
  GetResult const g = get("T/E");
  EXPECT_EQ("secret2", g.value);
  // Indicator 1 means the key from the key file opened the value; before the key change it would
  // have been the default key, 2.
  EXPECT_EQ(1, g.keyIndicator);
  // Backups that stayed behind after a successful change would block the next writer.
  EXPECT_FALSE(::access(dir.file("VKST_QDX.DA_").c_str(), F_OK) == 0);
  EXPECT_FALSE(::access(dir.file("VKST_QDX.KE_").c_str(), F_OK) == 0);
}

TEST_F(VkstStore, ChangeOfKeyWithOnlyForeignRecordsChangesNoKey) {
  unsigned char const foreign[24] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(0, convert(foreign).code);  // no data file yet: only the key file is written
  EXPECT_FALSE(::access(dataFile().c_str(), F_OK) == 0);
  // Encrypted under the key just written. Once the key file is unlinked, the store has only the
  // default key, which does not open this record.
  ASSERT_EQ(0, put("T/E", "foreign", false).code);
  ASSERT_EQ(0, put("T/P", "plain", true).code);
  ::unlink(keyFile().c_str());
  GetResult const g = get("T/E");
  EXPECT_EQ(-5, g.code);
  EXPECT_NE(std::string::npos, g.message.find("Record \"T/E\" was inserted with an encryption key that was different"));
  ListResult const l = list();
  ASSERT_EQ(2u, l.entries.size());
  // list does not fail on a record it cannot open: it stays an entry, with status 5.
  EXPECT_EQ(5, l.entries[0].second);

  unsigned char const fresh[24] = {7};
  // The only encrypted record cannot be opened, so the key change is given up as a whole. Writing
  // the fresh key file anyway would suggest that the stored values had been moved to it.
  ConvertResult const r = convert(fresh);
  EXPECT_EQ(-5, r.code);
  EXPECT_EQ(1, r.unreadable);
  EXPECT_NE(std::string::npos, r.message.find("No encrypted record in the secure storage could be successfully"));
  EXPECT_FALSE(::access(keyFile().c_str(), F_OK) == 0);
  // Plaintext needs no key and survives the refused change.
  EXPECT_EQ("plain", get("T/P").value);
  // The caller's further key still opens it.
  ConvertResult const migrated = convert(fresh, foreign);
  // With the matching old key passed in, the record is opened and written again under the fresh
  // key, so a get without any extra key finds it.
  EXPECT_EQ(0, migrated.code) << migrated.message;
  EXPECT_EQ("foreign", get("T/E").value);
}

TEST_F(VkstStore, ChangeOfKeyChecksTheKeyFileFirst) {
  ASSERT_EQ(0, put("T/P", "plain", true).code);
  std::vector<unsigned char> const data = readFile(dataFile());
  // 50 bytes are too few for a key file, whatever they contain.
  writeFile(keyFile(), std::vector<unsigned char>(50, 1));
  unsigned char const key[24] = {3};
  ConvertResult const r = convert(key);
  // The key file is examined before any backup is made. Checked later, the failure would leave a
  // data backup that stops later writers.
  EXPECT_EQ(-6, r.code);
  EXPECT_EQ(data, readFile(dataFile()));
  EXPECT_FALSE(::access(dir.file("VKST_QDX.DA_").c_str(), F_OK) == 0);
}

TEST_F(VkstStore, ChangeOfKeyStoppedByDamageLeavesBackups) {
  ASSERT_EQ(0, put("T/P", "plain", true).code);
  std::vector<unsigned char> f = readFile(dataFile());
  // The last byte is payload of the only record. The conversion verifies a live record when it
  // copies it, so it stops here with the backup already made.
  f.back() ^= 1;
  writeFile(dataFile(), f);
  ConvertResult const r = convert(nullptr);
  EXPECT_EQ(-6, r.code);
  EXPECT_NE(std::string::npos, r.message.find("Checksum over data header and payload incorrect"));
  // The backup must equal the damaged input byte for byte, since it is the copy the data can be
  // recovered from.
  EXPECT_EQ(f, readFile(dir.file("VKST_QDX.DA_")));
  // The data backup alone remains, so the next put reports the text for that case and not the one
  // for a pair.
  EXPECT_EQ(0u, put("T/P", "x", true).message.find("Previous Delete operation was incomplete"));
}

// Our files read in the reference reader, and its files in ours.
TEST_F(VkstStore, StoreMatchesTheReferenceLayout) {
  ASSERT_EQ(0, put("QDX/K/DB_USER", "alice", true).code);
  ASSERT_EQ(0, put("QDX/K/DB_PASSWORD", "pw0", false).code);
  // 96 characters fill the smaller encrypted payload form; the 128 characters put after the key
  // change need the larger one. The reference reader thus has to handle both.
  ASSERT_EQ(0, put("QDX/K/DEFAULT", std::string(96, 'd').c_str(), false).code);
  unsigned char const key[24] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1,  2,  3,  4,
                                 5,    6,    7,    8,    9,    10,   11,   12,   13, 14, 15, 16};
  ASSERT_EQ(0, convert(key).code);
  // Put after the key change, so the DB_PASSWORD record moved by the conversion is marked as
  // deleted and stays in its place, while the new one goes to the end. The expected dump shows
  // that order.
  ASSERT_EQ(0, put("QDX/K/DB_PASSWORD", std::string(128, 'p').c_str(), false).code);
  EXPECT_EQ(
      "QDX/K/DB_USER|live|plain|alice\n"
      "QDX/K/DB_PASSWORD|deleted|-|-\n"
      "QDX/K/DEFAULT|live|store|" +
          std::string(96, 'd') +
          "\n"
          "QDX/K/DB_PASSWORD|live|store|" +
          std::string(128, 'p') + "\n",
      runReference("dump", dir.path()));
}

TEST_F(VkstStore, ReadsTheReferenceStore) {
  for (const char* name : {"VKST_QDX.DAT", "VKST_QDX.KEY"}) {
    // Works on copies in the temporary directory, so the reference files under the data directory
    // are not touched.
    writeFile(dir.file(name), readFile(dataDir() + "/golden/" + name));
  }
  // The store mixes three forms: plaintext with indicator 0, a value under the key file with 1,
  // and one under the default key with 2. The last case shows that a get still opens default-key
  // values when a key file exists.
  struct Case {
    const char* key;
    const char* value;
    int plaintext;
    int indicator;
  } const cases[] = {
      {"QDX/GOLDEN/DB_CON_ENV", "db.example:30015", 1, 0},
      {"QDX/GOLDEN/DB_USER", "ALICE", 1, 0},
      {"QDX/GOLDEN/DB_PASSWORD", "S3cret-pass", 0, 1},
      {"QDX/GOLDEN/DB_DATABASE_NAME", "SALES", 0, 2},
  };
  for (const Case& c : cases) {
    GetResult const g = get(c.key);
    EXPECT_EQ(0, g.code) << g.message;
    EXPECT_EQ(c.value, g.value);
    EXPECT_EQ(c.plaintext, g.plaintext);
    EXPECT_EQ(c.indicator, g.keyIndicator);
  }
  ListResult const l = list();
  EXPECT_EQ(4u, l.live);
  EXPECT_EQ(1u, l.deleted);
}

// --- crashes and races ---

// Waits until the thread sits in fcntl: the only call that blocks before a put has the lock.
bool blockedInFcntl(const std::atomic<pid_t>& tid) { return qesa::test::waitsInSystemCall(tid, SYS_fcntl); }

TEST_F(VkstStore, PutWaitingForTheLockSeesBackupsLeftMeanwhile) {
  // Creates the data file as well as a live value that the refused put must leave alone.
  ASSERT_EQ(0, put("T/A", "a", true).code);
  std::vector<unsigned char> const before = readFile(dataFile());
  // Another process's change of key holds the lock; its own open file description conflicts like one.
  int const holder = ::open(dir.file("VKST_QDX.LOC").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  ASSERT_EQ(0, ::fcntl(holder, F_OFD_SETLK, &fl));
  Result r{};
  // Stays 0 until the writer thread has stored its own id, which the wait below needs in order to
  // watch the right thread.
  std::atomic<pid_t> tid{0};
  std::thread writer([&r, &tid] {
    tid = ::gettid();
    r = put("T/A", "b", true);
  });
  // The backup may be planted only once the put is waiting. A put that looked for backups before
  // asking for the lock would already have missed it, so this order proves that the check happens
  // under the lock.
  bool const waiting = blockedInFcntl(tid);
  // The change of key fails and leaves its data backup behind.
  writeFile(dir.file("VKST_QDX.DA_"), before);
  fl.l_type = F_UNLCK;
  ::fcntl(holder, F_OFD_SETLK, &fl);
  ::close(holder);
  // Joined before the assertions: a failed ASSERT returns from the test, and destroying a joinable
  // thread ends the process. The join also makes r readable here without a race.
  writer.join();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(-6, r.code);
  EXPECT_EQ(0u, r.message.find("Previous Delete operation was incomplete")) << r.message;
  EXPECT_EQ(before, readFile(dataFile()));
}

// Runs `body` in a child that cannot read a root-owned mode-0000 file (as root: as user nobody); its exit code.
template <typename Body>
int inChildWithoutReadAccess(const std::string& directory, Body body) {
  // Root ignores file modes, so only in that case does the child have to change its user.
  bool const root = ::geteuid() == 0;
  if (root) {
    for (const auto& e : std::filesystem::directory_iterator(directory)) {
      // The key file alone keeps its root owner. The other files and the directory go to user
      // 65534, so the child is refused at the key file and nowhere else.
      if (e.path().filename() != "VKST_QDX.KEY") (void)::chown(e.path().c_str(), 65534, 65534);
    }
    (void)::chown(directory.c_str(), 65534, 65534);
  }
  pid_t const child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Exit code 99 separates a failed switch from a failed check in the body.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (root) (void)::chown(directory.c_str(), 0, 0);
  // 98 marks a child ended by a signal, so it cannot be mistaken for the body's own result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST_F(VkstStore, KeyFileThatCannotBeOpenedIsAnError) {
  unsigned char const key[24] = {5, 4, 3};
  ASSERT_EQ(0, convert(key).code);
  ASSERT_EQ(0, put("T/E", "secret", false).code);
  std::vector<unsigned char> const data = readFile(dataFile());
  std::vector<unsigned char> const keyBytes = readFile(keyFile());
  // Ends before the verb, so it matches both a key file that cannot be opened and one that cannot
  // be read.
  std::string const text = "Key file \"" + keyFile() + "\" cannot be";
  // Neither a get ("different key") nor a put (the default key) may go on as if there were no key file.
  auto check = [&] {
    GetResult const g = get("T/E");
    Result const p = put("T/N", "new secret", false);
    ListResult const l = list();
    // Get, put and list must each report -3; the put in particular must not fall back to the
    // default key and store a value under it.
    return g.code == -3 && g.message.find(text) != std::string::npos && p.code == -3 &&
           p.message.find(text) != std::string::npos && l.code == -3;
  };

  // A link to itself cannot be opened (ELOOP), for root too.
  ::unlink(keyFile().c_str());
  // The target is resolved relative to the link's own directory, so the link leads back to itself.
  ASSERT_EQ(0, ::symlink("VKST_QDX.KEY", keyFile().c_str()));
  EXPECT_TRUE(check());
  EXPECT_EQ(data, readFile(dataFile()));

  // A directory opens but cannot be read.
  ::unlink(keyFile().c_str());
  ASSERT_EQ(0, ::mkdir(keyFile().c_str(), 0700));
  EXPECT_TRUE(check());
  EXPECT_EQ(data, readFile(dataFile()));
  ::rmdir(keyFile().c_str());

  // No read permission (EACCES): root reads any file, so the check runs as another user there.
  writeFile(keyFile(), keyBytes);
  ASSERT_EQ(0, ::chmod(keyFile().c_str(), 0));
  // The check runs in the child because dropping root in the test process could not be undone.
  EXPECT_EQ(0, inChildWithoutReadAccess(dir.path(), [&] { return check() ? 0 : 1; }));
  EXPECT_EQ(data, readFile(dataFile()));
  ASSERT_EQ(0, ::chmod(keyFile().c_str(), 0600));
  // With the original bytes and mode back, the value opens again, so none of the refused calls
  // changed the stored secret.
  EXPECT_EQ("secret", get("T/E").value);
}

// Runs `body` in a child that dies (SIGXFSZ) when a write passes `limit` bytes of file size.
template <typename Body>
void killedWhenFileExceeds(std::size_t limit, Body body) {
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A zero core limit, because the default action of SIGXFSZ would also write a core file.
    struct rlimit core {};
    ::setrlimit(RLIMIT_CORE, &core);
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = limit;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    body();
    ::_exit(0);
  }
  int status = 0;
  // Only waits for the child and does not judge how it ended; callers draw their conclusions from
  // the files left behind.
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
}

TEST_F(VkstStore, ChangeOfKeyKilledWhileCopyingLeavesNoHalfBackup) {
  for (int i = 0; i < 12; ++i) {
    std::string const key = "T/K" + std::to_string(i);
    // Each record has 176 + 400 = 576 bytes, so twelve make 6912 and the limit below is 3456,
    // halfway through the copy.
    ASSERT_EQ(0, put(key.c_str(), std::string(400, 'a' + i).c_str(), true).code);
  }
  std::vector<unsigned char> const data = readFile(dataFile());
  killedWhenFileExceeds(data.size() / 2, [] { (void)convert(nullptr); });
  // Killed before its backup was complete: no backup to point at, and the data file is untouched.
  EXPECT_NE(0, ::access(dir.file("VKST_QDX.DA_").c_str(), F_OK));
  EXPECT_EQ(data, readFile(dataFile()));
  Result const r = put("T/NEW", "v", true);
  EXPECT_EQ(0, r.code) << r.message;
  ConvertResult const c = convert(nullptr);
  EXPECT_EQ(0, c.code) << c.message;
  // The twelve records from the loop plus T/NEW, all plaintext.
  EXPECT_EQ(13, c.plain);
}

// A writer that appends without the lock between a put's scan and its append.
struct ForeignAppend {
  std::string path;
  std::vector<unsigned char> record;
  static void run(void* context) {
    auto* self = static_cast<ForeignAppend*>(context);
    // O_APPEND places the write at the current end of the file, behind what the put has already
    // scanned.
    int const fd = ::open(self->path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // Only a record written whole in a single call counts; a short write would turn the race into
    // a torn tail, which other tests cover.
    if (fd < 0 || ::write(fd, self->record.data(), self->record.size()) != static_cast<ssize_t>(self->record.size()))
      ADD_FAILURE() << "foreign append failed";
    ::close(fd);
  }
};

// The put has scanned the file before the foreign record arrives, so an append at the remembered
// end would overwrite it. With T/OTHER the live records are T/A, T/B and T/OTHER and one old T/A
// is deleted. With T/A the foreign record is superseded too, giving two live and two deleted.
TEST_F(VkstStore, AppendNeverOverwritesAWriterWithoutTheLock) {
  struct Case {
    const char* foreignKey;
    unsigned long long live;
    unsigned long long deleted;
  } const cases[] = {{"T/OTHER", 3, 1}, {"T/A", 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreignKey);
    ::unlink(dataFile().c_str());
    ASSERT_EQ(0, put("T/A", "old", true).code);
    ASSERT_EQ(0, put("T/B", "b", false).code);
    std::vector<unsigned char> const before = readFile(dataFile());
    // A real put produces well-formed bytes for the foreign record. They are cut from the end of
    // the file, and the file is then set back to its earlier state.
    ASSERT_EQ(0, put(c.foreignKey, "foreign", true).code);
    std::vector<unsigned char> const withForeign = readFile(dataFile());
    ForeignAppend foreign{dataFile(), {withForeign.begin() + static_cast<long>(before.size()), withForeign.end()}};
    writeFile(dataFile(), before);

    zsecvkst::putAfterScanSeam = &ForeignAppend::run;
    zsecvkst::putAfterScanSeamContext = &foreign;
    Result const r = put("T/A", "new", false);
    // The hook is a global, so it is taken out before any assertion can leave the test and have it
    // fire in a later put.
    zsecvkst::putAfterScanSeam = nullptr;
    EXPECT_EQ(0, r.code) << r.message;
    std::vector<unsigned char> const after = readFile(dataFile());
    // The file grows by the foreign record and by the 304 bytes of the encrypted new one; a
    // smaller size would mean that one had covered the other.
    ASSERT_EQ(withForeign.size() + 304, after.size());
    // The foreign record is intact (its delete flag set when it carries the same key).
    std::vector<unsigned char> landed(after.begin() + static_cast<long>(before.size()),
                                      after.begin() + static_cast<long>(withForeign.size()));
    // Byte 144 of a record is its delete flag. Clearing it lets one comparison serve both cases,
    // as the flag is expected to differ only when the keys are equal.
    landed[24 + 120] = 0;
    EXPECT_EQ(foreign.record, landed);
    EXPECT_EQ("new", get("T/A").value);
    if (std::strcmp(c.foreignKey, "T/A") != 0) {
      EXPECT_EQ("foreign", get(c.foreignKey).value);
    }
    ListResult const l = list();
    EXPECT_EQ(0, l.code) << l.message;
    EXPECT_EQ(c.live, l.live);
    EXPECT_EQ(c.deleted, l.deleted);
  }
}

// The file a cut-off message names as holding the record's bytes; empty when it names none.
std::string keptFileOf(const std::string& message) {
  std::string const lead = "its bytes are kept in \"";
  std::size_t const from = message.find(lead);
  if (from == std::string::npos) return "";
  // The name runs from here to the next quote, and the difference of the two positions is its
  // length.
  std::size_t const start = from + lead.size();
  return message.substr(start, message.find('"', start) - start);
}

TEST_F(VkstStore, TornTailIsCutOffUnderTheLockBeforeTheNextWrite) {
  ASSERT_EQ(0, put("T/A", "a", true).code);
  std::vector<unsigned char> const good = readFile(dataFile());
  ASSERT_EQ(0, put("T/B", "secret", false).code);
  std::vector<unsigned char> const full = readFile(dataFile());
  // 481 minus 177 bytes, so the encrypted second record is 304 long.
  std::size_t const recordLength = full.size() - good.size();
  // Builds the file as a killed append would leave it: the whole first record and the first `kept`
  // bytes of the second.
  auto torn = [&](std::size_t kept) {
    return std::vector<unsigned char>(full.begin(), full.begin() + static_cast<long>(good.size() + kept));
  };
  // Its bytes go to a file of their own first, readable by the owner only.
  auto expectKept = [&](const std::string& message, std::size_t kept) {
    std::string const side = keptFileOf(message);
    ASSERT_NE("", side) << message;
    // The last six characters differ from file to file, so only the fixed part of the name is
    // compared.
    EXPECT_EQ(dataFile() + ".incomplete-", side.substr(0, side.size() - 6));
    EXPECT_EQ(std::vector<unsigned char>(full.begin() + static_cast<long>(good.size()),
                                         full.begin() + static_cast<long>(good.size() + kept)),
              readFile(side));
    struct stat st;
    ASSERT_EQ(0, ::stat(side.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    ::unlink(side.c_str());
  };
  // One cut in each part of the record, ending with a record that lacks only its last byte.
  struct Case {
    const char* name;
    std::size_t kept;  // bytes of the last record left by the killed append
  } const cases[] = {{"in the preamble", 5},
                     {"in the record header", 20},
                     {"in the data header", 100},
                     {"in the payload", recordLength - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dataFile(), torn(c.kept));
    // Readers change nothing; repairing the tail is left to the next writer, which holds the lock.
    EXPECT_EQ(-6, list().code);  // readers report it
    Result const r = put("T/C", "c", true);
    EXPECT_EQ(0, r.code) << r.message;
    EXPECT_NE(std::string::npos, r.message.find("Cut off an incomplete record of " + std::to_string(c.kept) +
                                                " bytes at file position " + std::to_string(good.size())))
        << r.message;
    expectKept(r.message, c.kept);
    std::vector<unsigned char> const after = readFile(dataFile());
    // 177 bytes for the first record and 177 for the new one-character value; the torn bytes are
    // gone from between them.
    EXPECT_EQ(good.size() + 177, after.size());
    EXPECT_TRUE(std::equal(good.begin(), good.end(), after.begin()));
    ListResult const l = list();
    EXPECT_EQ(0, l.code) << l.message;
    EXPECT_EQ(2u, l.live);
  }
  // A change of key cuts it off too instead of stopping with its backups left behind.
  writeFile(dataFile(), torn(30));
  ConvertResult const c = convert(nullptr);
  EXPECT_EQ(0, c.code) << c.message;
  expectKept(c.message, 30);
  EXPECT_NE(0, ::access(dir.file("VKST_QDX.DA_").c_str(), F_OK));
  // The only live record is copied unchanged and nothing else remains, so the result equals the
  // file before the torn append.
  EXPECT_EQ(good, readFile(dataFile()));

  // Bytes that cannot be kept are not cut off: the write fails and the file stays as it is.
  writeFile(dataFile(), torn(100));
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    // The torn part has 100 bytes and 50 are allowed, so keeping it fails. The put must then give
    // up, since cutting would lose the only copy.
    lim.rlim_cur = lim.rlim_max = 50;  // the kept copy cannot be written whole
    ::setrlimit(RLIMIT_FSIZE, &lim);
    Result const r = put("T/C", "c", true);
    ::_exit(r.code != 0 && r.message.find("Unable to keep the incomplete record at file position " +
                                          std::to_string(good.size())) != std::string::npos
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(torn(100), readFile(dataFile()));
  // The half-written side file must be gone too, or it could pass for a complete copy.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".incomplete-")) << entry.path();
  }
}

// Repeated damage keeps at most the newest few side files, the one just made among them; files
// beside them that only look alike stay.
TEST_F(VkstStore, KeptTailFilesStayBounded) {
  ASSERT_EQ(0, put("T/A", "a", true).code);
  std::vector<unsigned char> const good = readFile(dataFile());
  std::string const prefix = dataFile() + ".incomplete-";
  // Each name misses the side file form in one way: too long, one character short, a directory,
  // and a symbolic link. Removing old side files must pass over all four.
  std::string const lookalikes[] = {prefix + "notes.txt", prefix + "12345", prefix + "dir123", prefix + "lnk123"};
  writeFile(lookalikes[0], {1});
  writeFile(lookalikes[1], {2});
  ASSERT_EQ(0, ::mkdir(lookalikes[2].c_str(), 0700));
  ASSERT_EQ(0, ::symlink(dataFile().c_str(), lookalikes[3].c_str()));
  auto sideFiles = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::string const path = entry.path().string();
      // The exact prefix plus six characters. is_regular_file follows links, so the link to the
      // data file has to be excluded separately.
      if (path.size() == prefix.size() + 6 && path.compare(0, prefix.size(), prefix) == 0 && entry.is_regular_file() &&
          !entry.is_symlink()) {
        found.push_back(path);
      }
    }
    return found;
  };
  std::vector<std::string> named;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // A torn last record (a part of the preamble) whose length differs from round to round.
    std::vector<unsigned char> torn = good;
    // Round 0 leaves 1 byte and round 5 leaves 6, so the content of a side file shows which round
    // it came from.
    std::vector<unsigned char> const tail(zsecvkst::kPreamble, zsecvkst::kPreamble + 1 + round);
    torn.insert(torn.end(), tail.begin(), tail.end());
    writeFile(dataFile(), torn);
    Result const r = put("T/B", "b", true);
    ASSERT_EQ(0, r.code) << r.message;
    EXPECT_NE(std::string::npos, r.message.find("(only the newest 3 such files are kept)")) << r.message;
    std::string const side = keptFileOf(r.message);
    EXPECT_EQ(tail, readFile(side));
    named.push_back(side);
    std::vector<std::string> const kept = sideFiles();
    // The expected number grows 1, 2, 3 and then stays at the bound.
    EXPECT_EQ(std::min<std::size_t>(round + 1, zsecvkst::kKeptTails), kept.size());
    EXPECT_NE(kept.end(), std::find(kept.begin(), kept.end(), side));
    // Damage found a minute apart each time: file times of one test run may tie.
    struct timespec const when[2] = {{1700000000 + 60 * round, 0}, {1700000000 + 60 * round, 0}};
    // Sets the times after the round's checks. The stamps lie in the past, so the file made in the
    // next round carries the present time and counts as newest.
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, side.c_str(), when, 0));
  }
  // The first ones made are the ones gone.
  EXPECT_NE(0, ::access(named[0].c_str(), F_OK));
  EXPECT_EQ(0, ::access(named[5].c_str(), F_OK));
  for (const std::string& path : lookalikes) {
    struct stat st;
    // lstat looks at the link itself rather than at the data file it points to.
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
  }
}

TEST_F(VkstStore, PutKilledMidAppendDoesNotBlockLaterWriters) {
  ASSERT_EQ(0, put("T/A", "old value", false).code);
  std::vector<unsigned char> const before = readFile(dataFile());
  // The child dies with 100 of the 304 bytes written and has no chance to clean up. The old record
  // is still live because it is marked only after the new one has been appended.
  killedWhenFileExceeds(before.size() + 100, [] { (void)put("T/A", "new value", false); });
  EXPECT_EQ("old value", get("T/A").value);
  // This put meets the torn tail, cuts it off and appends behind T/A, so the store lists two live
  // records again without any manual repair.
  Result const r = put("T/B", "b", true);
  EXPECT_EQ(0, r.code) << r.message;
  ListResult const l = list();
  EXPECT_EQ(0, l.code) << l.message;
  EXPECT_EQ(2u, l.live);
  EXPECT_EQ("old value", get("T/A").value);
}

}  // namespace
