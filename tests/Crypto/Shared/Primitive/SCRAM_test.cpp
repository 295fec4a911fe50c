// SCRAM proofs against values computed independently by scram_vectors.py.
#include "Crypto/Shared/Primitive/SCRAM.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Primitive/HMACSHA256.hpp"
#include "Crypto/Shared/Primitive/SCRAMPBKDF2SHA256.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Crypto::Primitive;
using CryptoTest::hex;

namespace {

// Fixed inputs of the expected values below: changing the password, the salt or a challenge makes
// all four tables wrong. The salt has 16 bytes because the PBKDF2 variant accepts no other length.
std::string const kPassword = "Qesa-Passw0rd!";
std::vector<unsigned char> const kSalt = CryptoTest::pattern(16, 7);
std::vector<unsigned char> const kServerChallenge = CryptoTest::pattern(48, 11);
std::vector<unsigned char> const kClientChallenge = CryptoTest::pattern(64, 13);

// Hex of the three keys and two proofs for one variant. Each string has two digits per digest
// byte, so 64 for SHA-256, 40 for SHA-1 and 32 for MD5.
struct Expected {
  char const* clientKey;
  char const* storedKey;
  char const* serverKey;
  char const* clientProof;
  char const* serverProof;
};

Expected const kPlainSha256 = {"318187ed6fefa5e168500a40e24d4b0e9a14212e8fb87aaa2ba4a4b0e207d3fb",
                               "4029c72f5025610b9bc0f58c69f2056373ab96b74d4c5aeb6cd446ede80c9cd2",
                               "c21bf90e746dbea052030d1ec97cded1c5f3b9a9ba71741e7a1c2ddb1ccc7a74",
                               "18278c18a2e631dcc7962c01bb60681fad5f7ccf1cf89ab864465948cc2417f6",
                               "ec68acaf6c1e2bc30b9c335f0c09c826a8cb77e42047a1dfbdfa87119000da7c"};
Expected const kPlainSha1 = {"0fa7966730b6889f37197d4611d2e71d3ae38887", "190ec2e04ef2f2580391cfb7332406b1ea14c0e2",
                             "42a387d17b313c60625508cbd8f2d303c5c62420", "98de9cec527b0b476e03a824796fb32552177f8d",
                             "0683c4c978d6c29dc97cfa609bd116dbd1a325c0"};
Expected const kPlainMd5 = {"c9e2864a1eb61e296d9f8af8a537d1dc", "69e35eba758ff3792470aab27df6026c",
                            "f451db2ffea717d37b022609c52e3045", "70eaaac3f796aa0d517a87c6b3cc48c7",
                            "d8bbb249f8b290d60083572d2f92f5a0"};
// Holds for 15000 rounds, the count passed in the Pbkdf2Proofs test; another count gives other
// keys and proofs.
Expected const kPbkdf2 = {"df8688fbe3e49b3cd5bf58df477bbc5383747fbf9fcdd95588064eb6f0607d3b",
                          "ea6c65572eb586f7a2b7ed25cab9f6d8c3190dc69159e15815a2493f088d923b",
                          "1149e35b4c4fa8e3484fb9c3cb56e4f928aeda24532c033b6a4afa08d7db0b37",
                          "fd9b2e0d7dfddf7110997c3377786a4172e763f781027d8b75578cafcb98b465",
                          "2f463ac17503bf506e866390e2dd3ca75e6742993c7b0d1273d87c3ba71e926a"};

// Shows the scratch areas, which must be empty after every proof.
template <class Base>
class Inspectable : public Base {
 public:
  using Base::Base;
  // The scratch area is four digests long, 128 bytes for SHA-256 and 64 for MD5. `this->` is
  // required because the members come from a base class that depends on the template parameter.
  bool scratchIsZero() const {
    for (std::size_t i = 0; i < 4 * this->m_Length; ++i)
      if (this->m_Scratch[i] != 0) return false;
    return true;
  }
};

// Runs client, enrolment and server side for one variant. It is a template so that scratchIsZero
// can be called on either Inspectable type.
template <class Scram>
void checkProofs(Scram& scram, Expected const& want) {
  std::size_t const L = scram.getLength();
  std::vector<unsigned char> clientProof(L), serverProof(L);
  EXPECT_EQ(scram.generateClient(clientProof.data(), serverProof.data(), kClientChallenge.data(),
                                 kClientChallenge.size(), kSalt.data(), kSalt.size(), kServerChallenge.data(),
                                 kServerChallenge.size(), kPassword.data(), kPassword.size()),
            0);
  EXPECT_EQ(hex(clientProof), want.clientProof);
  EXPECT_EQ(hex(serverProof), want.serverProof);
  EXPECT_TRUE(scram.scratchIsZero());

  // The verifier is what a server would store. It is derived from password and salt alone, so no
  // challenge is passed.
  std::vector<unsigned char> stored(L), server(L), client(L), storedNoClient(L), serverNoClient(L);
  scram.generateVerifier(stored.data(), server.data(), kSalt.data(), kSalt.size(), kPassword.data(), kPassword.size(),
                         client.data());
  EXPECT_EQ(hex(client), want.clientKey);
  EXPECT_EQ(hex(stored), want.storedKey);
  EXPECT_EQ(hex(server), want.serverKey);
  // The client key is an optional output: with a null pointer the two stored values come out
  // unchanged.
  scram.generateVerifier(storedNoClient.data(), serverNoClient.data(), kSalt.data(), kSalt.size(), kPassword.data(),
                         kPassword.size(), nullptr);
  EXPECT_EQ(storedNoClient, stored);
  EXPECT_EQ(serverNoClient, server);

  // The server's side accepts the proof and computes the same server proof.
  std::vector<unsigned char> verified(L);
  // verify gets the stored key and the server key but no password. It returns 0 for a matching
  // proof and writes the server proof, which must equal the one the client computed for itself.
  EXPECT_EQ(
      scram.verify(clientProof.data(), verified.data(), kClientChallenge.data(), kClientChallenge.size(), kSalt.data(),
                   kSalt.size(), kServerChallenge.data(), kServerChallenge.size(), stored.data(), server.data()),
      0);
  EXPECT_EQ(verified, serverProof);
  // One flipped bit must be enough for a refusal with -1. The 0xEE fill then shows that no server
  // proof is written for a client that failed.
  clientProof[0] ^= 1;
  std::vector<unsigned char> untouched(L, 0xEE);
  EXPECT_EQ(
      scram.verify(clientProof.data(), untouched.data(), kClientChallenge.data(), kClientChallenge.size(), kSalt.data(),
                   kSalt.size(), kServerChallenge.data(), kServerChallenge.size(), stored.data(), server.data()),
      -1);
  EXPECT_EQ(untouched, std::vector<unsigned char>(L, 0xEE));
}

}  // namespace

TEST(SCRAM, PlainProofsForEachHash) {
  Inspectable<SCRAM> sha256(SCRAM::HASH_SHA256, Crypto::getAllocator());
  EXPECT_EQ(sha256.getLength(), 32u);
  checkProofs(sha256, kPlainSha256);
  Inspectable<SCRAM> sha1(SCRAM::HASH_SHA1, Crypto::getAllocator());
  checkProofs(sha1, kPlainSha1);
  Inspectable<SCRAM> md5(SCRAM::HASH_MD5, Crypto::getAllocator());
  EXPECT_EQ(md5.getLength(), 16u);
  checkProofs(md5, kPlainMd5);
  auto made = SCRAM::create(SCRAM::HASH_SHA1, Crypto::getAllocator());
  EXPECT_EQ(made->getLength(), 20u);
}

TEST(SCRAM, Pbkdf2Proofs) {
  Inspectable<SCRAMPBKDF2SHA256> scram(15000, Crypto::getAllocator());
  checkProofs(scram, kPbkdf2);
}

TEST(SCRAM, PlainSaltedPasswordIsOneHmacWithoutBlockCounter) {
  // The client key is H(S). With S = HMAC(password, salt) it matches; with the
  // published Hi(password, salt, 1), which appends a block counter, it does not.
  auto clientKeyFrom = [](std::string const& extra) {
    HMACSHA256 hmac;
    unsigned char salted[32], key[32];
    hmac.initialize(kPassword.data(), kPassword.size());
    hmac.update(kSalt.data(), kSalt.size());
    // With no extra bytes the HMAC covers the salt alone, which is the plain variant; four extra
    // bytes act as the block counter of PBKDF2.
    if (!extra.empty()) hmac.update(extra.data(), extra.size());
    hmac.final(salted, sizeof salted);
    SHA256 sha;
    sha.initialize();
    sha.update(salted, sizeof salted);
    sha.final(key, sizeof key);
    return hex(key, 32);
  };
  EXPECT_EQ(clientKeyFrom(""), kPlainSha256.clientKey);
  // The length 4 is needed: built from the literal alone the string would end at its first zero
  // byte and be empty, and the test would repeat the line above.
  EXPECT_NE(clientKeyFrom(std::string("\x00\x00\x00\x01", 4)), kPlainSha256.clientKey);
}

TEST(SCRAM, SaltAndServerChallengeOrderMatters) {
  SCRAM scram(SCRAM::HASH_SHA256, Crypto::getAllocator());
  unsigned char proof[32], serverProof[32], swappedProof[32], swappedServer[32];
  // Both values are 16 bytes long, so swapping them changes no length and only the order can
  // account for different proofs.
  std::vector<unsigned char> const salt = CryptoTest::pattern(16, 1);
  std::vector<unsigned char> const challenge = CryptoTest::pattern(16, 2);
  scram.generateClient(proof, serverProof, kClientChallenge.data(), kClientChallenge.size(), salt.data(), 16,
                       challenge.data(), 16, "pw", 2);
  scram.generateClient(swappedProof, swappedServer, kClientChallenge.data(), kClientChallenge.size(), challenge.data(),
                       16, salt.data(), 16, "pw", 2);
  EXPECT_NE(hex(proof, 32), hex(swappedProof, 32));
  EXPECT_NE(hex(serverProof, 32), hex(swappedServer, 32));
}

TEST(SCRAM, GenerateChecksThePasswordLengthForActionZero) {
  SCRAM scram(SCRAM::HASH_SHA256, Crypto::getAllocator());
  unsigned char proof[32], viaGenerate[32];
  std::vector<unsigned char> const key = CryptoTest::pattern(32, 5);
  // The fixed-length action wants a password as long as the digest: 31 bytes against 32 give -2
  // and 32 are accepted.
  EXPECT_EQ(scram.generate(proof, nullptr, "c", 1, "s", 1, "n", 1, key.data(), 31, SCRAM::ACTION_FIXED_LENGTH_PASSWORD),
            -2);
  EXPECT_EQ(
      scram.generate(viaGenerate, nullptr, "c", 1, "s", 1, "n", 1, key.data(), 32, SCRAM::ACTION_FIXED_LENGTH_PASSWORD),
      0);
  // With the length accepted, generate yields the same client proof as generateClient. The server
  // proof is optional here too, hence the null pointers.
  scram.generateClient(proof, nullptr, "c", 1, "s", 1, "n", 1, key.data(), 32);
  EXPECT_EQ(hex(proof, 32), hex(viaGenerate, 32));
  // Five bytes pass, since this action sets no such length.
  EXPECT_EQ(scram.generate(proof, nullptr, "c", 1, "s", 1, "n", 1, key.data(), 5, SCRAM::ACTION_ANY_PASSWORD), 0);
}

TEST(SCRAM, RefusedArguments) {
  EXPECT_CRYPTO_THROW(SCRAM(static_cast<SCRAM::HashType>(4), Crypto::getAllocator()), mion::invalid_argument,
                      "SCRAM hash type 4 is not supported");
  SCRAMPBKDF2SHA256 scram(15000, Crypto::getAllocator());
  unsigned char proof[32];
  // 17 bytes, so that both refused lengths, one below and one above 16, stay inside the array.
  std::vector<unsigned char> const salt = CryptoTest::pattern(17, 3);
  for (std::size_t length : {15u, 17u})
    EXPECT_CRYPTO_THROW(scram.generateClient(proof, nullptr, "c", 1, salt.data(), length, "n", 1, "pw", 2),
                        mion::runtime_error, "SaltLength must be 16 but is " + std::to_string(length));
}
