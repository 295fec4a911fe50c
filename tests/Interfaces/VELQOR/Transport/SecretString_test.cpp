#include "Interfaces/VELQOR/Transport/SecretString.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/AsciiEncoding.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using qesa::test::kAscii;

// The bytes the string held stay in its buffer when the buffer is reused:
// replacing or clearing must leave none of the old secret there.
TEST(SecretString, OldSecretIsWipedWhenReplacedOrCleared) {
  VELQOR::SecretString secret(mion::allocator::global_allocator());
  secret.set("a-long-secret-password", -3, kAscii);
  const char* buffer = secret.buffer();
  const std::size_t capacity = secret.get().capacity();
  ASSERT_GE(capacity, std::strlen("a-long-secret-password"));

  secret.set("pw", -3, kAscii);  // shorter: same buffer
  ASSERT_EQ(secret.buffer(), buffer);
  EXPECT_STREQ(secret.buffer(), "pw");
  EXPECT_EQ(std::string(buffer, capacity).find("secret"), std::string::npos);

  secret.clear();
  EXPECT_TRUE(secret.isEmpty());
  EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));
}

TEST(SecretString, CopiesTextAndNull) {
  mion::allocator& alloc = mion::allocator::global_allocator();
  VELQOR::EncodedString text("Test1234", kAscii, alloc, true);
  VELQOR::SecretString secret(alloc);
  secret.set(text);
  EXPECT_STREQ(secret.buffer(), "Test1234");
  VELQOR::EncodedString null(alloc, true);
  null.set(nullptr, 0, kAscii);
  secret.set(null);
  EXPECT_TRUE(secret.get().isNull());
  EXPECT_TRUE(secret.isEmpty());
}

}  // namespace
