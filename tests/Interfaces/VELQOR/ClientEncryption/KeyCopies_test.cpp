// Key copies and key pair public keys: the public key of a named key pair from
// the test server, a column key wrapped for one key pair and unwrapped again
// through the key cache's local key store, and which public keys the
// application vouched for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Interfaces/VELQOR/ClientEncryption/CipherFactory.hpp"
#include "Interfaces/VELQOR/ClientEncryption/KeyAdministration.hpp"
#include "Interfaces/VELQOR/ClientEncryption/KeyCache.hpp"
#include "Interfaces/VELQOR/ClientEncryption/TrustedPublicKeys.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "common/TempDirectory.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace {

using namespace VELQOR::ClientEncryption;
using qesa::test::TestServer;

// Set on the connection and also passed to the direct key cache calls. The two must agree, since
// decryptCek is given no password of its own, only the connection.
constexpr const char* kPassword = "Secret123";

struct KeyCopyItem : VELQOR::ConnectionItem {
  explicit KeyCopyItem(VELQOR::Connection* c) : ConnectionItem(c) {}
};

// Expands only the first entry of the exception, cut to the 512 byte buffer. The buffer starts
// zeroed, so an exception without entries gives an empty string.
std::string messageOf(const mion::exception& e) {
  e.mark_processed();
  char text[512] = {};
  if (e.begin() != e.end()) (void)e.begin()->expand(text, sizeof text);
  return text;
}

// The key cache is one instance shared by the whole process, so each test has to give it a fresh
// key store file and empty it, or keys stored by one test would be found by the next. The tests
// reach the cache directly to prepare keys and through the connection to use them.
class KeyCopiesTest : public request_cycle_test::RequestCycleTest {
 protected:
  // Only the test that talks to a server uses these options; the other two work on the fixture's
  // connection without connecting it.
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
    // The cache outlives the fixture, so it must let go of the file name here, before temp_ is
    // destroyed along with the fixture object.
    cache().setKeystoreFilename(nullptr);
    RequestCycleTest::TearDown();
  }
  static ClientEncryptionKeyCache& cache() { return ClientEncryptionKeyCache::getInstance(); }
  // Builds a recognisable id of sixteen consecutive bytes: id(0x10) holds 0x10 to 0x1f. Different
  // seeds give different ids, and equal seeds give equal ids, so a test can name the same key
  // twice without keeping the pointer.
  static UUIDPtr id(unsigned char seed) {
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(seed + i);
    return std::make_shared<UUID>(bytes);
  }

  // GoogleTest makes a new fixture object for each test, so each one has its own directory and its
  // own keys.dat.
  test_support::TempDirectory temp_{"qesa-keycopies"};
};

TEST_F(KeyCopiesTest, PublicKeysOfNamedKeyPairsComeFromTheServer) {
  TestServer server(options());
  ASSERT_EQ(connect(server), VELQOR_OK);
  struct Case {
    const char* name;  // as the application spells it; the server holds it verbatim
    // The SQL spelling as a delimited identifier, which keeps the case and allows the apostrophe
    // in it's. retrievePublicKey gets the bare name instead and has to cope with that apostrophe
    // itself.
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
  // Reading starts only after both pairs exist, so each lookup has to pick the right one by name
  // rather than return the only or the latest pair.
  for (const Case& c : cases) {
    UUIDPtr pairId;
    const KeyPairPtr pair = retrievePublicKey(*connection, c.name, pairId);
    ASSERT_TRUE(pair) << c.name;
    EXPECT_EQ(std::string(pair->getPublicKey(), pair->getPublicKeyLength()), c.publicKey);
    // The statement gave the server no private key, so the pair built from its answer has only the
    // public half.
    EXPECT_EQ(pair->getPrivateKey(), nullptr);
    ASSERT_TRUE(pairId);
    EXPECT_EQ(pairId->getHexString(), id(c.seed)->getHexString());
  }
  UUIDPtr none;
  try {
    (void)retrievePublicKey(*connection, "NOT THERE", none);
    // Reached only if the call returns normally; without it a missing exception would go
    // unnoticed.
    ADD_FAILURE() << "a key pair the server does not know";
  } catch (const mion::exception& e) {
    EXPECT_EQ(messageOf(e), "Failed to retrieve public key from the server");
  }
  // The id argument must stay unset when the lookup throws.
  EXPECT_FALSE(none);
}

TEST_F(KeyCopiesTest, KeyCopiesUnwrapOnlyWithTheLocalKeyPair) {
  KeyCopyItem item(connection);
  const KeyPairPtr pair = KeyGenerator::generateAsymmetricKeypair(CIPHER_RSAOAEP2048, item);
  ASSERT_TRUE(pair);
  // Stores the pair under id(1), the id that decryptCek is given below to find the private key.
  // Without this entry the copy could be made but not unwrapped.
  ASSERT_EQ(cache().storeClientKeypairInfo(id(1), "KP", pair, CIPHER_RSAOAEP2048, "DB", kPassword, item), VELQOR_OK);
  const CipherKeyPtr key = KeyGenerator::generateSymmetricKey(CIPHER_AES256CBC, item);
  ASSERT_TRUE(key);

  const SecretBytes copy = encryptCek(key, pair, CIPHER_RSAOAEP2048, item);
  // RSA output is as long as the modulus: 2048 bits / 8 = 256 bytes.
  ASSERT_EQ(copy.size(), 256u);
  const std::vector<unsigned char> bytes(copy.data(), copy.data() + copy.size());
  // Starts false, so the check after the call shows that decryptCek set it.
  bool found = false;
  const CipherKeyPtr plain = decryptCek(*connection, id(50), bytes, id(1), CIPHER_RSAOAEP2048, found, item);
  EXPECT_TRUE(found);
  ASSERT_TRUE(plain);
  // Built with explicit lengths because key bytes may contain zeros, at which a C string
  // comparison would stop.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain->getKey()), plain->getKeyLength()),
            std::string(reinterpret_cast<const char*>(key->getKey()), key->getKeyLength()));
  // Not cached: a second column key id is unwrapped from its copy as well.
  EXPECT_FALSE(cache().getColumnEncryptionKeyInfo(id(50), kPassword));

  // A key pair outside the local key store: no key, found false.
  KeyCopyItem other(connection);
  // found is still true from the call above, so the check that follows proves that this call wrote
  // false and did not just leave it alone.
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
  // Both the cut copy and the unknown pair id(2) would fail on the unwrapping path, so getting a
  // key shows that the cache is asked first.
  const CipherKeyPtr cached = decryptCek(*connection, id(60), cut, id(2), CIPHER_RSAOAEP2048, found, item);
  EXPECT_TRUE(found);
  // Compares the pointers, not the key bytes: the cached object itself is handed out.
  EXPECT_EQ(cached, key);
}

// An RSA public key and its fingerprint as `openssl pkey -pubin -outform DER | sha256sum` gives it.
constexpr const char* kPublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA4QnSJAO6Gbzl5owj6cZK\n"
    "0ZWa+z0CSveHD/C+aMYn0RcAhG3kUzw1XK5NoNkJfQBcpyh7kTxErT9D1SgcK5UY\n"
    "8vQ14LEHhrRGHMjnqaw6vxLv5HOTDOI2MLhJadh+63LOP8Yf6qlvHxC/gR0R+PFD\n"
    "z3amWPHa8JaMY7C6cNmteCmkENpfT+7TS0K501aMQ3/4rz54HdZX+0vEOq93TJkv\n"
    "Q2y5I6NL6ANnZ7JIGhuC1wVcERdaPR6I2hP+DoZbFnnIUYjr9K43bqdic2SU4ArR\n"
    "Y+6rEaKJz+HHIaGaSyptEG42obtbb+umHzSed/zmaPOkiAtFt/bP/lmXxm/itYTi\n"
    "+QIDAQAB\n"
    "-----END PUBLIC KEY-----\n";
// 64 lower-case hex digits for the 32 bytes of SHA-256, which is the form check() reports even
// when the property lists the key in upper case.
constexpr const char* kFingerprint = "d86652a6a81c0763418e172c75019225a7f7037825b85160ca4f9933b1c215d3";

TEST_F(KeyCopiesTest, PublicKeysAreVouchedForByFingerprintOrByTheLocalKeyStore) {
  KeyCopyItem item(connection);
  std::string oneLine = kPublicKey;
  // Takes out every newline, those beside the BEGIN and END markers included, so the whole key
  // stands on one line.
  std::erase(oneLine, '\n');
  const std::string crlf = std::string(kPublicKey) + "\r\n";
  struct Case {
    const char* listed;  // the connect property, or null
    std::string pem;
    bool vouched;
  };
  // Has the form of a fingerprint but matches neither key used here, so it is a valid list entry
  // that vouches for nothing.
  const std::string other(64, 'a');
  const std::string both = other + "," + kFingerprint;
  const Case cases[] = {{nullptr, kPublicKey, false},
                        {other.c_str(), kPublicKey, false},
                        {"D86652A6A81C0763418E172C75019225A7F7037825B85160CA4F9933B1C215D3", kPublicKey, true},
                        {both.c_str(), oneLine, true},
                        {kFingerprint, crlf, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listed != nullptr ? c.listed : "none") + " / " + c.pem);
    connection->m_connectProperties.put("CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS", c.listed);
    // Made anew in each pass, after the property is set, so that it works with this case's list.
    TrustedPublicKeys trusted(*connection, item);
    const TrustedPublicKeys::Check check = trusted.check(c.pem.data(), c.pem.size());
    // The fingerprint is expected for refused keys too, because notVouchedFor puts it in its
    // message.
    EXPECT_EQ(check.fingerprint, kFingerprint);
    // An assertion rather than an expectation, since the branch below dereferences check.key.
    ASSERT_EQ(check.key != nullptr, c.vouched);
    // The BEGIN marker has 26 characters and the END marker 24, so the substr below cuts out just
    // the base64 body. The expected key text is that body on a single line between the two
    // markers.
    if (c.vouched) {
      // The key wrapped for is the one fingerprinted, whatever the text's layout.
      EXPECT_EQ(std::string(check.key->getPublicKey(), check.key->getPublicKeyLength()),
                "-----BEGIN PUBLIC KEY-----\n" + oneLine.substr(26, oneLine.size() - 26 - 24) +
                    "\n-----END PUBLIC KEY-----\n");
    } else {
      const std::string why = TrustedPublicKeys::notVouchedFor("K\"P", check);
      // The quote inside the name K"P is doubled in the message, as in an SQL identifier.
      EXPECT_NE(why.find("key pair \"K\"\"P\" (SHA-256 fingerprint " + std::string(kFingerprint) + ") is not vouched"),
                std::string::npos)
          << why;
      EXPECT_NE(why.find("CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS"), std::string::npos) << why;
    }
  }
  // The last case listed kFingerprint. Left in place, it would vouch for kPublicKey and break the
  // final refusal below.
  connection->m_connectProperties.put("CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS", nullptr);

  // A key pair of the local key store needs no listing.
  const KeyPairPtr pair = KeyGenerator::generateAsymmetricKeypair(CIPHER_RSAOAEP2048, item);
  ASSERT_TRUE(pair);
  ASSERT_EQ(cache().storeClientKeypairInfo(id(1), "KP", pair, CIPHER_RSAOAEP2048, "DB", kPassword, item), VELQOR_OK);
  TrustedPublicKeys trusted(*connection, item);
  EXPECT_TRUE(trusted.check(pair->getPublicKey(), pair->getPublicKeyLength()).key);
  // Same checker, but this key is neither listed nor in the local key store, so the stored pair
  // does not open the way for others.
  EXPECT_FALSE(trusted.check(kPublicKey, std::strlen(kPublicKey)).key);

  // Text that holds no key cannot be fingerprinted.
  const TrustedPublicKeys::Check none = trusted.check("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----", 51);
  // The 51 characters passed are 26 for the BEGIN marker, one newline and 24 for the END marker,
  // with no key data between them.
  EXPECT_FALSE(none.key);
  EXPECT_TRUE(none.fingerprint.empty());
  // An empty fingerprint selects this other message, as there is nothing the application could
  // list.
  EXPECT_EQ(TrustedPublicKeys::notVouchedFor("KP", none),
            "the public key the server gave for key pair \"KP\" cannot be read");
}

}  // namespace
