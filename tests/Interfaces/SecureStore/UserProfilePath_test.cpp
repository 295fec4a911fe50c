/*
 * Checks how the secure store's profile path is chosen from QDX_USE_STORE_PATH and QDX_USE_IDENT,
 * and which error number and text a refused setting gives. The fixture's resolve() turns a call
 * into a number and leaves the path or the expanded error text in members that the next assertions
 * read. TearDown clears both variables, because the environment belongs to the process and would
 * leak into the next test.
 */
#include "Interfaces/SecureStore/UserProfilePath.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Interfaces/SecureStore/ErrorRegistry.hpp"
#include "Interfaces/SecureStore/store_test_support.hpp"
#include "mio/base/impl/allocator.hpp"

using namespace storetest;

namespace {

class ProfilePath : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("QDX_USE_STORE_PATH");
    ::unsetenv("QDX_USE_IDENT");
  }
  // The definition's number, or 0 when nothing was thrown; the path otherwise.
  int resolve(bool useIdent, const char* name = "host") {
    try {
      SecureStore::UserProfile::getUserProfilePath(path, name, useIdent, false);
      return 0;
    } catch (const mion::exception& e) {
      // Set only on a throw, so after a successful call text still holds the previous error.
      text = expanded(e);
      return e.error_no();
    }
  }
  mion::string path{mion::allocator::global_allocator()};
  std::string text;
  TempDir dir;
};

TEST_F(ProfilePath, StorePathRules) {
  ::setenv("QDX_USE_STORE_PATH", dir.path().c_str(), 1);
  EXPECT_EQ(0, resolve(true));
  EXPECT_EQ(dir.path(), path.c_str());

  ::setenv("QDX_USE_IDENT", "valid_ident", 1);
  EXPECT_EQ(91012, resolve(true));
  EXPECT_EQ("Both the environment variable QDX_USE_STORE_PATH: " + dir.path() +
                " and the environment variable QDX_USE_IDENT: valid_ident cannot be set together.",
            text);
  // With useIdent false the identifier is not considered, so the same pair of variables is no
  // conflict.
  EXPECT_EQ(0, resolve(false));
  ::setenv("QDX_USE_IDENT", "has blank", 1);
  // An identifier with a blank does not raise the conflict either; the store path alone decides.
  EXPECT_EQ(0, resolve(true));

  ::setenv("QDX_USE_STORE_PATH", dir.file("missing").c_str(), 1);
  EXPECT_EQ(91013, resolve(true));
  EXPECT_EQ("QDX_USE_STORE_PATH location does not exist: " + dir.file("missing"), text);

  writeFile(dir.file("plain"), {1});
  ::setenv("QDX_USE_STORE_PATH", dir.file("plain").c_str(), 1);
  EXPECT_EQ(91002, resolve(true));

  ::chmod(dir.path().c_str(), 0777);
  ::setenv("QDX_USE_STORE_PATH", dir.path().c_str(), 1);
  EXPECT_EQ(91015, resolve(true));
  ::chmod(dir.path().c_str(), 0700);
}

TEST_F(ProfilePath, ComponentNames) {
  struct Case {
    const char* name;
    bool valid;
  } const cases[] = {
      {"host-1.example_x", true}, {".", false}, {"..", false}, {"a/b", false}, {"", false}, {"a b", false},
      {"h\xC3\xA4", false}};
  for (const Case& c : cases) EXPECT_EQ(c.valid, SecureStore::UserProfile::isValidComponent(c.name)) << c.name;
}

TEST_F(ProfilePath, IdentBelowTheHomeDirectory) {
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(nullptr, entry);
  // The process id keeps runs at the same time from sharing a directory in the real home.
  std::string const ident = "vkst-test-" + std::to_string(::getpid());
  std::string const expected = std::string(entry->pw_dir) + "/.qdx/" + ident;
  ::setenv("QDX_USE_IDENT", ident.c_str(), 1);
  ASSERT_EQ(0, resolve(true)) << text;
  EXPECT_EQ(expected, path.c_str());
  struct stat st;
  ASSERT_EQ(0, ::stat(expected.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ::rmdir(expected.c_str());
}

TEST_F(ProfilePath, ImpersonationIsRefused) {
  try {
    SecureStore::UserProfile::setOwner("/x", "other");
    // Reached only if setOwner returns instead of throwing.
    FAIL();
  } catch (const mion::exception& e) {
    EXPECT_EQ("Impersonation not supported, use sudo on this platform", expanded(e));
  }
}

}  // namespace
