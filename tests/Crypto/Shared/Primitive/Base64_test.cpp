// Base64: RFC 4648 section 10 in both alphabets, and the decoders' edges.
#include "Crypto/Shared/Primitive/Base64.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Crypto::Primitive::Base64;

namespace {

// The decoders and the stream encoder only need write(pointer, length).
struct TextSink {
  std::string text;
  void write(char const* p, long n) { text.append(p, static_cast<std::size_t>(n)); }
};

std::string encoded(std::string const& in, bool url) {
  std::string out = "old content";
  Base64::encodeInternal(in.data(), in.size(), out, url);
  return out;
}

std::string decoded(std::string const& in) {
  TextSink sink;
  Base64::decode(in.data(), in.size(), sink);
  return sink.text;
}

std::string decodedUrl(std::string const& in, bool terminate = false) {
  Crypto::DynamicBuffer out;
  Base64::decodeUrl(in.data(), in.size(), out, terminate);
  return std::string(reinterpret_cast<char const*>(out.get()), out.size_used());
}

}  // namespace

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    char const* plain;
    char const* standard;
    char const* url;
  } const cases[] = {
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(encoded(c.plain, false), c.standard);
    EXPECT_EQ(encoded(c.plain, true), c.url);
    EXPECT_EQ(decoded(c.standard), c.plain);
    EXPECT_EQ(decodedUrl(c.url), c.plain);
    EXPECT_EQ(Base64::calculateDecodedSize(c.standard, std::strlen(c.standard)), std::strlen(c.plain));
    TextSink sink;
    Base64::encode(c.plain, std::strlen(c.plain), sink);
    EXPECT_EQ(sink.text, c.standard);
  }
  // The two alphabets differ in places 62 and 63.
  EXPECT_EQ(encoded("\xFB\xFF", false), "+/8=");
  EXPECT_EQ(encoded("\xFB\xFF", true), "-_8");
}

TEST(Base64, StreamEncodingComesInBlocksWithoutSeparators) {
  std::string const data = CryptoTest::hex(CryptoTest::pattern(50).data(), 50);  // 100 bytes
  TextSink sink;
  Base64::encode(data.data(), data.size(), sink);
  EXPECT_EQ(sink.text.size(), 136u);
  EXPECT_EQ(sink.text, encoded(data, false));
}

TEST(Base64, InputChecks) {
  std::string out;
  EXPECT_CRYPTO_THROW(Base64::encodeInternal(nullptr, 3, out, false), mion::invalid_argument, "input is NULL");
  EXPECT_CRYPTO_THROW(Base64::encodeInternal("", 0, out, false), mion::invalid_argument, "size is 0");
  EXPECT_CRYPTO_THROW(Base64::calculateDecodedSize("Zg=", 3), mion::invalid_argument, "invalid size");
  EXPECT_CRYPTO_THROW(Base64::calculateDecodedSize("Z===", 4), mion::invalid_argument, "invalid padding");
  EXPECT_CRYPTO_THROW(decoded("Zm*="), mion::runtime_error, "failed to decode");
  EXPECT_CRYPTO_THROW(decodedUrl("Zm+v"), mion::runtime_error, "failed to decode");
  EXPECT_CRYPTO_THROW(decoded("Zm8"), mion::invalid_argument, "invalid size");
}

TEST(Base64, DecodeInternalChecksTheOutputLength) {
  unsigned char out[8];
  std::memset(out, 0xEE, sizeof out);
  Base64::decodeInternal("Zm9vZg==", 8, out, 4, false);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "foof");
  EXPECT_EQ(out[4], 0xEE);
  EXPECT_CRYPTO_THROW(Base64::decodeInternal("Zm9vZg==", 8, out, 7, false), mion::logic_error, "out_end - out");
  EXPECT_CRYPTO_THROW(Base64::decodeInternal("Zm9vZg==", 8, out, 3, false), mion::logic_error, "out_end - out");
  // An '=' inside the text counts as six zero bits.
  Base64::decodeInternal("Zg==Zm9v", 8, out, 6, false);
  EXPECT_EQ(CryptoTest::hex(out, 6), "660000666f6f");
}

TEST(Base64, MimeAllowsLineBreaksBetweenGroups) {
  std::string out;
  Base64::decodeMime("Zm9v\r\nZg==", 10, out);
  EXPECT_EQ(out, "foof");
  Base64::decodeMime("Zm9v\nYmFy\n", 10, out);
  EXPECT_EQ(out, "foobar");
  EXPECT_CRYPTO_THROW(Base64::decodeMime("\r\n", 2, out), mion::invalid_argument, "size is 0");
  EXPECT_CRYPTO_THROW(Base64::decodeMime("Zm9\r\nv", 6, out), mion::runtime_error, "failed to decode");
}

TEST(Base64, UrlFormAcceptsMissingOrPercentEncodedPadding) {
  EXPECT_EQ(decodedUrl("Zm8"), "fo");
  EXPECT_EQ(decodedUrl("Zm8%3D"), "fo");
  EXPECT_EQ(decodedUrl("Zg%3d%3D"), "f");
  EXPECT_EQ(decodedUrl("-_8"), "\xFB\xFF");

  Crypto::DynamicBuffer out;
  Base64::decodeUrl("Zm8", 3, out, true);
  EXPECT_EQ(out.size_used(), 2u);
  EXPECT_EQ(out.size_reserved(), 3u);
  EXPECT_EQ(out.get()[2], 0);

  Crypto::FixedSizeBuffer<2, false> small;
  EXPECT_CRYPTO_THROW(Base64::decodeUrl("Zm9v", 4, small, false), mion::length_error,
                      "Can't resize FixedSizeBuffer to size > BufSize (size: 3, BufferSize: 2)");
}

TEST(Base64, WorksOnTheInHouseString) {
  mion::basic_string<char> text("stale", Crypto::getAllocator());
  Base64::encodeInternal("foobar", 6, text, false);
  EXPECT_EQ(std::string(text.data(), text.size()), "Zm9vYmFy");
  Base64::encodeInternal("fo", 2, text, true);
  EXPECT_EQ(std::string(text.data(), text.size()), "Zm8");
  mion::basic_string<char> bytes(Crypto::getAllocator());
  Base64::decodeMime("Zm9v\r\nZg==", 10, bytes);
  EXPECT_EQ(std::string(bytes.data(), bytes.size()), "foof");
}
