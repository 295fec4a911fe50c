/*
 * Checks Base64 and Base16 encoding and decoding against fixed texts, including line breaks,
 * lenient decoding flags and error codes. The helpers encode and decode wrap the library calls
 * with local buffers and turn the results into strings, so that the tests can compare whole
 * values. The decoder's stop pointer is turned into an offset into the input.
 */
#include "krn/ha/haxxenc.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The string is built from the reported length, so zero bytes or a missing terminator do no harm.
std::string encode(const std::string& data, std::int32_t kind, std::uint64_t line = 0, const char* sep = nullptr) {
  char out[256];
  std::uint64_t n = 0;
  EXPECT_EQ(0, haEncBase64SB(data.data(), data.size(), kind, line, sep, out, sizeof out, &n));
  return std::string(out, n);
}

struct Decoded {
  int rc;
  std::string bytes;
  std::size_t stop;
};

// The offset in the result is computed from stop, so this relies on the decoder setting it on
// errors as well as on success.
Decoded decode(const std::string& text, std::int32_t flags, bool uc = false) {
  char out[64];
  std::uint64_t n = 0;
  const char* stop = nullptr;
  int const rc = uc ? haDecBase64UC(text.data(), static_cast<std::int64_t>(text.size()), HA_ENC_B64_UC, flags, out,
                                    sizeof out, &n, &stop)
                    : haDecBase64SB(text.data(), static_cast<std::int64_t>(text.size()), HA_ENC_B64_B7, flags, out,
                                    sizeof out, &n, &stop);
  return {rc, std::string(out, n), static_cast<std::size_t>(stop - text.data())};
}

// RFC 4648 section 10.
TEST(Base64Codec, PublishedVectors) {
  const char* const cases[][2] = {{"", ""},
                                  {"f", "Zg=="},
                                  {"fo", "Zm8="},
                                  {"foo", "Zm9v"},
                                  {"foob", "Zm9vYg=="},
                                  {"fooba", "Zm9vYmE="},
                                  {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c[1], encode(c[0], HA_ENC_B64_B7));
    Decoded const d = decode(c[1], 0);
    EXPECT_EQ(0, d.rc);
    EXPECT_EQ(c[0], d.bytes);
  }
  // FB FF splits into the six-bit values 62, 63 and 60. The first two are the ones whose
  // characters differ in the URL alphabet.
  EXPECT_EQ("+/8=", encode("\xFB\xFF", HA_ENC_B64_B7));
  EXPECT_EQ("-_8=", encode("\xFB\xFF", HA_ENC_B64URL_B7));
}

// 57 bytes fill exactly 76 characters. The separator follows every line, including a short last
// one, and a line length of 75 is rounded up to 76, the next multiple of four.
TEST(Base64Codec, LineBreaks) {
  EXPECT_EQ(std::string(76, 'A') + "\r\n", encode(std::string(57, '\0'), HA_ENC_B64_B7, 76, "\r\n"));
  EXPECT_EQ(std::string(76, 'A') + "\r\nAA==\r\n", encode(std::string(58, '\0'), HA_ENC_B64_B7, 76, "\r\n"));
  EXPECT_EQ(std::string(76, 'A') + "\r\n", encode(std::string(57, '\0'), HA_ENC_B64_B7, 75, "\r\n"));
}

// Flag 1 tolerates the newline and ends at a padding sign with text after it, where 0 returns -4.
// Flags 3 also skip the '*', and 5 accepts incomplete padding, which gives -5 in the strict row.
TEST(Base64Codec, DecoderFlagsAndStops) {
  struct Case {
    std::string text;
    std::int32_t flags;
    bool uc;
    int rc;
    std::string bytes;
  } const cases[] = {
      {"Zm9v\n", 0, false, -4, ""},       {"Zm9v\n", 1, false, 0, "foo"},   {"Zg=", 0, true, -5, ""},
      {"Zg=", 5, false, 0, "f"},          {"Zg==", 0, true, 0, "f"},        {"Z=", 0, false, 0, ""},
      {"Zm9v=extra", 1, false, 0, "foo"}, {"Zm9v=extra", 0, false, -4, ""}, {"Zm*9v", 3, false, 0, "foo"},
  };
  for (const Case& c : cases) {
    Decoded const d = decode(c.text, c.flags, c.uc);
    EXPECT_EQ(c.rc, d.rc) << c.text << " flags " << c.flags;
    // Output bytes are compared only after success.
    if (c.rc == 0) {
      EXPECT_EQ(c.bytes, d.bytes) << c.text;
    }
  }
  // The stop is the index of the first refused character, here the newline after four good ones.
  EXPECT_EQ(4u, decode("Zm9v\n", 0).stop);
}

TEST(Base16Codec, Decoding) {
  char out[8];
  std::uint64_t n = 0;
  // Upper and lower case digits may be mixed, and a null stop pointer is accepted.
  ASSERT_EQ(0, haDecBase16SB("4a4B", 4, HA_ENC_B16_B7, 0, out, sizeof out, &n, nullptr));
  EXPECT_EQ(std::string("\x4A\x4B"), std::string(out, n));
  EXPECT_EQ(0, haDecBase16SB("666F6F626172", 12, HA_ENC_B16_B7, 0, out, sizeof out, &n, nullptr));
  EXPECT_EQ("foobar", std::string(out, n));
  // The errors are -5 for an odd number of digits, -2 for a kind that is not Base16, and -3 when
  // two bytes do not fit a buffer of one.
  EXPECT_EQ(-5, haDecBase16SB("4a4", 3, HA_ENC_B16_B7, 0, out, sizeof out, &n, nullptr));
  EXPECT_EQ(-2, haDecBase16SB("4a4B", 4, HA_ENC_B64_B7, 0, out, sizeof out, &n, nullptr));
  EXPECT_EQ(-3, haDecBase16SB("4a4B", 4, HA_ENC_B16_B7, 0, out, 1, &n, nullptr));
}

}  // namespace
