// The LDAP method step by step: its first message, the final request that the
// test server's own LDAP code decrypts back to the password, every refused key
// offer with its text, and the pause for a missing password.
#include "Authentication/Client/Manager/MethodLDAP.hpp"
#include "Authentication/AuthTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Authentication::Client::EvalStatus;
using Authentication::Client::MethodLDAP;
using AuthTest::Bytes;
using AuthTest::errorOf;
using AuthTest::nested;
using AuthTest::Param;
using AuthTest::split;
using Step = AuthTest::MethodStep;
using CryptoTest::hex;
using CryptoTest::pattern;
using CryptoTest::unhex;

namespace {

// RSA keys made once per test process: the server's 2048-bit key and a
// 1024-bit one, each as private key and public PEM.
struct Keys {
  // The function-local static runs the constructor on the first call only, so both tests that need
  // keys share one slow key generation. The object lives until the process ends, which keeps
  // key.pem in place for the test server's code, which is handed its path and not its contents.
  static Keys const& instance() {
    static Keys keys;
    return keys;
  }
  // Must stay declared before privateKey: members are initialised in declaration order, and
  // privateKey's initialiser calls dir.file().
  CryptoTest::ScratchDir dir{"qesa-ldap"};
  std::string privateKey = dir.file("key.pem");
  Bytes publicKey, shortPublicKey;

 private:
  Keys() {
    // The commands are joined with &&, so a failing openssl call stops the chain and the later
    // files are not made. The bare file names are the ones dir.file() resolves below.
    dir.run(
        "openssl genrsa -out key.pem 2048 && openssl rsa -in key.pem -pubout -out pub.pem"
        " && openssl genrsa -out short.pem 1024 && openssl rsa -in short.pem -pubout -out shortpub.pem");
    std::string const pub = CryptoTest::readFile(dir.file("pub.pem"));
    std::string const shortPub = CryptoTest::readFile(dir.file("shortpub.pem"));
    publicKey.assign(pub.begin(), pub.end());
    shortPublicKey.assign(shortPub.begin(), shortPub.end());
  }
};

// With the provider the logon driver gives it.
class Initiator : public MethodLDAP::Initiator {
 public:
  Initiator() : MethodLDAP::Initiator("LDAPUSER", 8, mion::allocator::global_allocator()) {
    setProvider(Crypto::Provider::Provider::getInstance(Crypto::Provider::OPENSSL));
  }
  // Copies the used part of the nonce out of the base class. The tests call it after the first
  // step, since a key offer has to echo what that step sent.
  Bytes clientNonce() const { return Bytes(m_ClientNonce.get(), m_ClientNonce.get() + m_ClientNonce.size_used()); }
};

// A key offer as the server sends it, with the parts a case changes.
struct Offer {
  // Has no default: each test copies it from its own Initiator after the first step.
  Bytes nonceEcho;
  // 16 bytes is the shortest nonce accepted and 64 the longest; RefusedKeyOffers tries 15 and 65.
  Bytes serverNonce = pattern(16, 7);
  Bytes publicKey = Keys::instance().publicKey;
  Bytes capability = {1};
  // Two outer parameters, the method name and one nested block. The order of the four
  // sub-parameters matters, as the method reads them by position.
  std::vector<Param> message() const { return {"LDAP", nested({nonceEcho, serverNonce, publicKey, capability})}; }
};

// The password the test server reads from a final request.
std::string serverReads(Bytes const& data, Bytes const& serverNonce) {
  // One request line goes in: the key's path, then the nonce and the client's data in hex. One
  // line comes back, the password in hex.
  std::vector<std::string> out =
      AuthTest::oracle({"ldap " + Keys::instance().privateKey + " " + hex(serverNonce) + " " + hex(data)});
  // A failure is returned as text, so the caller's comparison fails and prints the reason. The
  // prefix cannot be mistaken for a password, because R is not a hex digit.
  if (out.size() != 1 || out[0].rfind("ERR", 0) == 0) return "oracle: " + (out.empty() ? "" : out[0]);
  Bytes const password = unhex(out[0]);
  return std::string(password.begin(), password.end());
}

}  // namespace

TEST(MethodLDAP, ExchangeTheServerDecrypts) {
  struct Case {
    std::string password;
    std::size_t serverNonce;
    // The plaintext is the password, one more byte and the server nonce, padded up to a multiple
    // of 16. For the second case that is 8 + 1 + 64 = 73, giving 80.
    std::size_t encryptedPassword;  // bytes
  } const cases[] = {
      // 5 + 1 + 16 = 22 bytes of plaintext, padded to 32.
      {"Ldap1", 16, 32},
      {"Ldap1234", 64, 80},
      // 494 + 1 + 16 = 511 bytes: the largest that fits, padded to 512.
      {std::string(494, 'p'), 16, 512},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.password.size());
    // A new object for each case, because one that has authenticated refuses further messages, as
    // the end of this loop checks.
    Initiator m;
    ASSERT_TRUE(m.setPlainVerifier(c.password.data(), c.password.size()));
    // The empty parameter list stands for the start of the logon, when the server has not sent
    // anything yet.
    Step first = AuthTest::evaluate(m, {});
    ASSERT_TRUE(first.ok) << errorOf(m);
    EXPECT_EQ(first.status, Authentication::Client::EvalStatus_CONTINUE);
    ASSERT_EQ(first.output.size(), 2u);
    EXPECT_EQ(first.output[0], Bytes({'L', 'D', 'A', 'P'}));
    std::vector<Bytes> const sub = split(first.output[1].data(), first.output[1].size());
    ASSERT_EQ(sub.size(), 2u);
    EXPECT_EQ(sub[0], m.clientNonce());
    EXPECT_EQ(sub[0].size(), 64u);
    EXPECT_EQ(hex(sub[1]), "0100000000000000");

    Offer offer;
    offer.nonceEcho = m.clientNonce();
    offer.serverNonce = pattern(c.serverNonce, 9);
    Step final = AuthTest::evaluate(m, offer.message());
    ASSERT_TRUE(final.ok) << errorOf(m);
    EXPECT_EQ(final.status, Authentication::Client::EvalStatus_FINAL);
    ASSERT_EQ(final.output.size(), 2u);
    std::vector<Bytes> const parts = split(final.output[1].data(), final.output[1].size());
    ASSERT_EQ(parts.size(), 2u);
    // One RSA block under the 2048-bit key: 2048 / 8 = 256 bytes, whatever the password's length.
    EXPECT_EQ(parts[0].size(), 256u);
    EXPECT_EQ(parts[1].size(), c.encryptedPassword);
    // The sizes above would also fit wrongly encrypted data; only decrypting with the private key
    // and the same server nonce shows that the password arrives intact.
    EXPECT_EQ(serverReads(final.output[1], offer.serverNonce), c.password);

    // The final reply is not examined beyond its head.
    Step done = AuthTest::evaluate(m, {"LDAP", Bytes{}});
    EXPECT_TRUE(done.ok) << errorOf(m);
    EXPECT_EQ(done.status, Authentication::Client::EvalStatus_AUTHENTICATED);
    EXPECT_TRUE(m.isAuthenticated());
    EXPECT_FALSE(AuthTest::evaluate(m, {"LDAP", Bytes{}}).ok);
  }
}

TEST(MethodLDAP, RefusedKeyOffers) {
  struct Case {
    char const* what;
    // A plain function pointer is enough, since the lambdas capture nothing; each spoils one part
    // of an otherwise valid offer.
    void (*change)(Offer&);
    // The last row needs 495 + 1 + 16 = 512 bytes of plaintext, one more than the 511 that still
    // fit.
    std::size_t passwordLength;
    char const* error;
  } const cases[] = {
      {"1024-bit key", [](Offer& o) { o.publicKey = Keys::instance().shortPublicKey; }, 8,
       "rsaenc.getKeySize has wrong size: 1024"},
      {"581-byte key", [](Offer& o) { o.publicKey = pattern(581, 1); }, 8,
       "publicKey.size_used() has wrong length: 581"},
      {"capability 02", [](Offer& o) { o.capability = {2}; }, 8, "capabilityResult has wrong content: 2"},
      {"two-byte capability",
       [](Offer& o) {
         // The first byte is the accepted value, so only the length can cause the refusal.
         o.capability = {1, 0};
       },
       8, "capabilityResult has wrong size: 2"},
      {"nonce echo differs", [](Offer& o) { o.nonceEcho[63] ^= 1; }, 8, "clientNonceResp not equal m_clientNonce"},
      {"short nonce echo", [](Offer& o) { o.nonceEcho.pop_back(); }, 8, "clientNonceResp not equal m_clientNonce"},
      {"server nonce shorter than the IV", [](Offer& o) { o.serverNonce = pattern(15, 2); }, 8,
       "server nonce too short (15)"},
      {"server nonce longer than the key buffer", [](Offer& o) { o.serverNonce = pattern(65, 2); }, 8,
       "server nonce too long (65)"},
      {"password too long", [](Offer&) {}, 495, "Unexpected length: 512"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    Initiator m;
    std::string const password(c.passwordLength, 'x');
    ASSERT_TRUE(m.setPlainVerifier(password.data(), password.size()));
    ASSERT_TRUE(AuthTest::evaluate(m, {}).ok);
    Offer offer;
    // Must come before change(): two cases edit the echo in place, and indexing byte 63 or calling
    // pop_back() on an empty vector would be undefined.
    offer.nonceEcho = m.clientNonce();
    c.change(offer);
    Step s = AuthTest::evaluate(m, offer.message());
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.status, Authentication::Client::EvalStatus_FAILED);
    // A refused offer leaves nothing to send to the server.
    EXPECT_TRUE(s.output.empty());
    EXPECT_EQ(errorOf(m), c.error);
    EXPECT_EQ(m.getInternalStatus(), MethodLDAP::ERROR);
  }

  // Messages wrong in their structure, which Offer cannot express because it always builds four
  // sub-parameters under the name LDAP.
  struct Shape {
    char const* what;
    std::vector<Param> message;
    // The method name in the text is the expected one, not the one received, and the parameter
    // count includes the name itself.
    char const* error;
  } const shapes[] = {
      {"three sub-parameters",
       {"LDAP", nested({pattern(64), pattern(16), pattern(3)})},
       "Wrong count of subParameters (3)"},
      {"other method", {"X509", nested({pattern(64)})}, "Wrong method name (LDAP)"},
      {"three parameters", {"LDAP", Bytes{}, Bytes{}}, "Wrong count of parameters (3)"},
  };
  for (Shape const& c : shapes) {
    SCOPED_TRACE(c.what);
    Initiator m;
    ASSERT_TRUE(m.setPlainVerifier("Ldap1234", 8));
    ASSERT_TRUE(AuthTest::evaluate(m, {}).ok);
    EXPECT_FALSE(AuthTest::evaluate(m, c.message).ok);
    EXPECT_EQ(errorOf(m), c.error);
  }
}

TEST(MethodLDAP, KeyOfferBeforeThePassword) {
  Initiator m;
  ASSERT_TRUE(AuthTest::evaluate(m, {}).ok);
  Offer offer;
  offer.nonceEcho = m.clientNonce();
  Step waiting = AuthTest::evaluate(m, offer.message());
  EXPECT_TRUE(waiting.ok);
  // A missing password is a pause and not a failure: the step succeeds with no output, and the
  // object stays usable.
  EXPECT_EQ(waiting.status, Authentication::Client::EvalStatus_CREDENTIAL_MISSING);
  EXPECT_TRUE(waiting.output.empty());
  EXPECT_EQ(m.getInternalStatus(), MethodLDAP::REQUEST_VERIFIED);
  ASSERT_TRUE(m.setPlainVerifier("Ldap1234", 8));
  // The same offer is passed in again after the password is set. Its echo still matches, so the
  // pause must keep the client nonce of the first step.
  Step final = AuthTest::evaluate(m, offer.message());
  EXPECT_TRUE(final.ok) << errorOf(m);
  EXPECT_EQ(final.status, Authentication::Client::EvalStatus_FINAL);
  EXPECT_EQ(serverReads(final.output[1], offer.serverNonce), "Ldap1234");
}

// Without a crypto provider that starts, not even the first message is made.
TEST(MethodLDAP, NoUsableProvider) {
  Initiator m;
  // The maker's library is not on this system: its provider does not start.
  m.setProvider(Crypto::Provider::Provider::getInstance(Crypto::Provider::VARBENCRYPTO));
  // With the password set, the provider is the only thing lacking, so the failure below cannot
  // come from a missing credential.
  ASSERT_TRUE(m.setPlainVerifier("Ldap1234", 8));
  Step first = AuthTest::evaluate(m, {});
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.status, Authentication::Client::EvalStatus_FAILED);
  EXPECT_TRUE(first.output.empty());
  EXPECT_EQ(m.getInternalStatus(), MethodLDAP::ERROR);
}
