// The random fills of the buffers and their fallbacks.
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(BufferRandomFill, FillsExactlyTheFreeCapacity) {
  Crypto::DynamicBuffer b(64);
  b.assign("prefix", 6);
  b.randomFill();
  EXPECT_EQ(b.size_used(), 64u);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(b.get()), 6), "prefix");
  std::vector<unsigned char> const before(b.get(), b.get() + 64);
  b.randomFill();  // full: nothing changes
  EXPECT_EQ(std::vector<unsigned char>(b.get(), b.get() + 64), before);

  Crypto::FixedSizeBuffer<64, false> nonce1, nonce2;
  nonce1.randomFill();
  nonce2.randomFill();
  EXPECT_FALSE(nonce1.equals(nonce2.get(), 64));

  char const data[] = "view";
  Crypto::ReferenceBuffer view(data, 4);
  view.size_used(2);
  EXPECT_CRYPTO_THROW(view.randomFill(), mion::null_pointer, "can't write to readonly buffer");
}

TEST(BufferRandomFill, SecureFillNeedsAProviderAndTheTryFormFallsBack) {
  // No crypto back-end is installed in this test program.
  Crypto::DynamicBuffer b(32);
  EXPECT_CRYPTO_THROW(b.secureRandomFill(), mion::runtime_error, "Crypto::Provider::Provider is invalid");
  EXPECT_EQ(b.size_used(), 0u);

  CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_CRYPTO});
  b.trySecureRandomFill();
  std::vector<std::string> const warnings = capture.texts(Diagnose::Warning);
  EXPECT_EQ(b.size_used(), 32u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "secureRandomFill() failed, fall back on randomFill(): Crypto::Provider::Provider is invalid");
}
