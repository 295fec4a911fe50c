// Fixed-width numbers to DER: the one minimal encoding a peer accepts.
#include "Crypto/Shared/Common/DerInteger.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Crypto/Shared/Common/DynamicBuffer.hpp"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fromHex(std::string const& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes used(Crypto::Buffer const& b) { return Bytes(b.get(), b.get() + b.size_used()); }

TEST(DerInteger, LeadingZerosGoAndASignByteComesOnlyForTheTopBit) {
  struct Case {
    char const* name;
    std::string number;   // fixed width, big-endian
    std::string encoded;  // tag, length, content
  } const cases[] = {
      {"top bit set", "c7f4", "020300c7f4"},
      {"one zero byte before a low byte", "0029b4", "020229b4"},
      {"two zero bytes", "00007fff", "02027fff"},
      {"zeros before a top bit keep one", "000080", "02020080"},
      {"zero", "0000", "020100"},
      {"one byte", "01", "020101"},
      {"nothing", "", "020100"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes const number = fromHex(c.number);
    Crypto::DynamicBuffer out;
    Crypto::Der::appendInteger(out, number.data(), number.size());
    EXPECT_EQ(used(out), fromHex(c.encoded));
    EXPECT_EQ(Crypto::Der::integerSize(number.data(), number.size()), fromHex(c.encoded).size());
  }
}

TEST(DerInteger, LongContentGetsTheLongLengthForm) {
  Crypto::DynamicBuffer out;
  Crypto::Der::appendSequenceHeader(out, 0x7f);
  Crypto::Der::appendSequenceHeader(out, 0x8a);
  Crypto::Der::appendSequenceHeader(out, 0x0102);
  EXPECT_EQ(used(out), fromHex("307f"
                               "30818a"
                               "30820102"));

  // 128 content bytes with the sign byte: the INTEGER's own length goes long too.
  Bytes const number(127, 0xff);
  Crypto::DynamicBuffer integer;
  Crypto::Der::appendInteger(integer, number.data(), number.size());
  ASSERT_EQ(integer.size_used(), 3u + 128u);
  EXPECT_EQ(Bytes(integer.get(), integer.get() + 4), fromHex("02818000"));
  EXPECT_EQ(Crypto::Der::integerSize(number.data(), number.size()), 131u);
}

}  // namespace
