#include "Interfaces/VELQOR/Statement/ValueHash.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace VELQOR {
namespace {

TEST(ValueHash, PublishedValues) {
  struct Case {
    const char* text;
    std::uint32_t hash;
  };
  const Case cases[] = {
      {"", 0xbd49d10du},
      {"abc", 0x251e4793u},
      {"2023-01-15", 0xd048ed8fu},
      {"hello world!!", 0x448a230cu},  // one full block and a one-byte tail
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ValueHash::getHash(c.text, static_cast<long long>(std::strlen(c.text))), c.hash);
    EXPECT_EQ(VulmUtils::OsHash(c.text, std::strlen(c.text)), c.hash);
  }
}

TEST(ValueHash, EmptyInputReadsNothing) {
  EXPECT_EQ(ValueHash::getHash(nullptr, 5), ValueHash::nullHash);
  EXPECT_EQ(ValueHash::getHash("xyz", 0), ValueHash::nullHash);
}

TEST(ValueHash, DependsOnTheBytesOnlyAtAnyAlignmentAndBlockBoundary) {
  // 11, 12 and 13 bytes: a tail without a block, one block, a block and a tail.
  const std::string text = "0123456789ABCDEFGHIJ";
  for (std::size_t length : {11u, 12u, 13u}) {
    const std::uint32_t at0 = ValueHash::getHash(text.data(), static_cast<long long>(length));
    for (std::size_t shift = 1; shift < 8; ++shift) {
      char buffer[32] = {};
      std::memcpy(buffer + shift, text.data(), length);
      EXPECT_EQ(ValueHash::getHash(buffer + shift, static_cast<long long>(length)), at0) << length << "/" << shift;
    }
    // Every byte counts, the last one of the tail included.
    std::string changed = text.substr(0, length);
    changed.back() ^= 1;
    EXPECT_NE(ValueHash::getHash(changed.data(), static_cast<long long>(length)), at0) << length;
  }
}

TEST(ValueHash, ZeroPaddedTailGivesTheSameHashAtEveryLength) {
  // Every tail length, with and without a block before it, and bytes with the top bit set.
  const std::string text = "-1234567890123456789\xff\x80zyxwvu";
  for (std::size_t length = 0; length <= text.size(); ++length) {
    char buffer[64];
    std::memset(buffer, 0x5a, sizeof buffer);
    std::memcpy(buffer + 3, text.data(), length);
    std::memset(buffer + 3 + length, 0, VulmUtils::HashPadding);
    EXPECT_EQ(VulmUtils::OsHashZeroPadded(buffer + 3, length), VulmUtils::OsHash(text.data(), length)) << length;
  }
}

}  // namespace
}  // namespace VELQOR
