// Key copies and key pair public keys: the public key of a named key pair from
// the test server, and a column key wrapped for one key pair and unwrapped
// again through the key cache's local key store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Interfaces/VELQOR/ClientEncryption/CipherFactory.hpp"
#include "Interfaces/VELQOR/ClientEncryption/KeyAdministration.hpp"
#include "Interfaces/VELQOR/ClientEncryption/KeyCache.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "common/TempDirectory.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace {

using namespace VELQOR::ClientEncryption;
using qesa::test::TestServer;

constexpr const char* kPassword = "Secret123";

struct KeyCopyItem : VELQOR::ConnectionItem {
  explicit KeyCopyItem(VELQOR::Connection* c) : ConnectionItem(c) {}
};

std::string messageOf(const mion::exception& e) {
  e.mark_processed();
  char text[512] = {};
  if (e.begin() != e.end()) (void)e.begin()->expand(text, sizeof text);
  return text;
}

class KeyCopiesTest : public request_cycle_test::RequestCycleTest {
 protected:
  static TestServer::Options options() {
    TestServer::Options o;
    o.extraArguments = {"--cse-version", "3"};
    return o;
  }
  void SetUp() override {
    cache().setKeystoreFilename(temp_.file("keys.dat").c_str());
    cache().clearCacheKeyInfo();
    connection->m_keystorePassword.set(kPassword, std::int64_t(std::strlen(kPassword)),
                                       VELQOR_StringEncodingType::Ascii);
  }
  void TearDown() override {
    cache().setKeystoreFilename(nullptr);
    RequestCycleTest::TearDown();
  }
  static ClientEncryptionKeyCache& cache() { return ClientEncryptionKeyCache::getInstance(); }
  static UUIDPtr id(unsigned char seed) {
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(seed + i);
    return std::make_shared<UUID>(bytes);
  }

  test_support::TempDirectory temp_{"qesa-keycopies"};
};

TEST_F(KeyCopiesTest, PublicKeysOfNamedKeyPairsComeFromTheServer) {
  TestServer server(options());
  ASSERT_EQ(connect(server), VELQOR_OK);
  struct Case {
    const char* name;  // as the application spells it; the server holds it verbatim
    const char* quoted;
    unsigned char seed;
    const char* publicKey;
  };
  const Case cases[] = {{"KP", "\"KP\"", 0x10, "PUBLIC KEY ONE"}, {"it's", "\"it's\"", 0x20, "PUBLIC KEY TWO"}};
  for (const Case& c : cases) {
    const std::string sql = std::string("CREATE CLIENTSIDE ENCRYPTION KEYPAIR ") + c.quoted +
                            " ALGORITHM 'RSA-OAEP-2048' ENCODED PUBLIC KEYVALUE '" + c.publicKey + "' KEYPAIR ID '" +
                            id(c.seed)->getHexString() + "'";
    ASSERT_EQ(run(sql.c_str()), VELQOR_OK) << sql;
  }
  for (const Case& c : cases) {
    UUIDPtr pairId;
    const KeyPairPtr pair = retrievePublicKey(*connection, c.name, pairId);
    ASSERT_TRUE(pair) << c.name;
    EXPECT_EQ(std::string(pair->getPublicKey(), pair->getPublicKeyLength()), c.publicKey);
    EXPECT_EQ(pair->getPrivateKey(), nullptr);
    ASSERT_TRUE(pairId);
    EXPECT_EQ(pairId->getHexString(), id(c.seed)->getHexString());
  }
  UUIDPtr none;
  try {
    (void)retrievePublicKey(*connection, "NOT THERE", none);
    ADD_FAILURE() << "a key pair the server does not know";
  } catch (const mion::exception& e) {
    EXPECT_EQ(messageOf(e), "Failed to retrieve public key from the server");
  }
  EXPECT_FALSE(none);
}

TEST_F(KeyCopiesTest, KeyCopiesUnwrapOnlyWithTheLocalKeyPair) {
  KeyCopyItem item(connection);
  const KeyPairPtr pair = KeyGenerator::generateAsymmetricKeypair(CIPHER_RSAOAEP2048, item);
  ASSERT_TRUE(pair);
  ASSERT_EQ(cache().storeClientKeypairInfo(id(1), "KP", pair, CIPHER_RSAOAEP2048, "DB", kPassword, item), VELQOR_OK);
  const CipherKeyPtr key = KeyGenerator::generateSymmetricKey(CIPHER_AES256CBC, item);
  ASSERT_TRUE(key);

  const SecretBytes copy = encryptCek(key, pair, CIPHER_RSAOAEP2048, item);
  ASSERT_EQ(copy.size(), 256u);
  const std::vector<unsigned char> bytes(copy.data(), copy.data() + copy.size());
  bool found = false;
  const CipherKeyPtr plain = decryptCek(*connection, id(50), bytes, id(1), CIPHER_RSAOAEP2048, found, item);
  EXPECT_TRUE(found);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain->getKey()), plain->getKeyLength()),
            std::string(reinterpret_cast<const char*>(key->getKey()), key->getKeyLength()));
  // Not cached: a second column key id is unwrapped from its copy as well.
  EXPECT_FALSE(cache().getColumnEncryptionKeyInfo(id(50), kPassword));

  // A key pair outside the local key store: no key, found false.
  KeyCopyItem other(connection);
  EXPECT_FALSE(decryptCek(*connection, id(50), bytes, id(2), CIPHER_RSAOAEP2048, found, other));
  EXPECT_FALSE(found);

  // A copy of another length than the key pair's block is refused, not read past.
  const std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + 100);
  try {
    (void)decryptCek(*connection, id(50), cut, id(1), CIPHER_RSAOAEP2048, found, item);
    ADD_FAILURE() << "a cut key copy";
  } catch (const mion::exception& e) {
    EXPECT_EQ(messageOf(e), "The key copy has the wrong length.");
  }

  // A key in the cache is served without its copy.
  cache().storeColumnEncryptionKeyInfo(id(60), key, CIPHER_AES256CBC, kPassword);
  const CipherKeyPtr cached = decryptCek(*connection, id(60), cut, id(2), CIPHER_RSAOAEP2048, found, item);
  EXPECT_TRUE(found);
  EXPECT_EQ(cached, key);
}

}  // namespace
