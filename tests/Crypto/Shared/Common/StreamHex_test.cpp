// Hex printing of buffers into the in-house streams.
#include "Crypto/Shared/Common/StreamHex.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"
#include "Crypto/Shared/Common/PrintTo.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "mio/base/impl/sstream.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string text(mion::stringstream& ss) {
  auto const s = ss.str();
  return std::string(s.c_str(), s.size());
}

}  // namespace

TEST(StreamHex, BytesAsLowerCasePairs) {
  struct Case {
    std::string bytes;
    char const* expected;
  } const cases[] = {
      {std::string("\x00\xab", 2), "00ab"},
      {"", ""},
      {std::string("\x01\x10\xff\x7f", 4), "0110ff7f"},
  };
  for (Case const& c : cases) {
    mion::stringstream ss(mion::allocator::global_allocator());
    Crypto::toStreamHex(ss, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(text(ss), c.expected);
  }

  // Longer than one internal chunk.
  std::string many(300, '\xc3');
  mion::stringstream ss(mion::allocator::global_allocator());
  Crypto::toStreamHex(ss, many.data(), many.size());
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "c3";
  EXPECT_EQ(text(ss), expected);
}

TEST(StreamHex, CallersFormatStateNeitherChangesNorIsChanged) {
  mion::stringstream ss(mion::allocator::global_allocator());
  ss.setf(mion::ios_base::uppercase | mion::ios_base::showbase | mion::ios_base::left);
  ss.setf(mion::ios_base::oct, mion::ios_base::basefield);
  ss.fill('*');
  ss.width(7);
  ss.precision(3);
  auto const flags = ss.flags();

  unsigned char const bytes[] = {0x00, 0xab};
  Crypto::toStreamHex(ss, bytes, sizeof bytes);
  EXPECT_EQ(ss.flags(), flags);
  EXPECT_EQ(ss.fill(), '*');
  EXPECT_EQ(ss.width(), 7);
  EXPECT_EQ(ss.precision(), 3);
  ss << 8;  // the caller's settings still apply: octal, showbase, left in 7 with '*'
  EXPECT_EQ(text(ss), "00ab010****");
}

TEST(StreamHex, BufferInserterPrintsTheUsedBytesOfEveryKind) {
  Crypto::DynamicBuffer dynamic(16);  // capacity beyond the used bytes is not printed
  dynamic.assign("\x00\xab", 2);
  Crypto::ReferenceBuffer view("\x12\x34", 2);
  Crypto::FixedSizeBuffer<32, false> fixed;
  fixed.assign("\xfe", 1);
  Crypto::DynamicBuffer empty;

  mion::stringstream ss(mion::allocator::global_allocator());
  ss << dynamic << "|" << view << "|" << fixed << "|" << empty << "|" << static_cast<Crypto::Buffer const&>(view);
  EXPECT_EQ(text(ss), "00ab|1234|fe||1234");

  // The test framework's printer of the same bytes.
  std::ostringstream os;
  Crypto::PrintTo(dynamic, &os);
  EXPECT_EQ(os.str(), "00 AB");
}
