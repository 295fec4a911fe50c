/*
 * Checks the directory iterator on a fresh temporary directory that is removed after each test.
 * Iteration runs until the iterator equals end(), and the order of entries is left open, so names
 * are gathered in a set or compared with each other. Copying transfers the open directory, and
 * using an iterator without an entry raises an assertion.
 */
#include "BasisClient/IO/FileAccess/DirectoryIterator.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "BasisClient/system_test_support.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using namespace FileAccess;

class DirectoryIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array rather than a pointer to a literal, because mkdtemp writes the final name into it.
    char pattern[] = "/tmp/qesa_dir_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + m_dir).c_str()); }
  std::string m_dir;
};

TEST_F(DirectoryIteratorTest, EmptyDirectoryYieldsNothing) {
  DirectoryIterator it(m_dir.c_str());
  EXPECT_FALSE(it.isValid());
  EXPECT_TRUE(it == DirectoryIterator::end());
  // A directory that does not exist looks the same as an empty one: the iterator starts at the
  // end.
  EXPECT_TRUE(DirectoryIterator("/tmp/qesa_no_such_dir_xyz") == DirectoryIterator::end());
}

// The link points to a regular file but must be reported as a link, so the type is that of the
// entry and not of its target.
TEST_F(DirectoryIteratorTest, ListsEntriesWithTypesAndFullNames) {
  std::ofstream(m_dir + "/file") << "x";
  ASSERT_EQ(::mkdir((m_dir + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("file", (m_dir + "/link").c_str()), 0);

  std::set<std::string> seen;
  // The path is given with a trailing slash, and the full names must still contain just one.
  for (DirectoryIterator it((m_dir + "/").c_str()); it != DirectoryIterator::end(); ++it) {
    const std::string name = it->getName();
    seen.insert(name);
    EXPECT_EQ(std::string(it->getFullName()), m_dir + "/" + name);
    EXPECT_EQ(it->isDirectory(), name == "sub") << name;
    EXPECT_EQ(it->isRegularFile(), name == "file") << name;
    EXPECT_EQ(it->isLink(), name == "link") << name;
  }
  // Exact equality also shows that "." and ".." are left out.
  EXPECT_EQ(seen, (std::set<std::string>{"file", "sub", "link"}));

  mion::basic_string<char, mion::char_traits<char>> path(m_dir.c_str(), mion::impl::getMallocAllocator());
  DirectoryIterator it(path);
  EXPECT_TRUE(it.isValid());
}

// Both copying and assigning empty the source, so one iterator at a time owns the directory. The
// position moves along: with two files, the third iterator still stands on the first name, then
// reaches the other, then the end.
TEST_F(DirectoryIteratorTest, CopyHandsTheDirectoryOver) {
  std::ofstream(m_dir + "/a") << "x";
  std::ofstream(m_dir + "/b") << "x";
  DirectoryIterator first(m_dir.c_str());
  ASSERT_TRUE(first.isValid());
  const std::string name = first->getName();
  DirectoryIterator second(first);
  EXPECT_FALSE(first.isValid());
  ASSERT_TRUE(second.isValid());
  EXPECT_EQ(std::string(second->getName()), name);

  DirectoryIterator third;
  third = second;
  EXPECT_FALSE(second.isValid());
  EXPECT_TRUE(third.isValid());
  ++third;
  ASSERT_TRUE(third.isValid());
  EXPECT_NE(std::string(third->getName()), name);
  ++third;
  EXPECT_TRUE(third == DirectoryIterator::end());
  third.reset();
  EXPECT_FALSE(third.isValid());
}

TEST_F(DirectoryIteratorTest, UsingAnInvalidEntryIsAnAssertion) {
  // Makes failed assertions throw for the length of this test, so they can be caught and examined.
  systest::ThrowingAsserts asserts;
  DirectoryIterator it;
  try {
    it.getName();
    FAIL();
  } catch (const Diagnose::AssertError& e) {
    EXPECT_EQ(e.error_no(), 2000001);
    EXPECT_NE(systest::expanded(e).find("Invalid directory handle!"), std::string::npos) << systest::expanded(e);
  }
  EXPECT_THROW(it.findNext(), Diagnose::AssertError);
}

}  // namespace
