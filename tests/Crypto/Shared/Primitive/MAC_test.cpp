// Digests of the own MD5, SHA-1 and SHA-256 against the published vectors, and
// the edge behaviour that differs between the three classes.
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Primitive/HMAC.hpp"
#include "Crypto/Shared/Primitive/MD5.hpp"
#include "Crypto/Shared/Primitive/SHA1.hpp"
#include "Crypto/Shared/Primitive/SHA256.hpp"
#include "Crypto/Shared/Primitive/impl/SHA256Transform.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Crypto::Primitive;
using CryptoTest::hex;

namespace {

// One message, given as a text repeated `repeat` times, with its digest in lower-case hex for each
// algorithm. A null digest means that no value is listed for that algorithm, and the vector test
// then skips the pair.
struct Vector {
  std::string message;
  std::size_t repeat;
  char const* md5;
  char const* sha1;
  char const* sha256;
};

// 56 bytes, or 448 bits. The padding needs one 0x80 byte and an 8-byte length, and 56 + 9 is more
// than 64, so the padding spills into a second block. This string and the next must stay above
// kVectors, which copies them during static initialisation in order of definition.
std::string const k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes, or 896 bits: one full block and 48 bytes, where the 9 bytes of padding still fit into
// the second block (48 + 9 = 57).
std::string const k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// RFC 1321 appendix A.5, FIPS 180-4 examples and the NIST long messages.
Vector const kVectors[] = {
    {"", 1, "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"a", 1, "0cc175b9c0f1b6a831c399e269772661", nullptr, nullptr},
    {"abc", 1, "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"message digest", 1, "f96b697d7cb7938d525a2f31aaf161d0", nullptr, nullptr},
    {"abcdefghijklmnopqrstuvwxyz", 1, "c3fcd3d76192e4007dfb496cca67e13b", nullptr, nullptr},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 1, "d174ab98d277d9f5a5611c2c9f419d9f", nullptr,
     nullptr},
    {"1234567890", 8, "57edf4a22be3c955ac49da2e2107b67a", nullptr, nullptr},
    {k448, 1, nullptr, "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {k896, 1, nullptr, nullptr, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"a", 1000000, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

std::string expand(Vector const& v) {
  std::string s;
  for (std::size_t i = 0; i < v.repeat; ++i) s += v.message;
  return s;
}

// Feeds the message in pieces of `chunk` bytes (0: in one call).
std::string digest(MAC& mac, std::string const& message, std::size_t chunk) {
  mac.initialize();
  // Whole-message mode turns into one piece of the full size. For an empty message the step
  // becomes 1 so that it is never zero; the loop below then makes no update call at all, and the
  // digest comes from initialize and final alone.
  if (chunk == 0) chunk = message.size() == 0 ? 1 : message.size();
  for (std::size_t off = 0; off < message.size(); off += chunk)
    mac.update(message.data() + off, std::min(chunk, message.size() - off));
  std::vector<unsigned char> out(mac.getLength());
  mac.final(out.data(), out.size());
  return hex(out.data(), out.size());
}

std::vector<std::unique_ptr<MAC>> allHashes() {
  std::vector<std::unique_ptr<MAC>> v;
  v.emplace_back(new MD5);
  v.emplace_back(new SHA1);
  v.emplace_back(new SHA256);
  return v;
}

// Picks the vector's column by the type the object reports. SHA-256 is the default branch, so a
// further MAC type would be compared with the SHA-256 column until it gets its own case.
char const* expected(Vector const& v, MAC const& mac) {
  switch (mac.getType()) {
    case MAC::TYPE_MD5:
      return v.md5;
    case MAC::TYPE_SHA1:
      return v.sha1;
    default:
      return v.sha256;
  }
}

}  // namespace

TEST(MAC, PublishedVectorsWholeAndInPieces) {
  // Piece sizes that cross the 64-byte block and the 56-byte padding edge.
  std::size_t const chunks[] = {0, 1, 3, 55, 56, 63, 64, 65, 200};
  // One object per algorithm serves all vectors and piece sizes, so this also shows that
  // initialize clears what the previous message left behind.
  for (auto& mac : allHashes()) {
    for (auto const& v : kVectors) {
      char const* want = expected(v, *mac);
      if (want == nullptr) continue;
      std::string const message = expand(v);
      for (std::size_t chunk : chunks) {
        // The message of a million bytes runs only whole and in pieces of 63, which is already
        // 15874 update calls for each algorithm.
        if (v.repeat > 1000 && chunk != 0 && chunk != 63) continue;
        EXPECT_EQ(digest(*mac, message, chunk), want)
            << "type " << mac->getType() << " message size " << message.size() << " chunk " << chunk;
      }
    }
  }
}

TEST(MAC, LengthsAndTypes) {
  EXPECT_EQ(MD5().getLength(), 16u);
  EXPECT_EQ(SHA1().getLength(), 20u);
  EXPECT_EQ(SHA256().getLength(), 32u);
  EXPECT_EQ(MD5().getType(), MAC::TYPE_MD5);
  EXPECT_EQ(SHA1().getType(), MAC::TYPE_SHA1);
  EXPECT_EQ(SHA256().getType(), MAC::TYPE_SHA256);
}

TEST(MAC, ShortOutputWritesOnlyTheLeadingBytes) {
  for (auto& mac : allHashes()) {
    std::string const full = digest(*mac, "abc", 0);
    mac->initialize();
    mac->update("abc", 3);
    // 40 bytes leave at least 8 marked bytes behind the longest digest, the 32 of SHA-256, so a
    // write past the end shows up as a changed 0xEE.
    unsigned char out[40];
    std::memset(out, 0xEE, sizeof out);
    mac->final(out, 8);
    EXPECT_EQ(hex(out, 8), full.substr(0, 16));
    for (std::size_t i = 8; i < sizeof out; ++i)
      ASSERT_EQ(out[i], 0xEE) << "type " << mac->getType() << " wrote byte " << i;
    // A larger output area gets the digest and nothing more.
    std::memset(out, 0xEE, sizeof out);
    mac->initialize();
    mac->update("abc", 3);
    mac->final(out, sizeof out);
    EXPECT_EQ(hex(out, mac->getLength()), full);
    EXPECT_EQ(out[mac->getLength()], 0xEE);
  }
}

TEST(MAC, Sha1IsReadyAgainAfterFinal) {
  SHA1 sha;  // constructed ready to use
  sha.update("abc", 3);
  unsigned char first[20], second[20];
  sha.final(first, sizeof first);
  sha.update("abc", 3);  // no initialize in between
  sha.final(second, sizeof second);
  EXPECT_EQ(hex(first, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(second, 20), hex(first, 20));
}

TEST(MAC, EmptyUpdateAddsNothingAndIsTraced) {
  auto capture =
      std::make_unique<CryptoTest::TraceCapture>(Diagnose::Debug, std::vector<Diagnose::TraceTopic*>{&TRACE_CRYPTO});
  for (auto& mac : allHashes()) {
    capture->clear();
    mac->initialize();
    mac->update("ab", 2);
    // Neither a zero length with a valid pointer nor a null pointer with a non-zero length may
    // touch the running state, so "ab" and "c" still add up to the digest of "abc".
    mac->update("xyz", 0);
    mac->update(nullptr, 5);
    mac->update("c", 1);
    std::vector<unsigned char> out(mac->getLength());
    mac->final(out.data(), out.size());
    EXPECT_EQ(hex(out), digest(*mac, "abc", 0));
    std::vector<std::string> const records = capture->texts(Diagnose::Debug);
    // Exactly the two refused calls leave a record; the updates with real data, including those
    // inside digest(), leave none.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(capture->records()[0].topic, "Crypto");
    EXPECT_EQ(records[0].rfind("Null parameters! input=", 0), 0u) << records[0];
    EXPECT_NE(records[0].find(", length=0"), std::string::npos) << records[0];
    EXPECT_NE(records[1].find(", length=5"), std::string::npos) << records[1];
  }
  // Below Debug nothing is written.
  capture =
      std::make_unique<CryptoTest::TraceCapture>(Diagnose::Info, std::vector<Diagnose::TraceTopic*>{&TRACE_CRYPTO});
  SHA256 sha;
  sha.initialize();
  sha.update(nullptr, 0);
  EXPECT_TRUE(capture->records().empty());
}

TEST(MAC, Sha256ExtensionsAndPortablePathAgree) {
  if (!impl::sha256HasShaNi()) GTEST_SKIP() << "processor without SHA extensions";
  for (std::size_t blocks : {1u, 2u, 7u, 64u}) {
    std::vector<unsigned char> data = CryptoTest::pattern(64 * blocks, static_cast<unsigned>(blocks));
    std::uint32_t a[8], b[8];
    // Both paths start from the same eight words: the initial state times 1, 2 or 3, plus i in
    // word i. This covers chaining values other than the standard one.
    for (int seed = 0; seed < 3; ++seed) {
      for (int i = 0; i < 8; ++i)
        a[i] = b[i] = impl::SHA256InitialState[i] * (seed + 1) + static_cast<std::uint32_t>(i);
      impl::sha256TransformPortable(a, data.data(), blocks);
      impl::sha256TransformShaNi(b, data.data(), blocks);
      ASSERT_EQ(hex(a, sizeof a), hex(b, sizeof b)) << blocks << " blocks, seed " << seed;
    }
  }
}

TEST(MAC, ChecksumHex) {
  Crypto::FixedSizeBuffer<32, false> digest;
  // The remaining 30 bytes are zero. The first byte checks that a leading zero keeps both digits,
  // the second that letters are lower case.
  unsigned char bytes[32] = {0x00, 0xAB};
  digest.assign(bytes, sizeof bytes);
  mion::basic_string<char> text("old", Crypto::getAllocator());
  SHA256::getChecksumHex(digest, text, Crypto::getAllocator());
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(std::string(text.data(), 4), "00ab");
}

TEST(MAC, FactoriesMakeTheTypeOnTheAllocator) {
  CryptoTest::RecordingAllocator recording;
  // 0 and 4 lie outside the known types, so create returns an empty pointer and takes nothing from
  // the allocator.
  for (int type : {0, 4}) EXPECT_FALSE(MAC::create(static_cast<MAC::Type>(type), recording)) << type;
  {
    auto sha = MAC::create(MAC::TYPE_SHA256, recording);
    ASSERT_TRUE(sha);
    EXPECT_EQ(sha->getLength(), 32u);
    EXPECT_EQ(sha.get_allocator(), &recording);
    EXPECT_EQ(recording.sizes.size(), 1u);
    auto md5 = MAC::create(MAC::TYPE_MD5, recording);
    EXPECT_EQ(md5->getType(), MAC::TYPE_MD5);
    auto hmac = HMAC::create(HMAC::TYPE_SHA1, recording);
    EXPECT_EQ(hmac->getLength(), 20u);
    EXPECT_FALSE(HMAC::create(static_cast<HMAC::Type>(0), recording));
  }
  EXPECT_TRUE(recording.sizes.empty());  // all returned to the allocator
  // SHA-256, MD5 and HMAC objects; the refused HMAC type adds no fourth release.
  EXPECT_EQ(recording.freed.size(), 3u);
}
