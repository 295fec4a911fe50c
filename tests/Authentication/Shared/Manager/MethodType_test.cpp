// Method type names in both directions.
#include "Authentication/Shared/Manager/MethodType.hpp"

#include <gtest/gtest.h>

using namespace Authentication;

TEST(MethodType, NamesBothWays) {
  // The index of a name is its enum value, so a new type needs its name at that index and a higher
  // loop bound.
  char const* const names[] = {"<none>", "password", "kerberos", "saml", "zyrlogon", "sessioncookie",
                               "x509",   "spnego",   "jwt",      "ldap", "pbkdf2"};
  for (int t = 0; t <= 10; ++t) {
    EXPECT_STREQ(MethodType_tostring(static_cast<MethodType>(t)), names[t]);
    EXPECT_EQ(MethodType_fromstring(names[t]), t == 0 ? MethodType_NONE : t);
  }
  // 11 is the first value past the table.
  EXPECT_STREQ(MethodType_tostring(static_cast<MethodType>(11)), "<unknown>");
  // Case does not matter. Unknown text and null both give MethodType_NONE.
  EXPECT_EQ(MethodType_fromstring("PBKDF2"), MethodType_PBKDF2);
  EXPECT_EQ(MethodType_fromstring("pass word"), MethodType_NONE);
  EXPECT_EQ(MethodType_fromstring(nullptr), MethodType_NONE);
}
