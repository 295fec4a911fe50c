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
