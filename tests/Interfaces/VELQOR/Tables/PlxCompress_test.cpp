// The chunk compressors: the documented byte forms, the decoders' refusals of
// malformed input without touching memory past the given room, and round trips
// against the test server's own encoder (testserver/qesa_testserver/plx.py).

#include "Interfaces/VELQOR/Tables/PlxCompress.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ServerCodec.hpp"

namespace {

using plx_test::Bytes;
using plx_test::hex;
using plx_test::serverCodec;
using plx_test::toHex;

Bytes repeat(const Bytes& piece, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// UCS-2 little-endian units.
Bytes units(std::initializer_list<unsigned> codes) {
  // Low byte first; bits above the 16th are dropped.
  Bytes out;
  for (unsigned c : codes) {
    out.push_back(std::uint8_t(c));
    out.push_back(std::uint8_t(c >> 8));
  }
  return out;
}

// Allocates the worst case, compresses into it and cuts to the length used. The tests below also
// hold that bound against the real length.
Bytes fill(const Bytes& in) {
  Bytes out(FillCompress::maxCompressedLength(in.size()));
  out.resize(FillCompress::compress(in.data(), in.size(), out.data()));
  return out;
}

Bytes ucs2(const Bytes& in) {
  Bytes out(UCS2Compress::maxCompressedLength(in.size()));
  out.resize(UCS2Compress::compress(in.data(), in.size(), out.data()));
  return out;
}

// Decodes into exactly `capacity` bytes of heap so that ASan sees any write past it.
template <class Codec>
Bytes decode(const Bytes& in, std::size_t capacity, std::int32_t& code) {
  Bytes out(capacity);
  out.reserve(1);  // a real target address also for no room
  // A value no case expects, so a decoder that fails to set the code is noticed.
  code = -1;
  // An empty vector may hand out a null pointer, which the decoders refuse with a code of its own.
  // The dummy keeps the empty source a test of the length.
  const unsigned char dummy = 0;
  // Keeps only the bytes reported as written, so the size of the result is the decoder's return
  // value.
  out.resize(Codec::safelyDecompress(in.empty() ? &dummy : in.data(), in.size(), out.data(), capacity, code));
  return out;
}

TEST(FillCompress, DocumentedForms) {
  const Bytes abcd = hex("41424344"), aaaa = hex("41414141");
  // The first byte counts the 0 to 3 tail bytes, which come last. Groups lie between: a literal
  // count, that many 4-byte words, a run length and a fill kind. Kind 0 is 00000000, 1 is
  // 20000000, 2 is 00002000 and 3 is 20002000. The last group may end after its literals. A count
  // of 255 means 254 words and goes straight on with another literal count. 1200 zero bytes are
  // 300 words, split into runs of 255 and 45 (0x2d).
  const struct {
    const char* what;
    Bytes input;
    Bytes expected;
  } cases[] = {
      {"literal, zero run, blank, literal", join({aaaa, Bytes(8, 0), hex("20000000"), abcd}),
       hex("00 01 41414141 02 00 00 01 01 01 41424344")},
      {"long zero run splits at 255", Bytes(1200, 0), hex("00 00 ff 00 00 2d 00")},
      {"254 literals then a fill word", join({repeat(aaaa, 254), Bytes(4, 0)}),
       join({hex("00 fe"), repeat(aaaa, 254), hex("01 00")})},
      {"255 literals continue the group", repeat(aaaa, 255), join({hex("00 ff"), repeat(aaaa, 254), hex("01"), aaaa})},
      {"runs of each kind", hex("20002000 20002000 20002000 00002000 20000000"), hex("00 00 03 03 00 01 02 00 01 01")},
      {"tail only", hex("616263"), hex("03 616263")},
      {"nothing", {}, hex("00")},
      {"words and a tail", join({abcd, Bytes(4, 0), hex("6162")}), hex("02 01 41424344 01 00 6162")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes packed = fill(c.input);
    EXPECT_EQ(toHex(packed), toHex(c.expected));
    EXPECT_LE(packed.size(), FillCompress::maxCompressedLength(c.input.size()));
    std::int32_t code;
    // The room is exactly the plain length, so a decoder that needs spare bytes fails.
    EXPECT_EQ(decode<FillCompress>(packed, c.input.size(), code), c.input);
    EXPECT_EQ(code, 0);
  }
}

TEST(UCS2Compress, DocumentedForms) {
  // 300 units of 7-bit text and 256 wide units, enough to pass the run limit of 253 and the
  // literal limit of 254.
  std::vector<unsigned> x300(300, 0x78), e256(256, 0xe9);
  Bytes text300, text256;
  for (unsigned c : x300) text300.insert(text300.end(), {std::uint8_t(c), 0});
  for (unsigned c : e256) text256.insert(text256.end(), {std::uint8_t(c), 0});
  // A group is a literal count with 2-byte units, then a run length with one byte per 7-bit unit.
  // A last unit may stand raw, without any count. 300 units become 253 + 46 in runs and 1 raw; 256
  // wide units become 254 behind the 255 count, 1 in the continued group and 1 raw.
  const struct {
    const char* what;
    Bytes input;
    Bytes expected;
  } cases[] = {
      {"pair", units({0x61, 0x62}), hex("00 02 6162")},
      {"last unit raw after a run", units({0x61, 0x62, 0x63}), hex("00 02 6162 6300")},
      {"run stops before the last unit", units({0x61, 0x62, 0x63, 0x64}), hex("00 03 616263 6400")},
      {"7-bit before a wide unit is literal", units({0x61, 0xe9}), hex("01 6100 e900")},
      {"one unit", units({0x20ac}), hex("ac20")},
      {"odd byte ignored", join({units({0x61, 0x62}), hex("7f")}), hex("00 02 6162")},
      {"long run splits at 253", text300,
       join({hex("00 fd"), Bytes(253, 0x78), hex("00 2e"), Bytes(46, 0x78), hex("7800")})},
      {"255 literals continue the group", text256,
       join({hex("ff"), repeat(hex("e900"), 254), hex("01 e900"), hex("e900")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes packed = ucs2(c.input);
    EXPECT_EQ(toHex(packed), toHex(c.expected));
    EXPECT_LE(packed.size(), UCS2Compress::maxCompressedLength(c.input.size()));
    std::int32_t code;
    // Halving and doubling rounds down to whole units: 5 input bytes give room for 4, and the odd
    // byte is not expected back.
    EXPECT_EQ(toHex(decode<UCS2Compress>(packed, c.input.size() / 2 * 2, code)),
              toHex(Bytes(c.input.begin(), c.input.begin() + c.input.size() / 2 * 2)));
    EXPECT_EQ(code, 0);
  }
}

TEST(FillCompress, DecoderRefusesMalformedInput) {
  // A count of 255 with its 254 words, 1016 bytes when decoded, but without the count that has to
  // follow.
  const Bytes fullGroup = join({hex("00 ff"), repeat(hex("41414141"), 254)});
  // Each code belongs to one check, so it shows which one refused the input. Room is ample where
  // the source is at fault, and one step short where the room is: 1015 for 1016 bytes, 7 for 8. In
  // the run past the room, 4 literal bytes and a run of 12 need 16 but only 12 are there; the run
  // is not begun and the 4 bytes already written are still reported.
  const struct {
    const char* what;
    Bytes input;
    std::size_t capacity;
    std::int32_t code;
    std::size_t written;
  } cases[] = {
      {"empty source", {}, 16, 630, 0},
      {"tail count 4", hex("04"), 16, 640, 0},
      {"255 group without its next count", fullGroup, 2000, 651, 0},
      {"255 group past the room", join({fullGroup, hex("00")}), 1015, 655, 0},
      {"literals past the body", hex("00 02 41414141"), 16, 665, 0},
      {"literals past the room", hex("00 02 41414141 42424242"), 7, 669, 0},
      {"run cut off", hex("00 00 00"), 16, 678, 0},
      {"run of 0", hex("00 00 00 03"), 16, 683, 0},
      {"kind 4", hex("00 00 03 04"), 16, 700, 0},
      {"run past the room keeps what was written", hex("00 01 41414141 03 00"), 12, 704, 4},
      {"tail missing", hex("03 61"), 16, 719, 0},
      {"tail past the room", hex("03 616263"), 2, 723, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t code;
    const Bytes out = decode<FillCompress>(c.input, c.capacity, code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(out.size(), c.written);
  }
  std::int32_t code = -1;
  // Null pointers are tested by direct calls, because decode always supplies real addresses.
  unsigned char target[4];
  EXPECT_EQ(FillCompress::safelyDecompress(nullptr, 4, target, 4, code), 0u);
  EXPECT_EQ(code, 626);
  EXPECT_EQ(FillCompress::safelyDecompress(target, 1, nullptr, 4, code), 0u);
  EXPECT_EQ(code, 634);
}

TEST(UCS2Compress, DecoderRefusesMalformedInput) {
  const Bytes fullGroup = join({hex("ff"), repeat(hex("e900"), 254)});
  // Unlike the fill decoder's overlong run, each refusal here reports nothing written, even when
  // the final unit fails after two units were decoded. 254 units need 508 bytes, one more than the
  // 507 given.
  const struct {
    const char* what;
    Bytes input;
    std::size_t capacity;
    std::int32_t code;
  } cases[] = {
      {"one byte", hex("61"), 16, 203},
      {"255 group without its next count", fullGroup, 2000, 208},
      {"255 group past the room", join({fullGroup, hex("00 00")}), 507, 209},
      {"literals past the source", hex("03 6100 6200"), 16, 215},
      {"literals past the room", hex("02 6100 6200 00"), 3, 216},
      {"run past the source", hex("00 05 616263"), 16, 228},
      {"empty run", hex("00 00 00 00"), 16, 228},
      {"run past the room", hex("00 03 616263"), 5, 229},
      {"stray last byte", hex("00 02 6162 63"), 16, 243},
      {"final unit past the room", hex("00 02 6162 6300"), 4, 244},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t code;
    EXPECT_TRUE(decode<UCS2Compress>(c.input, c.capacity, code).empty());
    EXPECT_EQ(code, c.code);
  }
  std::int32_t code = -1;
  unsigned char target[4];
  EXPECT_EQ(UCS2Compress::safelyDecompress(nullptr, 4, target, 4, code), 0u);
  EXPECT_EQ(code, 202);
  EXPECT_EQ(UCS2Compress::safelyDecompress(target, 2, nullptr, 4, code), 0u);
  EXPECT_EQ(code, 204);
  // Two bytes alone are the shortest valid source, a single raw unit. It also shows success
  // setting the code to 0.
  EXPECT_EQ(toHex(decode<UCS2Compress>(hex("6100"), 2, code)), "6100");
  EXPECT_EQ(code, 0);
}

// Inputs that mix fill words, blanks, 7-bit and wide text, with lengths around
// the group and run limits.
std::vector<Bytes> mixedInputs() {
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(36);
  // The order matters: the biases 1 to 3 draw from the first 3, 4 or 5 entries only, which favours
  // zeros and blanks. Bias 0 draws from all seven.
  const unsigned char alphabet[] = {0x00, 0x20, 0x41, 0xe9, 0x01, 0x7f, 0x80};
  std::vector<Bytes> inputs;
  // 508 bytes are 254 units and 1016 bytes are 254 words, so the lengths step around the literal
  // limits of both codecs. Odd lengths leave a tail or a stray byte.
  const std::size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 506, 508, 510, 1015, 1016, 1017, 1020, 1024, 2048, 4099, 9000};
  for (std::size_t length : lengths) {
    for (int bias = 0; bias < 4; ++bias) {
      Bytes in(length);
      for (auto& b : in) {
        // Bias toward runs: repeat the previous byte two times in three.
        const std::size_t i = std::size_t(&b - in.data());
        // Copies from two bytes back, which repeats whole 16-bit units: 20 00 goes on as 20 00 20
        // 00. The first two bytes have nothing to copy and are always drawn.
        b = (i >= 2 && random() % 3 != 0) ? in[i - 2] : alphabet[random() % (bias == 0 ? 7 : 2 + bias)];
      }
      inputs.push_back(std::move(in));
    }
  }
  return inputs;
}

TEST(PlxCompress, RoundTripsAgainstTheServerEncoder) {
  struct Request {
    std::string action;
    Bytes bytes;
    Bytes plain;  // what the server must decode `bytes` to
  };
  std::vector<Request> requests;
  for (const Bytes& in : mixedInputs()) {
    // The UCS-2 codec ignores an odd last byte, so its expected text is cut to whole units.
    const Bytes even(in.begin(), in.begin() + in.size() / 2 * 2);
    requests.push_back({"fill", in, in});
    requests.push_back({"ucs2", in, even});
    requests.push_back({"unfill", fill(in), in});
    // Inputs without a whole unit are left out, as there is no text to decode.
    if (even.size() >= 2) requests.push_back({"unucs2", ucs2(in), even});
  }
  // All requests go out in one call, and answers are matched to them by position.
  std::vector<std::pair<std::string, Bytes>> lines;
  for (const Request& r : requests) lines.emplace_back(r.action, r.bytes);
  const std::vector<std::string> answers = serverCodec(lines);
  // Has to stop the test on a mismatch, since the loop indexes answers by request.
  ASSERT_EQ(answers.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& r = requests[i];
    SCOPED_TRACE(r.action + " of " + std::to_string(r.bytes.size()) + " bytes");
    std::int32_t code = -1;
    if (r.action == "fill") {
      // Same bytes as the server's encoder, and its output decodes back here.
      EXPECT_EQ(toHex(fill(r.bytes)), answers[i]);
      EXPECT_EQ(toHex(decode<FillCompress>(hex(answers[i]), r.plain.size(), code)), toHex(r.plain));
      EXPECT_EQ(code, 0);
    } else if (r.action == "ucs2") {
      EXPECT_EQ(toHex(ucs2(r.bytes)), answers[i]);
      // Below two bytes only the encoders' outputs are compared; the decoder needs at least one
      // unit.
      if (r.plain.size() >= 2) {
        EXPECT_EQ(toHex(decode<UCS2Compress>(hex(answers[i]), r.plain.size(), code)), toHex(r.plain));
        EXPECT_EQ(code, 0);
      }
    } else {
      // The server decodes what this side encodes.
      EXPECT_EQ(answers[i], toHex(r.plain));
    }
  }
}

}  // namespace
