// The key cache over a key store file of its own: password gate, key pairs
// through the store, column keys in memory only, and the client errors of
// key store failures; the key generator's text forms and the cipher factory.
#include "Interfaces/VELQOR/ClientEncryption/KeyCache.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Interfaces/VELQOR/ClientEncryption/CipherFactory.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TempDirectory.hpp"

namespace {

using namespace VELQOR::ClientEncryption;

// Strong enough for the check that refuses "weak"; a test that wants a mismatch uses another
// password of similar form.
constexpr const char* kCachePassword = "Secret123";

struct CacheItem : VELQOR::ConnectionItem {
  explicit CacheItem(VELQOR::Connection* c) : ConnectionItem(c) {}
  // Without an error the text may be a null pointer. It becomes an empty string here, so that
  // searching, comparing and streaming are always possible.
  std::string text() const { return m_error.getErrorText() != nullptr ? m_error.getErrorText() : ""; }
};

// The cache is one instance for the whole process, so each test points it at a file in its own
// temporary directory and takes that path away again before the directory member is destroyed.
class KeyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache().setKeystoreFilename(path_.c_str());
    // Drops keys an earlier test left in memory, which could otherwise be found without reading
    // this test's file.
    cache().clearCacheKeyInfo();
  }
  void TearDown() override {
    cache().setKeystoreFilename(nullptr);
    environment.releaseConnection(connection);
  }
  static ClientEncryptionKeyCache& cache() { return ClientEncryptionKeyCache::getInstance(); }
  // Gives 16 consecutive bytes from the seed, so id(1) is 1 to 16. Each call makes a new object;
  // lookups with a repeated seed therefore succeed only if ids are compared by value.
  UUIDPtr id(unsigned char seed) {
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(seed + i);
    return std::make_shared<UUID>(bytes);
  }

  VELQOR::Environment environment{*VELQOR::GetClientRuntime()};
  VELQOR::Connection* connection = environment.getConnection();
  // Must stay ahead of path_, whose initializer asks it for the file name.
  test_support::TempDirectory temp_{"qesa-keycache"};
  std::string path_ = temp_.file("keys.dat");
};

// The order of the steps matters: the refused passwords come while there is no file yet, the
// accepted one creates it, and the wrong one then meets an existing store.
TEST_F(KeyCacheTest, PasswordCheckCreatesTheStoreOrReportsWhy) {
  CacheItem weak(connection);
  EXPECT_EQ(cache().checkKeystorePassword("weak", weak), VELQOR_NOT_OK);
  EXPECT_NE(weak.text().find("Weak key store password."), std::string::npos) << weak.text();
  // The item's text joins both messages, the particular reason and the general failure to open.
  EXPECT_NE(weak.text().find("Opening of the Keystore failed."), std::string::npos);
  CacheItem empty(connection);
  EXPECT_EQ(cache().checkKeystorePassword(nullptr, empty), VELQOR_NOT_OK);
  EXPECT_NE(empty.text().find("A password is required"), std::string::npos) << empty.text();
  // Neither refused password may leave a file behind.
  EXPECT_EQ(::access(path_.c_str(), F_OK), -1);
  CacheItem ok(connection);
  EXPECT_EQ(cache().checkKeystorePassword(kCachePassword, ok), VELQOR_OK);
  EXPECT_EQ(::access(path_.c_str(), F_OK), 0);
  CacheItem wrong(connection);
  EXPECT_EQ(cache().checkKeystorePassword("Wrong1234", wrong), VELQOR_NOT_OK);
  EXPECT_EQ(wrong.text(), "The key store password provided is incorrect. Opening of the Keystore failed.");
}

// Follows one key pair through storing, reading back, use and dropping. The wrapped column key
// shows that the pair read from the file still works, not just that something was found.
TEST_F(KeyCacheTest, KeyPairsGoThroughTheStoreAndStillUnwrapColumnKeys) {
  CacheItem item(connection);
  const KeyPairPtr pair = KeyGenerator::generateAsymmetricKeypair(CIPHER_RSAOAEP2048, item);
  ASSERT_TRUE(pair) << item.text();
  ASSERT_EQ(cache().storeClientKeypairInfo(id(1), "pair", pair, CIPHER_RSAOAEP2048, "DB", kCachePassword, item),
            VELQOR_OK)
      << item.text();
  CacheItem again(connection);
  // An id can be stored once only; even the identical pair with the same name is refused.
  EXPECT_EQ(cache().storeClientKeypairInfo(id(1), "pair", pair, CIPHER_RSAOAEP2048, "DB", kCachePassword, again),
            VELQOR_NOT_OK);
  EXPECT_NE(again.text().find("A Key with that UUID already exists."), std::string::npos) << again.text();

  // Read back from the file, not from memory.
  cache().clearCacheKeyInfo();
  const ClientKeypairInfoPtr loaded = cache().getClientKeypairInfo(id(1), kCachePassword, item);
  ASSERT_TRUE(loaded) << item.text();
  EXPECT_EQ(loaded->m_cipherEnum, CIPHER_RSAOAEP2048);
  const CipherKeyPtr cek = KeyGenerator::generateSymmetricKey(CIPHER_AES256CBC, item);
  ASSERT_TRUE(cek);
  // Wrapping uses the pair still held from generation, unwrapping the one loaded from the file.
  // Getting the same 32 bytes back proves that the stored private key belongs to the original
  // public key.
  const CipherPtr wrap = CipherFactory::getCipher(pair, CIPHER_RSAOAEP2048, CIPHER_MODE_ENCRYPT, item);
  const CipherPtr unwrap = CipherFactory::getCipher(loaded->m_keypair, CIPHER_RSAOAEP2048, CIPHER_MODE_DECRYPT, item);
  ASSERT_TRUE(wrap && unwrap) << item.text();
  const SecretBytes copy = wrap->execute(cek->getKey(), cek->getKeyLength());
  const SecretBytes plain = unwrap->execute(copy.data(), copy.size());
  ASSERT_EQ(plain.size(), 32u);
  EXPECT_EQ(std::memcmp(plain.data(), cek->getKey(), 32), 0);

  auto ids = cache().getClientKeyPairIDs(kCachePassword, item);
  ASSERT_TRUE(ids);
  ASSERT_EQ(ids->size(), 1u);
  // Both sides are dereferenced because id(1) builds a new object, whose pointer would never
  // match.
  EXPECT_EQ(*(*ids)[0], *id(1));

  CacheItem missing(connection);
  EXPECT_FALSE(cache().getClientKeypairInfo(id(9), kCachePassword, missing));
  EXPECT_NE(missing.text().find("Key not found in key store. Failed to retrive a key with UUID '"), std::string::npos)
      << missing.text();
  // Dropping an id the store does not have counts as success, unlike looking it up, which returns
  // nothing and reports an error.
  EXPECT_EQ(cache().dropClientKeypairInfo(id(9), kCachePassword, item), VELQOR_OK);
  EXPECT_EQ(cache().dropClientKeypairInfo(id(1), kCachePassword, item), VELQOR_OK);
  ids = cache().getClientKeyPairIDs(kCachePassword, item);
  ASSERT_TRUE(ids);
  // A store without keys gives an empty list, not a null pointer; the null pointer is left to mean
  // failure.
  EXPECT_TRUE(ids->empty());
}

TEST_F(KeyCacheTest, ColumnKeysAreServedOnlyUnderTheSamePassword) {
  CacheItem item(connection);
  ASSERT_EQ(cache().checkKeystorePassword(kCachePassword, item), VELQOR_OK);
  ASSERT_TRUE(cache().getClientKeyPairIDs(kCachePassword, item));  // a successful open sets the gate
  const unsigned char bytes[32] = {1, 2, 3};
  auto key = std::make_shared<CipherKey>(bytes, sizeof bytes);
  cache().storeColumnEncryptionKeyInfo(id(5), key, CIPHER_AES256CBC, kCachePassword);
  // Same bytes but another object and another cipher, so the checks below can tell which of the
  // two entries was kept.
  auto other = std::make_shared<CipherKey>(bytes, sizeof bytes);
  cache().storeColumnEncryptionKeyInfo(id(5), other, CIPHER_ARIA256CBC, kCachePassword);  // the first stays
  const ColumnEncryptionKeyInfoPtr found = cache().getColumnEncryptionKeyInfo(id(5), kCachePassword);
  ASSERT_TRUE(found);
  // Compares pointers, not key bytes: the cache must return the very object stored first.
  EXPECT_EQ(found->m_key, key);
  EXPECT_EQ(found->m_cipherEnum, CIPHER_AES256CBC);
  // This query takes the raw id bytes and no password, so it tells only that the key is present.
  EXPECT_TRUE(cache().cekExistsInCache(id(5)->getBinaryRepresentation().data()));
  // A wrong password looks the same as a missing key here, since there is no item to take an
  // error.
  EXPECT_FALSE(cache().getColumnEncryptionKeyInfo(id(5), "Other1234"));
  CacheItem wrong(connection);
  EXPECT_EQ(cache().dropColumnEncryptionKeyInfo(id(5), "Other1234", wrong), VELQOR_NOT_OK);
  EXPECT_NE(wrong.text().find("The key store password provided is incorrect."), std::string::npos);
  // The refused drop must have left the key in place.
  EXPECT_TRUE(cache().getColumnEncryptionKeyInfo(id(5), kCachePassword));
  EXPECT_EQ(cache().dropColumnEncryptionKeyInfo(id(5), kCachePassword, item), VELQOR_OK);
  EXPECT_FALSE(cache().getColumnEncryptionKeyInfo(id(5), kCachePassword));
}

// The texts are compared in full, so their spelling is part of what is tested. Some carry the code
// in parentheses, others do not.
TEST_F(KeyCacheTest, KeyStoreCodesBecomeClientErrors) {
  struct Case {
    int code;
    const char* text;
  };
  // The caller's detail, here "t", follows the message, except for 1012, whose text leaves it out.
  const Case cases[] = {{2008, "An unexpected key store error occured (2008). t"},
                        {1014, "Key store file is invalid or corrupt (1014). t"},
                        {1019, "Key store file is not owned by the current user. t"},
                        {1012, "Failed to load the crypto provider."},
                        {2003, "Key not found in key store. t"}};
  for (const Case& c : cases) {
    CacheItem item(connection);
    EXPECT_EQ(cache().defaultKSErrorHandler(c.code, item, "t"), VELQOR_NOT_OK);
    EXPECT_EQ(item.text(), c.text);
  }
  CacheItem none(connection);
  // Code 0 is success: the detail is ignored and no error is recorded.
  EXPECT_EQ(cache().defaultKSErrorHandler(0, none, "t"), VELQOR_OK);
  EXPECT_EQ(none.m_error.getErrorCount(), 0u);
  CacheItem nullText(connection);
  (void)cache().defaultKSErrorHandler(2008, nullText, nullptr);
  // A null detail acts like an empty one, and the blank that separates it from the message
  // remains.
  EXPECT_EQ(nullText.text(), "An unexpected key store error occured (2008). ");
}

TEST_F(KeyCacheTest, KeyTextsAndFactoryRefusals) {
  CacheItem item(connection);
  const KeyPairPtr pair = KeyGenerator::generateAsymmetricKeypair(CIPHER_RSAOAEP2048, item);
  ASSERT_TRUE(pair);
  const SecretBytes der = KeyGenerator::getRawKeyBytesFromPemEncodedKey(
      CIPHER_RSAOAEP2048, pair->getPublicKey(), pair->getPublicKeyLength(), item, KeyGenerator::PEM_PUBLIC_KEY);
  ASSERT_FALSE(der.empty()) << item.text();
  const SecretBytes pem =
      KeyGenerator::createEncodedKey(CIPHER_RSAOAEP2048, der.data(), der.size(), item, KeyGenerator::PEM_PUBLIC_KEY);
  const std::string text(reinterpret_cast<const char*>(pem.data()), pem.size());
  // Three line ends mean a header, one unbroken line of base64 and a footer.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
  // Wrapped at 64 characters with CR LF: the same bytes.
  std::string wrapped = "-----BEGIN PUBLIC KEY-----\r\n";
  // The header with its line feed takes 27 characters, the footer with its own 25. The rest is the
  // base64 plus the line feed that ends it, so the last wrapped piece brings an additional line
  // break which decoding has to skip.
  const std::string body = text.substr(27, text.size() - 27 - 25);
  for (std::size_t i = 0; i < body.size(); i += 64) wrapped += body.substr(i, 64) + "\r\n";
  wrapped += "-----END PUBLIC KEY-----\r\n";
  const SecretBytes back = KeyGenerator::getRawKeyBytesFromPemEncodedKey(
      CIPHER_RSAOAEP2048, wrapped.data(), wrapped.size(), item, KeyGenerator::PEM_PUBLIC_KEY);
  // The sizes must agree first, or the comparison could read past the shorter buffer.
  ASSERT_EQ(back.size(), der.size());
  EXPECT_EQ(std::memcmp(back.data(), der.data(), der.size()), 0);

  CacheItem unknown(connection);
  // Only symmetric ciphers are accepted here; an RSA algorithm yields no key and an error text.
  EXPECT_FALSE(KeyGenerator::generateSymmetricKey(CIPHER_RSAOAEP2048, unknown));
  EXPECT_EQ(unknown.text(), "Unknown key algorithm specified.");
  const unsigned char bytes[32] = {};
  CacheItem quiet(connection);
  // A symmetric key with an RSA algorithm gives no cipher and no error either, so callers must
  // test the returned pointer.
  EXPECT_FALSE(CipherFactory::getCipher(std::make_shared<CipherKey>(bytes, 32), CIPHER_RSAOAEP2048, CIPHER_MODE_ENCRYPT,
                                        ENCRYPTION_RANDOM, quiet));
  EXPECT_EQ(quiet.m_error.getErrorCount(), 0u);
  CacheItem shortKey(connection);
  // With 31 bytes the key is one short of the 32 that AES-256 needs, and this refusal does record
  // an error.
  EXPECT_FALSE(CipherFactory::getCipher(std::make_shared<CipherKey>(bytes, 31), CIPHER_AES256CBC, CIPHER_MODE_ENCRYPT,
                                        ENCRYPTION_RANDOM, shortKey));
  EXPECT_EQ(shortKey.text(), "Failed to create cipher. The provided Key is NULL or the incorrect size");
  // Copied into a string before the variable is removed, because the pointer from getenv may not
  // outlive that. The variable belongs to the whole process, so it is set again right after the
  // call.
  const std::string saved = std::getenv("SECUDIR");
  ::unsetenv("SECUDIR");
  CacheItem noLibrary(connection);
  // Key length, algorithm and mode are all valid, which leaves the removed variable as the cause
  // of the failure.
  EXPECT_FALSE(CipherFactory::getCipher(std::make_shared<CipherKey>(bytes, 32), CIPHER_AES256CBC, CIPHER_MODE_ENCRYPT,
                                        ENCRYPTION_RANDOM, noLibrary));
  ::setenv("SECUDIR", saved.c_str(), 1);
  EXPECT_NE(noLibrary.text().find("zyrcrypto library was not initialized."), std::string::npos);
}

}  // namespace
