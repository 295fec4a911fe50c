/*
 * Checks the conversion of 8-bit text to 7-bit, where a byte above 0x7F becomes '#' (0x23) or a
 * substitute the caller names. The single-character calls add to a shared replacement count, which
 * has to be reset before it is checked.
 */
#include "krn/zscp/zscpsca7.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(SevenBit, SingleCharactersReplaceAndCount) {
  UcsToA7s_ErrReset();
  EXPECT_EQ(0x23, B8ToA7(0xE4));
  EXPECT_EQ(1U, UcsToA7s_ErrCnt());
  EXPECT_EQ(0x41, B8ToA7(0x41));
  // This is negative where char is signed, yet it must be treated as byte 0xFF.
  EXPECT_EQ(0x23, UcToA7('\xFF'));
  EXPECT_EQ(2U, UcsToA7s_ErrCnt());
  UcsToA7s_ErrReset();
  EXPECT_EQ(0U, UcsToA7s_ErrCnt());
}

TEST(SevenBit, StringForms) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  UcsToA7s_ErrReset();
  UcnToA7n(out,
           "A\xE4"
           "B",
           3);
  // The fourth byte is still x: exactly three were written, with no terminator.
  EXPECT_EQ(std::string("A#Bx"), std::string(out, 4));
  EXPECT_EQ(0U, UcsToA7s_ErrCnt());  // the run forms do not count

  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(1, UcsToA7sCheck(out,
                             "A\xE4"
                             "B"));
  // The check form stops at the first bad byte and puts the terminator there. The counted form
  // further down writes no terminator.
  EXPECT_EQ(0, std::memcmp(out, "A\0x", 3));
  EXPECT_EQ(0, UcsToA7sCheck(out, "AB"));
  EXPECT_STREQ("AB", out);

  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(1, UcnToA7nCheck(out,
                             "A\xE4"
                             "B",
                             3));
  EXPECT_EQ(0, std::memcmp(out, "Ax", 2));
  EXPECT_EQ(0, UcnToA7nCheck(out, "ABC", 3));

  UcsToA7sSubst(out, "A\xE4", 0x3F);
  EXPECT_EQ(0, std::memcmp(out, "A?\0", 3));
  // The substitute 0xA4 is not 7-bit itself, so '#' is used instead.
  UcsToA7sSubst(out, "A\xE4", 0xA4);
  EXPECT_EQ(0, std::memcmp(out, "A#\0", 3));
  UcnToA7nSubst(out, "\xE4Z", 2, '_');
  EXPECT_EQ(0, std::memcmp(out, "_Z", 2));

  A7sToUcs(out, "hey");
  EXPECT_STREQ("hey", out);
}

TEST(SevenBit, CountsOfZeroOrLessWriteNothing) {
  char out[4] = {'x', 'x', 'x', 'x'};
  for (int n : {0, -1}) {
    A7nToUcn(out, "ab", n);
    UcnToA7n(out, "ab", n);
    // The bad byte is not looked at, so the answer is 0.
    EXPECT_EQ(0, UcnToA7nCheck(out, "\xE4", n));
    UcnToA7nSubst(out, "ab", n, '?');
  }
  EXPECT_EQ(0, std::memcmp(out, "xxxx", 4));
}

}  // namespace
