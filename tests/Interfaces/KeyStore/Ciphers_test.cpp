// Column ciphers over the maker's crypto library: output layouts, IV handling,
// padding and the mappings of algorithm names, checked against NIST vectors.
#include "Interfaces/KeyStore/Ciphers.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Crypto/Shared/Ciphers/CipherRSA.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Interfaces/KeyStore/UUID.hpp"
#include "common/HexTestSupport.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using namespace VELQOR::ClientEncryption;
using test_support::hex;
using test_support::unhex;

// NIST SP 800-38A F.2.5 (CBC-AES256.Encrypt).
const std::vector<unsigned char> kNistKey = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const std::vector<unsigned char> kNistIV = unhex("000102030405060708090a0b0c0d0e0f");

// Passes the byte count through unchanged, so a key of the wrong length gets as far as the
// cipher's constructor. The refusal test below relies on this with its 31-byte key.
CipherKeyPtr key(const std::vector<unsigned char>& bytes) {
  return std::make_shared<CipherKey>(bytes.data(), bytes.size());
}

// Turns a thrown mion::exception into its error number, so that a refusal can be compared in one
// line. 0 means the call returned normally. An exception of another type isn't caught here and
// fails the test by itself.
int errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const mion::exception& e) {
    e.mark_processed();
    return e.error_no();
  }
  return 0;
}

TEST(ColumnCipher, AesMatchesNistVectorAndPadsAWholeBlock) {
  CipherAES256CBC enc(key(kNistKey), CIPHER_MODE_ENCRYPT, ENCRYPTION_RANDOM);
  enc.setIV(kNistIV.data(), kNistIV.size());
  const auto plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  const SecretBytes out = enc.execute(plain.data(), plain.size());
  ASSERT_EQ(out.size(), 48u);  // a multiple of 16 gets a whole block of 0x10
  // Compares only the first 32 bytes: the published vector has no padding, so it says nothing
  // about the third block.
  EXPECT_EQ(hex(out.data(), 32), "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");

  CipherAES256CBC dec(key(kNistKey), CIPHER_MODE_DECRYPT, ENCRYPTION_RANDOM);
  // The IV was not prepended to the output above, so the decrypting side has to be given the same
  // one separately.
  dec.setIV(kNistIV.data(), kNistIV.size());
  const SecretBytes back = dec.execute(out.data(), out.size());
  EXPECT_EQ(hex(back.data(), back.size()), hex(plain.data(), plain.size()));
}

TEST(ColumnCipher, OutputLayoutsOfBothBlockCiphers) {
  // The expected size is (plain / 16 + 1) * 16, plus 16 when the IV is prepended. For 100 bytes
  // that is 6 + 1 = 7 blocks, 112 bytes, and 128 with the IV. 15 bytes still fit one block, while
  // 16 need a second one for the padding.
  struct Case {
    std::size_t plain;
    bool prepend;
    std::size_t expected;
  };
  const Case cases[] = {{0, false, 16},  {1, false, 16}, {15, false, 16}, {16, false, 32},
                        {17, false, 32}, {0, true, 32},  {16, true, 48},  {100, true, 128}};
  for (CipherEnum algorithm : {CIPHER_AES256CBC, CIPHER_ARIA256CBC}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(algorithm) + " plain " + std::to_string(c.plain));
      std::vector<unsigned char> plain(c.plain);
      // Because 7 is odd, the values don't repeat within 256 bytes, so blocks that were swapped or
      // repeated would show in the comparison.
      for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>(i * 7);
      // Held through the common base class, so that the steps after the branch are the same for
      // both algorithms.
      std::unique_ptr<BlockIVCipher> enc, dec;
      if (algorithm == CIPHER_AES256CBC) {
        enc = std::make_unique<CipherAES256CBC>(key(kNistKey), CIPHER_MODE_ENCRYPT, ENCRYPTION_RANDOM);
        dec = std::make_unique<CipherAES256CBC>(key(kNistKey), CIPHER_MODE_DECRYPT, ENCRYPTION_RANDOM);
      } else {
        enc = std::make_unique<CipherARIA256CBC>(key(kNistKey), CIPHER_MODE_ENCRYPT, ENCRYPTION_RANDOM);
        dec = std::make_unique<CipherARIA256CBC>(key(kNistKey), CIPHER_MODE_DECRYPT, ENCRYPTION_RANDOM);
      }
      // The same IV object goes to both ciphers: the encrypting one here, the decrypting one
      // further down. Without that the first block would not decrypt to the plain text.
      const CipherIVPtr iv = enc->generateIV(plain.data(), plain.size());
      enc->setIV(iv);
      enc->prependIVToOutput(c.prepend);
      const SecretBytes out = enc->execute(plain.data(), plain.size());
      ASSERT_EQ(out.size(), c.expected);
      std::size_t skip = 0;
      if (c.prepend) {
        EXPECT_EQ(hex(out.data(), 16), hex(iv->getIV(), 16));
        // The decrypting cipher is given the IV through setIV and expects cipher text alone, so
        // the prepended 16 bytes are stepped over: of 128 bytes, 112 are handed on.
        skip = 16;
      }
      dec->setIV(iv);
      // Prepending applies to encryption only. A decrypting cipher ignores the request, the getter
      // stays false, and the plain text below comes back without 16 extra bytes in front.
      dec->prependIVToOutput(true);
      EXPECT_FALSE(dec->shouldPrependIVToOutput());
      const SecretBytes back = dec->execute(out.data() + skip, out.size() - skip);
      EXPECT_EQ(hex(back.data(), back.size()), hex(plain.data(), plain.size()));
    }
  }
}

TEST(ColumnCipher, DeterministicIVOnlyWhereAsked) {
  const auto plain = unhex("01070809");
  // Builds a new cipher for each call, so equal results can't come from state kept between calls.
  // With the IV prepended, the returned hex covers both the IV and the cipher text.
  auto once = [&](EncryptionTypeEnum type) {
    CipherAES256CBC enc(key(kNistKey), CIPHER_MODE_ENCRYPT, type);
    enc.setIV(enc.generateIV(plain.data(), plain.size()));
    enc.prependIVToOutput(true);
    const SecretBytes out = enc.execute(plain.data(), plain.size());
    return hex(out.data(), out.size());
  };
  EXPECT_EQ(once(ENCRYPTION_DETERMINISTIC), once(ENCRYPTION_DETERMINISTIC));
  EXPECT_NE(once(ENCRYPTION_RANDOM), once(ENCRYPTION_RANDOM));
  // The deterministic IV is the head of SHA-256(key || plain text).
  CipherAES256CBC enc(key(kNistKey), CIPHER_MODE_ENCRYPT, ENCRYPTION_DETERMINISTIC);
  const CipherIVPtr a = enc.generateIV(plain.data(), plain.size());
  // Same key, but only the first three of the four plain bytes: a shorter text must lead to
  // another IV.
  const CipherIVPtr b = enc.generateIV(plain.data(), 3);
  EXPECT_NE(hex(a->getIV(), 16), hex(b->getIV(), 16));
}

TEST(ColumnCipher, RefusesBadKeysIVsAndPadding) {
  // One byte short of the 32 that a 256-bit key needs.
  const std::vector<unsigned char> shortKey(31, 1);
  EXPECT_EQ(errorOf([&] { CipherAES256CBC c(key(shortKey), CIPHER_MODE_ENCRYPT, ENCRYPTION_RANDOM); }), 200606);
  EXPECT_EQ(errorOf([&] { CipherARIA256CBC c(nullptr, CIPHER_MODE_ENCRYPT, ENCRYPTION_RANDOM); }), 200606);
  EXPECT_EQ(errorOf([&] { RSAKeyPair p("x", 1, nullptr, 0); }), 200606);

  CipherAES256CBC enc(key(kNistKey), CIPHER_MODE_ENCRYPT, ENCRYPTION_RANDOM);
  const unsigned char byte = 1;
  // Has to run before any successful setIV on this cipher, since the missing IV is what is being
  // tested. The two calls after it hand over an IV that is one byte short and a null pointer.
  EXPECT_EQ(errorOf([&] { enc.execute(&byte, 1); }), 200607);  // no IV yet
  EXPECT_EQ(errorOf([&] { enc.setIV(kNistIV.data(), 15); }), 200607);
  EXPECT_EQ(errorOf([&] { enc.setIV(CipherIVPtr()); }), 200607);

  // Plain blocks whose last byte is 17 or 0, encrypted without padding by a
  // cipher of our own making: the first is refused, the second keeps its length.
  for (unsigned char last : {17, 0}) {
    std::vector<unsigned char> block(16, 0x41);
    block[15] = last;
    CipherAES256CBC raw(key(kNistKey), CIPHER_MODE_ENCRYPT, ENCRYPTION_RANDOM);
    raw.setIV(kNistIV.data(), 16);
    // In CBC the first cipher block depends only on the key, the IV and the first plain block.
    // Cutting the result to 16 bytes drops the padding block and leaves a valid message whose last
    // plain byte is the chosen one.
    const SecretBytes sealed = raw.execute(block.data(), block.size());  // 32 bytes; first block is ours
    CipherAES256CBC dec(key(kNistKey), CIPHER_MODE_DECRYPT, ENCRYPTION_RANDOM);
    dec.setIV(kNistIV.data(), 16);
    // A padding count can't exceed the block size of 16, so 17 is an error. A count of 0 removes
    // nothing, and all 16 bytes come back.
    if (last == 17) {
      EXPECT_EQ(errorOf([&] { dec.execute(sealed.data(), 16); }), 200610);
    } else {
      EXPECT_EQ(dec.execute(sealed.data(), 16).size(), 16u);
    }
  }
}

TEST(ColumnCipher, RsaWrapsAColumnKeyAndRefusesOversizedInput) {
  Crypto::CipherRSA generator(getVarbenCryptoProvider());
  generator.generateKeyPair(2048);
  Crypto::DynamicBuffer pub, priv;
  generator.exportPublicKey(Crypto::Provider::RSA_KEY_FORMAT_2, pub);
  generator.exportPrivateKey(Crypto::Provider::RSA_KEY_FORMAT_2, priv);
  RSAKeyPair pair(reinterpret_cast<const char*>(pub.get()), pub.size_used(), reinterpret_cast<const char*>(priv.get()),
                  priv.size_used());
  CipherRSAOAEP2048 enc(&pair, CIPHER_MODE_ENCRYPT);
  CipherRSAOAEP2048 dec(&pair, CIPHER_MODE_DECRYPT);
  // 2048 bits are 256 bytes: RSA output is as long as the modulus, however short the input, here a
  // 32-byte key.
  EXPECT_EQ(enc.getEncryptedOutputSize(), 256u);
  const SecretBytes wrapped = enc.execute(kNistKey.data(), kNistKey.size());
  ASSERT_EQ(wrapped.size(), 256u);
  const SecretBytes back = dec.execute(wrapped.data(), wrapped.size());
  EXPECT_EQ(hex(back.data(), back.size()), hex(kNistKey.data(), kNistKey.size()));

  const std::vector<unsigned char> tooLong(257, 1);
  // 257 bytes are one more than the modulus holds. Empty input gets the same error number, even
  // with a valid pointer.
  EXPECT_EQ(errorOf([&] { dec.execute(tooLong.data(), tooLong.size()); }), 200609);
  EXPECT_EQ(errorOf([&] { enc.execute(tooLong.data(), 0); }), 200609);
  EXPECT_EQ(errorOf([&] { enc.setIV(kNistIV.data(), 16); }), 200608);
  EXPECT_EQ(errorOf([&] { CipherRSAOAEP2048 c(nullptr, CIPHER_MODE_ENCRYPT); }), 200606);
  // A public-only pair cannot decrypt: the provider refuses.
  RSAKeyPair publicOnly(reinterpret_cast<const char*>(pub.get()), pub.size_used());
  CipherRSAOAEP2048 noPrivate(&publicOnly, CIPHER_MODE_DECRYPT);
  // Checks only that there is an error, without tying the test to a particular number.
  EXPECT_NE(errorOf([&] { noPrivate.execute(wrapped.data(), wrapped.size()); }), 0);
}

TEST(ColumnCipher, AlgorithmMappings) {
  EXPECT_EQ(getCipherAlgorithmFromString("aes-256-cbc"), CIPHER_AES256CBC);
  // Upper and lower case are treated alike, but a trailing space is not trimmed and makes the name
  // unknown.
  EXPECT_EQ(getCipherAlgorithmFromString("AES-256-CBC "), CIPHER_UNKNOWN);
  EXPECT_EQ(getCipherAlgorithmFromString("Rsa-Oaep-2048"), CIPHER_RSAOAEP2048);
  EXPECT_EQ(getCipherAlgorithmFromString("ARIA-256-CBC"), CIPHER_ARIA256CBC);
  EXPECT_EQ(getCipherAlgorithmFromString(nullptr), CIPHER_UNKNOWN);
  EXPECT_EQ(getCipherAlgorithmFromKeyStoreCode(1), CIPHER_RSAOAEP2048);
  EXPECT_EQ(getKeyStoreAlgorithmFromCipher(CIPHER_AES256CBC), 0);
  // Lengths are in bytes: for RSA the size of the modulus, for the block ciphers the 256-bit key.
  EXPECT_EQ(getCipherKeyLength(CIPHER_RSAOAEP2048), 256u);
  EXPECT_EQ(getCipherKeyLength(CIPHER_ARIA256CBC), 32u);
}

TEST(ColumnCipher, WithoutSecudirNoProvider) {
  const std::string saved = std::getenv("SECUDIR");
  ::unsetenv("SECUDIR");
  const int error = errorOf([] { getVarbenCryptoProvider(); });
  ::setenv("SECUDIR", saved.c_str(), 1);
  // Once loaded the library stays; before, the provider refuses without SECUDIR.
  EXPECT_EQ(error, 200602);
}

TEST(KeyIdentifiers, ThreeFormsOfOneUUID) {
  unsigned char bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(i);
  const UUID id(bytes);
  EXPECT_EQ(id.getCanonicalString(), "00010203-0405-0607-0809-0A0B0C0D0E0F");
  // The class writes its text forms in upper case, while UUIDToString below writes lower case.
  // Code comparing the two as strings has to allow for that.
  EXPECT_EQ(id.getHexString(), "000102030405060708090A0B0C0D0E0F");
  EXPECT_EQ(hex(id.getBinaryRepresentation().data(), 16), hex(bytes, 16));
  // 36 characters and the terminator. The same call with a size of 36 is refused further down, as
  // the terminator would not fit.
  char text[37];
  ASSERT_TRUE(VELQOR::StUtils::UUIDToString(text, sizeof text, bytes, 16));
  EXPECT_STREQ(text, "00010203-0405-0607-0809-0a0b0c0d0e0f");
  EXPECT_FALSE(VELQOR::StUtils::UUIDToString(text, 36, bytes, 16));

  struct Case {
    const char* text;
    bool accepted;
  };
  // Both letter cases are accepted. The refused texts are one character short, one too long, 36
  // characters with the last dash one place late, and one with a character that is not a hex
  // digit.
  const Case cases[] = {
      {"00010203-0405-0607-0809-0A0B0C0D0E0F", true},  {"00010203-0405-0607-0809-0a0b0c0d0e0f", true},
      {"00010203-0405-0607-0809-0a0b0c0d0e0", false},  {"00010203-0405-0607-0809-0a0b0c0d0e0f0", false},
      {"00010203-0405-0607-08090-a0b0c0d0e0f", false}, {"0001020g-0405-0607-0809-0a0b0c0d0e0f", false}};
  for (const Case& c : cases) {
    unsigned char out[16] = {};
    EXPECT_EQ(VELQOR::StUtils::StringToUUID(out, 16, c.text, unsigned(std::strlen(c.text))), c.accepted) << c.text;
    if (c.accepted) {
      EXPECT_EQ(hex(out, 16), hex(bytes, 16));
    }
  }
  unsigned char a[16], b[16];
  VELQOR::StUtils::GenerateUUID(a);
  VELQOR::StUtils::GenerateUUID(b);
  EXPECT_NE(hex(a, 16), hex(b, 16));
}

TEST(KeyIdentifiers, HexHelpersAndPasswordPolicy) {
  const unsigned char data[] = {0xAB, 0x01};
  // Two bytes give four digits and a terminator, so 5 is the smallest size that works and 4 is
  // refused.
  char out[5];
  ASSERT_TRUE(VELQOR::StUtils::BinaryToHex(out, sizeof out, data, 2));
  EXPECT_STREQ(out, "ab01");
  EXPECT_FALSE(VELQOR::StUtils::BinaryToHex(out, 4, data, 2));
  unsigned char back[2];
  EXPECT_TRUE(VELQOR::StUtils::HexToBinary(back, 2, "AB01", 4));
  // An odd number of digits can't form whole bytes.
  EXPECT_FALSE(VELQOR::StUtils::HexToBinary(back, 2, "AB0", 3));
  EXPECT_FALSE(VELQOR::StUtils::HexToBinary(back, 2, "AB0x", 4));
  // Each weak password but the empty one misses a single rule: seven characters only, no upper
  // case, no lower case, no digit. The accepted one has nine characters, so a length of eight is
  // not covered here.
  for (const char* weak : {"Short1a", "alllower1", "ALLUPPER1", "NoDigitsHere", ""}) {
    EXPECT_FALSE(VELQOR::StUtils::CheckPasswordAgainstPolicy(weak)) << weak;
  }
  EXPECT_TRUE(VELQOR::StUtils::CheckPasswordAgainstPolicy("Passw0rdX"));
}

}  // namespace
