/*
 * Runs the secure store wrapper against real store files in a temporary directory. Records are
 * written with the fixture's own put, below the wrapper, and read back through
 * getLoginInformation, so the two sides have to agree on record names and key spelling. The
 * directory reaches the wrapper only through an environment variable, which has to be set before
 * the first wrapper call and is removed after each test. The last test needs no store and checks
 * how error texts are shortened.
 */
#include "Interfaces/SecureStore/SecureStore.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "Interfaces/SecureStore/ErrorRegistry.hpp"
#include "Interfaces/SecureStore/store_test_support.hpp"
#include "mio/base/impl/allocator.hpp"

using namespace storetest;

namespace {

// The wrapper finds its directory through QDX_USE_STORE_PATH.
class StoreWrapper : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ::setenv("QDX_USE_STORE_PATH", dir.path().c_str(), 1);
    ::unsetenv("QDX_USE_IDENT");
  }
  void TearDown() override {
    ::unsetenv("QDX_USE_STORE_PATH");
    StoreFixture::TearDown();
  }
  // The key is used as given, so callers write it in upper case, the form that lookups are turned
  // into. The ASSERT macros leave only this helper when they fail; the calling test goes on.
  void putEntry(const char* key, bool withDatabase, bool withUser) {
    std::string const p = std::string("QDX/") + key + "/";
    ASSERT_EQ(0, put((p + "DB_CON_ENV").c_str(), "host1:30015;host2:30015", true).code);
    if (withDatabase) {
      ASSERT_EQ(0, put((p + "DB_DATABASE_NAME").c_str(), "SALES", false).code);
    }
    if (withUser) {
      ASSERT_EQ(0, put((p + "DB_USER").c_str(), "ALICE", true).code);
    }
    ASSERT_EQ(0, put((p + "DB_PASSWORD").c_str(), "p\xC3\xA4ss", false).code);
  }

  struct Login {
    mion::string env{mion::allocator::global_allocator()};
    mion::string user{mion::allocator::global_allocator()};
    // The preset text shows whether a lookup wrote to the database name or left it alone.
    mion::string database{"untouched", mion::allocator::global_allocator()};
    SecureStore::SecretText password;
    bool found = false;
  };
  // The targets pass the results on to the strings in l. If the call throws, found keeps its
  // earlier value, false for a new Login.
  static void lookup(Login& l, const char* key, bool lock = true) {
    SecureStore::StringTarget env(l.env), user(l.user), database(l.database);
    l.found = SecureStore::getLoginInformation(key, "ignored-host", env, user, l.password, database, false, lock);
  }
};

TEST_F(StoreWrapper, LoginLookupByNormalisedKey) {
  putEntry("MY-KEY.1", true, true);
  Login l;
  // The lower-case key finds the records stored under MY-KEY.1; the dash and the dot are kept as
  // they are.
  lookup(l, "my-key.1");
  ASSERT_TRUE(l.found);
  EXPECT_STREQ("host1:30015;host2:30015", l.env.c_str());
  EXPECT_STREQ("ALICE", l.user.c_str());
  EXPECT_STREQ("SALES", l.database.c_str());
  EXPECT_STREQ("p\xC3\xA4ss", l.password.c_str());
}

TEST_F(StoreWrapper, OptionalAndMissingRecords) {
  putEntry("NODB", false, true);
  Login noDb;
  lookup(noDb, "nodb");
  // A missing database name is no failure, and the caller's string stays as it was.
  EXPECT_TRUE(noDb.found);
  EXPECT_STREQ("untouched", noDb.database.c_str());

  putEntry("NOUSER", false, false);
  Login noUser;
  lookup(noUser, "nouser");
  // The user is required. The environment has already been filled in by then, so callers must go
  // by the result and not by whether env has text; the password is not set.
  EXPECT_FALSE(noUser.found);
  EXPECT_STREQ("host1:30015;host2:30015", noUser.env.c_str());
  EXPECT_FALSE(noUser.password.isSet());
}

TEST_F(StoreWrapper, ReadsTheReferenceStore) {
  for (const char* name : {"VKST_QDX.DAT", "VKST_QDX.KEY"}) {
    writeFile(dir.file(name), readFile(dataDir() + "/golden/" + name));
  }
  Login l;
  lookup(l, "golden", false);
  ASSERT_TRUE(l.found);
  EXPECT_STREQ("db.example:30015", l.env.c_str());
  EXPECT_STREQ("S3cret-pass", l.password.c_str());
  EXPECT_STREQ("SALES", l.database.c_str());
  EXPECT_NE(0, ::access(dir.file("VKST_QDX.LOC").c_str(), F_OK)) << "no lock was asked for";
}

TEST_F(StoreWrapper, Failures) {
  try {
    Login l;
    // The space makes the key invalid, which is reported as an exception and not as an entry that
    // was not found.
    lookup(l, "bad key");
    FAIL() << "no exception";
  } catch (const mion::exception& e) {
    EXPECT_TRUE(e.is_identified_by(SecureStore__ERR_SECSTORE_INVALID_KEY()));
    e.mark_processed();
  }
  ASSERT_EQ(0, put("QDX/FOREIGN/DB_CON_ENV", "h:1", false).code);
  // The first five bytes are given and the other 19 are zero.
  unsigned char const other[24] = {5, 4, 3, 2, 1};
  // The store is converted to another key and the key file is then deleted, so the lookup works
  // with a key that does not fit the record. The message must name the record concerned.
  ASSERT_EQ(0, convert(other).code);
  ::unlink(keyFile().c_str());
  try {
    Login l;
    lookup(l, "foreign");
    FAIL() << "no exception";
  } catch (const mion::exception& e) {
    EXPECT_TRUE(e.is_identified_by(SecureStore__ERR_SECSTORE_SECURESTORE_CALL_FAILED()));
    EXPECT_NE(std::string::npos,
              expanded(e).find("Secure store call failed: Record \"QDX/FOREIGN/DB_CON_ENV\" was inserted with an "
                               "encryption key that was different"));
  }
}

TEST_F(StoreWrapper, ChangeKeyKeepsTheEntryReadable) {
  putEntry("K", true, true);
  SecureStore::setConfig("ignored-host");
  EXPECT_EQ(2, SecureStore::changeKey());
  EXPECT_TRUE(SecureStore::isKeyFileExists());
  Login l;
  // The entry was written before the key change, so it can be read only if its records were
  // carried over to the new key.
  lookup(l, "k");
  EXPECT_TRUE(l.found);
  EXPECT_STREQ("p\xC3\xA4ss", l.password.c_str());
  EXPECT_GT(SecureStore::getLastModifiedTime("ignored-host", false), 0);
}

TEST(StoreWrapperText, MessageArgumentForm) {
  mion::string out(mion::allocator::global_allocator());
  SecureStore::fitMIOMsgArgText(nullptr, out);
  EXPECT_STREQ("Error details not available", out.c_str());
  // 465 characters is the longest text passed on whole. One more, and the first 465 are kept with
  // three dots added, 468 in all. The same out is used throughout, so each call must replace the
  // old text.
  std::string const exact(465, 'x');
  SecureStore::fitMIOMsgArgText(exact.c_str(), out);
  EXPECT_EQ(exact, out.c_str());
  SecureStore::fitMIOMsgArgText((exact + "y").c_str(), out);
  EXPECT_EQ(exact + "...", out.c_str());
}

}  // namespace
