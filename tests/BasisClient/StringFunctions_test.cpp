/*
 * Pins down where the string helpers differ from their C library namesakes: what they return, how
 * they treat the destination size and how they order text. It also covers matching a text against
 * a comma-separated pattern list.
 */
#include <gtest/gtest.h>

#include "BasisClient/StringFunctions.hpp"

namespace {

TEST(StringFunctions, SnprintfReportsWhatWasStored) {
  char buf[8];
  // The result is the 7 characters stored, where the standard function would report the 20 it
  // needed.
  EXPECT_EQ(BasisClient::snprintf(buf, sizeof buf, "%s", "twenty characters!!!"), 7);
  EXPECT_STREQ(buf, "twenty ");
  char one[1];
  EXPECT_EQ(BasisClient::snprintf(one, 1, "%d", 12345), 0);
  EXPECT_STREQ(one, "");
}

TEST(StringFunctions, BoundedCopyAndAppend) {
  char dst[10] = "xx";
  EXPECT_EQ(BasisClient::strncpy(dst, "abc", 1), 0u);
  EXPECT_STREQ(dst, "");
  // Size 1 above still wrote the terminator; size 0 must write nothing, so this mark survives.
  dst[0] = 'q';
  EXPECT_EQ(BasisClient::strncpy(dst, "abc", 0), 0u);
  EXPECT_EQ(dst[0], 'q');
  char eight[10] = "12345678";
  // The size is that of the whole buffer: 8 characters, 1 appended and the terminator fill all 10
  // bytes.
  BasisClient::strncat(eight, "abc", sizeof eight);
  EXPECT_STREQ(eight, "12345678a");
  BasisClient::strncat(eight, "abc", sizeof eight);
  EXPECT_STREQ(eight, "12345678a");
}

TEST(StringFunctionsDeathTest, AppendToAnOverlongDestinationAborts) {
  char full[10];
  // No terminator lies within the 10 bytes, so there is no end to append to.
  for (char& c : full) c = 'x';
  EXPECT_DEATH(BasisClient::strncat(full, "a", sizeof full), "Basis::strncat: invalid destSize");
}

TEST(StringFunctions, CaseInsensitiveCompareOrdersTheTerminatorLast) {
  EXPECT_EQ(BasisClient::strcasecmp("TRUE", "true"), 0);
  EXPECT_GT(BasisClient::strcasecmp("ab", "abc"), 0);
  EXPECT_GT(BasisClient::strcasecmp("a0", "aa"), 0);
}

TEST(StringFunctions, ListScan) {
  EXPECT_EQ(BasisClient::listscan("a*,!ab", "abc", 2), 1);
  // "abc" escapes the exclusion "!ab" above but is caught by "!ab*", and the later "a*" does not
  // bring it back.
  EXPECT_EQ(BasisClient::listscan("!ab*,a*", "abc", 2), 0);
  EXPECT_EQ(BasisClient::listscan("X", "x", 1), 1);
  EXPECT_EQ(BasisClient::listscan("x,y", "xy", 0), 0);
  EXPECT_EQ(BasisClient::listscan("*", "anything", 2), 1);
  EXPECT_EQ(BasisClient::listscan("a,,b", "", 0), 1);
  EXPECT_EQ(BasisClient::listscan(nullptr, "a", 0), 0);
}

}  // namespace
