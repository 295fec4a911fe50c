#include "Crypto/Shared/Common/CryptoUtil.hpp"

#include <gtest/gtest.h>

using Crypto::CryptoUtil::safe_memcmp;

TEST(CryptoUtil, SafeMemcmpAnswersLikeAPlainComparison) {
  struct Case {
    char const* a;
    std::size_t aLength;
    char const* b;
    std::size_t bLength;
    bool equal;
  } const cases[] = {
      {"abc", 3, "abc", 3, true},   {"abc", 3, "abd", 3, false}, {"xbc", 3, "abc", 3, false},  // first byte differs
      {"abc", 3, "abcd", 4, false},  // equal prefix, shorter first operand
      {"abcd", 4, "abc", 3, false},  // equal prefix, longer first operand
      {"", 0, "", 0, true},         {"a", 1, "", 0, false},      {"", 0, "a", 1, false},
  };
  for (auto const& c : cases) EXPECT_EQ(safe_memcmp(c.a, c.aLength, c.b, c.bLength), c.equal) << c.a << " / " << c.b;
}

// Texts that end early stay on their NUL: equal only where both end together.
TEST(CryptoUtil, SafeStrncmpComparesTheFirstCharacters) {
  using Crypto::CryptoUtil::safe_strncmp;
  struct Case {
    char const* a;
    char const* b;
    std::size_t n;
    bool equal;
  } const cases[] = {
      {"abc", "abc", 3, true},    {"abcx", "abcy", 3, true},  {"abc", "abd", 3, false}, {"xbc", "abc", 3, false},
      {"ab", "abc", 3, false},    {"abc", "ab", 3, false},    {"ab", "ab", 8, true},    {"abc", "xyz", 0, true},
      {nullptr, "abc", 3, false}, {"abc", nullptr, 0, false},
  };
  for (auto const& c : cases)
    EXPECT_EQ(safe_strncmp(c.a, c.b, c.n), c.equal)
        << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null") << " n=" << c.n;
}
