// The reader of parameter collections: every header form, every malformed
// message with its trace record, the size limits, and agreement with the test
// server's own codec in both directions.
#include "Authentication/Shared/Common/CodecParameter.hpp"
#include "Authentication/AuthTestUtil.hpp"
#include "Authentication/Shared/Common/CodecParameterReference.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "mio/base/impl/sstream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "common/GlobalAllocator.hpp"

using AuthTest::Bytes;
using CryptoTest::hex;
using CryptoTest::unhex;

namespace {

using qesa::test::alloc;

// Runs the reader and turns each reference it yields into hex text. The verdict comes back through
// ok, separately from the list, because a zero-length parameter is a valid result and shows up as
// an empty string: count 2 with "abc" and nothing gives {"616263", ""}. The list is built on
// refusal too, so callers have to look at ok first.
std::vector<std::string> read(Bytes const& message, bool& ok) {
  mion::vector<Authentication::CodecParameterReference> params(alloc());
  ok = Authentication::CodecParameter::readParameters(message.data(), message.size(), params);
  std::vector<std::string> out;
  for (auto const& p : params) out.push_back(hex(p.get(), p.size_used()));
  return out;
}

// One row of the message table. A null record marks a message that must be accepted, and then only
// expected is compared; otherwise level and record are compared and expected is ignored.
struct ReadCase {
  std::string message;                // hex
  std::vector<std::string> expected;  // hex of each parameter; empty when refused
  Diagnose::TraceLevel level;         // of the record that explains a refusal
  char const* record;                 // null when accepted
};

// The first two bytes hold the parameter count and one of them must be zero, so 0200 and 0002 both
// mean two, while 0101 is refused. In the first row, 03 announces 616263 and the final 00 an empty
// parameter. The byte f8 is still a plain length, here 248 bytes written as 496 hex digits,
// whereas f6, f7 and ff announce a longer length field. In the last row f6ffff claims 65535 bytes
// with nothing left.
std::vector<ReadCase> const kReadCases = {
    {"02000361626300", {"616263", ""}, Diagnose::Fatal, nullptr},
    {"00020361626300", {"616263", ""}, Diagnose::Fatal, nullptr},
    {"0100f8" + std::string(496, 'a'), {std::string(496, 'a')}, Diagnose::Fatal, nullptr},
    {"01010141", {}, Diagnose::Error, "decodeParameterCount: paramCount > 255 (data=0x0101)"},
    {"0200", {}, Diagnose::Debug, "invalid buffer for reading: too small (actual=2 min=3)"},
    {"000041", {}, Diagnose::Error, "params counted >= param count in token header (counted=1 header=0)"},
    {"0100014142", {}, Diagnose::Error, "params counted >= param count in token header (counted=2 header=1)"},
    {"02000141", {}, Diagnose::Error, "params counted != param count in token header (counted=1 expected=2)"},
    {"01000541", {}, Diagnose::Error, "param[0] exceeds tokenLength (length=5 remaining=1)"},
    {"0100ff01", {}, Diagnose::Error, "can't extract param[0] length, rest of token to short (remaining=2)"},
    {"0100f700", {}, Diagnose::Error, "can't extract param[0] length, rest of token to short (remaining=2)"},
    {"02000141f6ffff", {}, Diagnose::Error, "param[1] exceeds tokenLength (length=65535 remaining=0)"},
};

}  // namespace

TEST(CodecParameterRead, TableOfMessages) {
  for (ReadCase const& c : kReadCases) {
    // A new capture for each row keeps the records of earlier messages out of the count below. It
    // listens from Debug because the "too small" refusal is reported at that level, not as an
    // error.
    CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_AUTHENTICATION});
    bool ok = false;
    std::vector<std::string> got = read(unhex(c.message), ok);
    if (c.record == nullptr) {
      EXPECT_TRUE(ok) << c.message;
      EXPECT_EQ(got, c.expected) << c.message;
    } else {
      EXPECT_FALSE(ok) << c.message;
      auto const texts = capture.texts(c.level);
      // A refusal has to leave exactly one record at its level. The assertion also protects the
      // access to texts[0]; when it fails, the remaining rows are not run.
      ASSERT_EQ(texts.size(), 1u) << c.message;
      EXPECT_EQ(texts[0], c.record);
    }
  }
}

TEST(CodecParameterRead, AllLengthHeaderForms) {
  // F6 little-endian, F7 four bytes little-endian, FF big-endian: 256 each.
  for (char const* header : {"f60001", "ff0100", "f700010000"}) {
    // One parameter, the length header under test, then 256 bytes of value. The length 256 exposes
    // a wrong byte order: 0001 read the other way round is 1, which would leave 255 bytes
    // unaccounted for.
    Bytes message = unhex(std::string("0100") + header);
    Bytes const value = CryptoTest::pattern(256);
    message.insert(message.end(), value.begin(), value.end());
    bool ok = false;
    std::vector<std::string> got = read(message, ok);
    ASSERT_TRUE(ok) << header;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], hex(value)) << header;
  }
}

TEST(CodecParameterRead, NullAndOversizedInput) {
  CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_AUTHENTICATION});
  mion::vector<Authentication::CodecParameterReference> params(alloc());
  // The length of 10 is large enough to pass the minimum of three bytes, so the refusal can only
  // come from the null pointer.
  EXPECT_FALSE(Authentication::CodecParameter::readParameters(nullptr, 10, params));
  EXPECT_EQ(capture.texts(Diagnose::Debug), std::vector<std::string>{"invalid buffer for reading: empty pointer"});

  // Exactly the limit is read; one byte more is refused before parsing.
  std::vector<AuthTest::Param> full(15, AuthTest::Param(Bytes(65535, 1)));
  // Fills the message up to the limit. Each of the 15 parameters before it takes 65535 bytes plus
  // a three-byte header, 983070 in all; with the two count bytes and this parameter's own header,
  // 65501 bytes remain for its value.
  full.push_back(Bytes(1048576 - 2 - 15 * 65538 - 3, 2));
  Bytes limit = AuthTest::encode(full);
  ASSERT_EQ(limit.size(), 1048576u);
  EXPECT_TRUE(Authentication::CodecParameter::readParameters(limit.data(), limit.size(), params));
  EXPECT_EQ(params.size(), 16u);
  limit.push_back(0);
  // Drops what the earlier calls recorded, so the comparison below sees only the refusal of the
  // oversized message.
  capture.clear();
  EXPECT_FALSE(Authentication::CodecParameter::readParameters(limit.data(), limit.size(), params));
  EXPECT_EQ(capture.texts(Diagnose::Error),
            std::vector<std::string>{"invalid buffer for reading: too big (actual=1048577 max=1048576)"});
}

TEST(CodecParameterRead, CodecTraceShowsLengthsNotValues) {
  // Listens at the most detailed level and on both topics, so the search for leaked values at the
  // end covers the finest records too.
  CryptoTest::TraceCapture capture(Diagnose::DebugFull, {&TRACE_AUTHENTICATION, &TRACE_AUTHENTICATION_CODEC});
  Bytes const message = AuthTest::encode({"SCRAMSHA256", "SECRET-PROOF-BYTES"});
  bool ok = false;
  read(message, ok);
  ASSERT_TRUE(ok);
  std::vector<std::string> const texts = capture.texts(Diagnose::Debug);
  // The numbers follow from the layout: 2 count bytes, 1 + 11 for the first parameter and 1 + 18
  // for the second make 33. An offset points at the length header, not at the value, hence 2 and
  // then 2 + 1 + 11 = 14.
  std::vector<std::string> const expected = {"token length=33", "paramCount=2 (data=0x0200)",
                                             "param[0] offset=2 headerSize=1 length=11",
                                             "param[1] offset=14 headerSize=1 length=18"};
  EXPECT_EQ(texts, expected);
  for (auto const& r : capture.records()) {
    EXPECT_EQ(r.text.find("SECRET"), std::string::npos) << r.text;
    // A value could also leak as a hex dump, so the encoded form of its first six characters is
    // searched for as well.
    EXPECT_EQ(r.text.find(hex("SECRET", 6)), std::string::npos) << r.text;
  }
}

TEST(CodecParameterReference, PrintsAtMostSixteenBytes) {
  // Nineteen characters, so the last three must be missing from the output.
  Bytes const value = AuthTest::Param("0123456789abcdefXYZ").bytes;
  Authentication::CodecParameterReference ref(value.data(), value.size());
  mion::basic_ostringstream<char> text(alloc());
  text << ref;
  EXPECT_STREQ(text.str().c_str(), "0123456789abcdef");

  mion::basic_ostringstream<char> hexText(alloc());
  hexText.flags(mion::ios_base::hex);
  hexText.fill('*');
  // The 255 written after the reference prints as "ff", which shows that the stream is still in
  // hex mode; the fill character is checked below for the same reason. Inserting a reference must
  // not disturb the caller's formatting.
  hexText << ref << 255;
  EXPECT_STREQ(hexText.str().c_str(), ("0x" + hex(value.data(), 16) + "ff").c_str());
  EXPECT_EQ(hexText.fill(), '*');
}

// The library and the test server's codec agree in both directions.
TEST(CodecParameterRead, AgreesWithTheServerCodec) {
  // The inner braces build nested collections. Lengths 245 and 246 sit on the boundary of the
  // one-byte header, since 246 is f6, the marker of the two-byte form; 65535 is the largest length
  // that form can hold.
  std::vector<std::vector<AuthTest::Param>> const messages = {
      {"abc", ""},
      {"x", {"yz"}},
      {"TESTUSER", "SCRAMPBKDF2SHA256", CryptoTest::pattern(64, 3), "SCRAMSHA256", CryptoTest::pattern(64, 4)},
      {"SCRAMPBKDF2SHA256", {CryptoTest::pattern(16, 5), CryptoTest::pattern(48, 6), AuthTest::be32(15000)}},
      {Bytes(245, 7), Bytes(246, 8), Bytes(65535, 9), {Bytes(300, 1), {""}}},
  };
  std::vector<std::string> requests;
  std::vector<Bytes> encoded;
  for (auto const& m : messages) {
    encoded.push_back(AuthTest::encode(m));
    requests.push_back("decode " + hex(encoded.back()));
  }
  // Order matters here: answers are matched to requests by position. The decode requests come
  // first, so this one is answered at index encoded.size() and the next one is the last answer.
  requests.push_back("encode [\"78\", [\"797a\", \"\"], \"\"]");
  requests.push_back("encode [\"78\", []]");
  std::vector<std::string> const answers = AuthTest::oracle(requests);
  ASSERT_EQ(answers.size(), requests.size()) << "the Python oracle did not run";
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    bool ok = false;
    std::vector<std::string> mine = read(encoded[i], ok);
    ASSERT_TRUE(ok);
    std::string joined;
    // Rebuilds the server's notation: parameters separated by spaces, an empty one written as "-".
    // Without the dash, a leading empty parameter would leave joined empty and the next separator
    // would be lost.
    for (std::string const& p : mine) joined += (joined.empty() ? "" : " ") + (p.empty() ? "-" : p);
    EXPECT_EQ(answers[i], joined) << i;
  }
  // The server's encoding reads back, and the library writes the same bytes.
  std::string const serverBytes = answers[encoded.size()];
  bool ok = false;
  // The nested list comes back as one opaque parameter, 020002797a00: count 2, two bytes 797a,
  // then an empty entry. The reader does not descend into it; a caller would have to read it
  // again.
  EXPECT_EQ(read(unhex(serverBytes), ok), (std::vector<std::string>{"78", "020002797a00", ""}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(serverBytes, hex(AuthTest::encode({"x", {"yz", ""}, ""})));
  // An empty nested list is not a valid collection for either side.
  EXPECT_EQ(answers.back().substr(0, 3), "ERR");
}
