// The X.509 method step by step against key stores made with openssl: the
// final request that the test server's own code accepts, stores checked and
// read where the back-end opens them, the stores it refuses before anything is
// sent, the refused nonces and the user name the CONNECT reply names.
#include "Authentication/Client/Manager/MethodX509.hpp"
#include "Authentication/AuthTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "Crypto/Shared/X509/CertificateStore.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Authentication::Client::EvalStatus;
using Authentication::Client::MethodX509;
using AuthTest::Bytes;
using AuthTest::errorOf;
using AuthTest::nested;
using AuthTest::Param;
using AuthTest::split;
using Step = AuthTest::MethodStep;
using CryptoTest::hex;
using CryptoTest::pattern;

namespace {

// A CA, a user's key and certificate with the CA beside them (owner only), the
// same readable by its group, a self-signed certificate without a chain, a
// certificate without its key, and the user's key and chain as PKCS#12.
struct Stores {
  static Stores const& instance() {
    static Stores stores;
    return stores;
  }
  CryptoTest::ScratchDir dir{"qesa-x509"};
  std::string ca = dir.file("ca.pem");
  std::string chained = dir.file("chained.store");
  std::string loose = dir.file("loose.store");
  std::string selfSigned = dir.file("self.store");
  std::string certificateOnly = dir.file("cert.only");
  std::string pkcs12 = dir.file("user.p12");  // for a PSE of the maker's library

 private:
  Stores() {
    dir.run(
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=CA"
        " && openssl req -newkey rsa:2048 -nodes -keyout user.key -out user.csr -subj /CN=X509USER"
        " && openssl x509 -req -in user.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out user.pem"
        " -days 1 -sha256 && cat user.key user.pem ca.pem > chained.store"
        " && cp chained.store loose.store && cat ca.key ca.pem > self.store"
        " && cp ca.pem cert.only && chmod 600 chained.store self.store cert.only && chmod 640 loose.store"
        " && openssl pkcs12 -export -in user.pem -inkey user.key -certfile ca.pem -passout pass:pw -out user.p12");
  }
};

// With the provider the logon driver gives it.
class X509Method : public MethodX509 {
 public:
  explicit X509Method(std::string const& store) : MethodX509(mion::allocator::global_allocator()) {
    setProvider(Crypto::Provider::Provider::getInstance(Crypto::Provider::OPENSSL));
    setKeyStore(store.c_str());
  }
};

}  // namespace

TEST(MethodX509, SignedRequestTheServerAccepts) {
  Stores const& s = Stores::instance();
  struct Case {
    std::string store;
    std::size_t nonce;
    std::size_t chain;  // certificates
    char const* subject;
  } const cases[] = {
      {s.chained, 64, 1, "X509USER"},
      {s.chained, 200, 1, "X509USER"},
      // No chain: one empty parameter in its place.
      {s.selfSigned, 64, 0, "CA"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.store + " " + std::to_string(c.nonce));
    X509Method m(c.store);
    Step first = AuthTest::evaluate(m, {});
    ASSERT_TRUE(first.ok) << errorOf(m);
    EXPECT_EQ(first.status, Authentication::Client::EvalStatus_CONTINUE);
    ASSERT_EQ(first.output.size(), 2u);
    EXPECT_EQ(first.output[0], Bytes({'X', '5', '0', '9'}));
    EXPECT_TRUE(first.output[1].empty());

    Bytes const nonce = pattern(c.nonce, 4);
    Step final = AuthTest::evaluate(m, {"X509", nonce});
    ASSERT_TRUE(final.ok) << errorOf(m);
    EXPECT_EQ(final.status, Authentication::Client::EvalStatus_FINAL);
    ASSERT_EQ(final.output.size(), 2u);
    std::vector<Bytes> const parts = split(final.output[1].data(), final.output[1].size());
    ASSERT_EQ(parts.size(), 3u);
    std::vector<Bytes> const chain = split(parts[1].data(), parts[1].size());
    EXPECT_EQ(chain.size(), c.chain == 0 ? 1u : c.chain);
    if (c.chain == 0) {
      EXPECT_TRUE(chain[0].empty());
    }
    EXPECT_EQ(parts[2].size(), 256u);  // RSA 2048
    std::vector<std::string> const verdict =
        AuthTest::oracle({"x509 " + s.ca + " " + hex(nonce) + " " + hex(final.output[1])});
    EXPECT_EQ(verdict, std::vector<std::string>{c.subject});
    // A signature over another nonce is refused by the same code.
    std::vector<std::string> const replayed =
        AuthTest::oracle({"x509 " + s.ca + " " + hex(pattern(c.nonce, 5)) + " " + hex(final.output[1])});
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0].rfind("ERR", 0), 0u);

    // The CONNECT reply names the user; further parameters are ignored.
    Step done = AuthTest::evaluate(m, {"X509", nested({"X509USER", "more"})});
    ASSERT_TRUE(done.ok) << errorOf(m);
    EXPECT_EQ(done.status, Authentication::Client::EvalStatus_AUTHENTICATED);
    EXPECT_STREQ(m.getLogonName().c_str(), "X509USER");
    EXPECT_TRUE(m.isAuthenticated());
    EXPECT_FALSE(AuthTest::evaluate(m, {"X509", nested({"X509USER"})}).ok);
  }
}

// PEM text over the maker's library: an in-memory store signs what the
// server's code accepts. In a child process, since the library needs a SECUDIR
// and its provider, once started, stays for the process.
TEST(MethodX509, PemTextOverTheMakersLibrary) {
  Stores const& s = Stores::instance();
  std::string const text = CryptoTest::readFile(s.chained);
  auto run = [&](std::string const& pem) {
    char dir[] = "/tmp/qesa-x509-secudir-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::exit(3);
    ::setenv("SECUDIR", dir, 1);
    MethodX509 m(mion::allocator::global_allocator());
    m.setProvider(Crypto::Provider::Provider::getInstance(Crypto::Provider::VARBENCRYPTO));
    m.setKeyStore(pem.c_str());
    Step const first = AuthTest::evaluate(m, {});
    bool ok = first.ok;
    if (ok) {
      Bytes const nonce = pattern(64, 4);
      Step const final = AuthTest::evaluate(m, {"X509", nonce});
      ok = final.ok && final.output.size() == 2 &&
           AuthTest::oracle({"x509 " + s.ca + " " + hex(nonce) + " " + hex(final.output[1])}) ==
               std::vector<std::string>{"X509USER"};
    }
    std::fprintf(stderr, "[%s]\n", errorOf(m).c_str());
    (void)std::system((std::string("rm -rf ") + dir).c_str());
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(run(text), ::testing::ExitedWithCode(0), "");
  // The user's certificate without its CA: refused before anything is sent.
  std::string const noCa = text.substr(0, text.rfind("-----BEGIN CERTIFICATE-----"));
  EXPECT_EXIT(run(noCa), ::testing::ExitedWithCode(1), "Could not create certificate store");
}

// A PSE named relative to SECUDIR lies there, and its mode is checked there:
// one its group may read is refused, naming the file. In a child process, as
// above.
TEST(MethodX509, PseUnderSecudirIsCheckedWhereItIsRead) {
  Stores const& s = Stores::instance();
  std::string const p12 = CryptoTest::readFile(s.pkcs12);
  auto run = [&] {
    char dir[] = "/tmp/qesa-x509-secudir-XXXXXX";
    if (::mkdtemp(dir) == nullptr) std::exit(3);
    ::setenv("SECUDIR", dir, 1);
    Crypto::Provider::Provider* provider = Crypto::Provider::Provider::getInstance(Crypto::Provider::VARBENCRYPTO);
    mion::basic_string<char> password("pw", mion::allocator::global_allocator());
    bool ok =
        provider->initialize() && Crypto::X509::CertificateStore::createInstance(
                                      Crypto::Provider::VARBENCRYPTO, "user.pse", mion::allocator::global_allocator())
                                      ->importPKCS12(p12.data(), p12.size(), password);
    std::string const pse = std::string(dir) + "/user.pse";
    auto logon = [&] {
      MethodX509 m(mion::allocator::global_allocator());
      m.setProvider(provider);
      m.setKeyStore("user.pse");
      Step const first = AuthTest::evaluate(m, {});
      std::fprintf(stderr, "[%s]\n", errorOf(m).c_str());
      if (!first.ok) return errorOf(m);
      Bytes const nonce = pattern(64, 4);
      Step const final = AuthTest::evaluate(m, {"X509", nonce});
      bool const accepted = final.ok && final.output.size() == 2 &&
                            AuthTest::oracle({"x509 " + s.ca + " " + hex(nonce) + " " + hex(final.output[1])}) ==
                                std::vector<std::string>{"X509USER"};
      return std::string(accepted ? "accepted" : "refused by the server");
    };
    ok = ok && ::chmod(pse.c_str(), 0600) == 0 && logon() == "accepted";
    ok = ok && ::chmod(pse.c_str(), 0640) == 0 &&
         logon() == "Key store is accessible by other users than its owner: " + pse;
    (void)std::system((std::string("rm -rf ") + dir).c_str());
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// The key, the certificate and the chain all come from the file as it was
// when it was checked, whatever becomes of it later.
TEST(MethodX509, TheStoreIsReadOnceWhereItWasChecked) {
  Stores const& s = Stores::instance();
  CryptoTest::ScratchDir dir("qesa-x509-once");
  std::string const store = dir.file("store.pem");
  dir.run("cp '" + s.chained + "' store.pem && chmod 600 store.pem");
  X509Method m(store);
  ASSERT_TRUE(AuthTest::evaluate(m, {}).ok) << errorOf(m);
  dir.run("echo junk > store.pem");
  Bytes const nonce = pattern(64, 4);
  Step const final = AuthTest::evaluate(m, {"X509", nonce});
  ASSERT_TRUE(final.ok) << errorOf(m);
  ASSERT_EQ(final.output.size(), 2u);
  std::vector<Bytes> const parts = split(final.output[1].data(), final.output[1].size());
  ASSERT_EQ(parts.size(), 3u);
  std::vector<Bytes> const chain = split(parts[1].data(), parts[1].size());
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_FALSE(chain[0].empty());
  EXPECT_EQ(AuthTest::oracle({"x509 " + s.ca + " " + hex(nonce) + " " + hex(final.output[1])}),
            std::vector<std::string>{"X509USER"});
}

// Stores refused in the first step, before anything goes to the server.
TEST(MethodX509, RefusedStores) {
  Stores const& s = Stores::instance();
  struct Case {
    char const* what;
    char const* store;  // null: none given
    std::string error;
  } const cases[] = {
      {"none", nullptr, "No key store or PEM found"},
      {"empty", "", "No key store or PEM found"},
      {"readable by others", s.loose.c_str(), "Key store is accessible by other users than its owner: " + s.loose},
      {"missing file", "/nonexistent/store.pem", "Could not create certificate store"},
      // Without the blank it names a store file, not PEM text.
      {"-----BEGIN", "-----BEGIN", "Could not create certificate store"},
      {"no private key", s.certificateOnly.c_str(), "Certificate store has no private key"},
      // PEM text needs an in-memory store, which only the maker's library has.
      {"PEM text", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    MethodX509 m(mion::allocator::global_allocator());
    m.setProvider(Crypto::Provider::Provider::getInstance(Crypto::Provider::OPENSSL));
    m.setKeyStore(c.store);
    Step first = AuthTest::evaluate(m, {});
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.status, Authentication::Client::EvalStatus_FAILED);
    EXPECT_TRUE(first.output.empty());
    EXPECT_EQ(errorOf(m), c.error);
    EXPECT_EQ(m.getInternalStatus(), MethodX509::ERROR);
  }
  // A null store name keeps the one given before.
  X509Method kept(s.chained);
  kept.setKeyStore(nullptr);
  EXPECT_TRUE(AuthTest::evaluate(kept, {}).ok) << errorOf(kept);
}

TEST(MethodX509, RefusedServerMessages) {
  struct Case {
    char const* what;
    std::vector<Param> nonce;
    char const* error;
  } const cases[] = {
      {"63-byte nonce", {"X509", pattern(63, 1)}, "server nonce too short (63)"},
      {"other method", {"JWT", pattern(64, 1)}, "Wrong method name (X509)"},
      {"three parameters", {"X509", pattern(64, 1), "x"}, "Wrong count of parameters (3)"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    X509Method m(Stores::instance().chained);
    ASSERT_TRUE(AuthTest::evaluate(m, {}).ok) << errorOf(m);
    Step s = AuthTest::evaluate(m, c.nonce);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.status, Authentication::Client::EvalStatus_FAILED);
    EXPECT_EQ(errorOf(m), c.error);
  }
  // A CONNECT reply whose second parameter is no collection.
  X509Method m(Stores::instance().chained);
  ASSERT_TRUE(AuthTest::evaluate(m, {}).ok);
  ASSERT_TRUE(AuthTest::evaluate(m, {"X509", pattern(64, 1)}).ok) << errorOf(m);
  EXPECT_FALSE(AuthTest::evaluate(m, {"X509", Bytes{9, 9, 9}}).ok);
  EXPECT_EQ(errorOf(m), "Could not read subparameters");
}
