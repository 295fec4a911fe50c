/*
 * Tests copying, trimming and comparing fields of fixed length, where trailing blanks count as
 * padding and no terminator is needed in the field itself.
 */
#include "flat/zyrstr.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FixedFields, CopyAndTrim) {
  char field[8];
  std::fill(std::begin(field), std::end(field), 'Z');
  strfcpy(field, "abc", 6);
  // The Z behind the field shows that exactly six characters are written and no terminator.
  EXPECT_EQ("abc   Z", std::string(field, 7));
  strfcpy(field, "abcdefgh", 6);
  EXPECT_EQ("abcdefZ", std::string(field, 7));

  char text[65];
  std::string key = "key" + std::string(61, ' ');
  strzcpy(text, key.data(), 64);
  EXPECT_STREQ("key", text);
  strzcpy(text, "      ", 6);
  EXPECT_STREQ("", text);
  strz2cpy(text, "user name", 20);
  EXPECT_STREQ("user", text);
  char fits = 9;
  // Size 4 leaves room for three characters and the terminator; fits tells the caller about the
  // cut.
  strz3cpy(text, 4, "abcdef", 6, &fits);
  EXPECT_STREQ("abc", text);
  EXPECT_EQ(0, fits);
  strz3cpy(text, 8, "abcdef", 6, &fits);
  EXPECT_STREQ("abcdef", text);
  EXPECT_EQ(1, fits);
}

TEST(FixedFields, CompareIgnoringTrailingBlanks) {
  EXPECT_EQ(0, strfcmp("ab  ", "ab", 4));
  // The padding counts as the end of the text, so the result is 0 minus 'c'.
  EXPECT_EQ(-'c', strfcmp("ab  ", "abc", 4));
  EXPECT_EQ(1, strffeql("ab", 2, "ab  ", 4));
  EXPECT_EQ(0, strffeql("ab", 2, "abx ", 4));
  EXPECT_EQ(1, strfeql("ab  ", "ab", 4));
  EXPECT_EQ(1, strfempty("   ", 3));
  EXPECT_EQ(2, strflen("ab  ", 4));
  const char* run = "abxab";
  EXPECT_EQ(run + 3, MemFindRevMem(run, 5, "ab", 2));
  EXPECT_EQ(run, MemFindMem(run, 5, "ab", 2));
}

}  // namespace
