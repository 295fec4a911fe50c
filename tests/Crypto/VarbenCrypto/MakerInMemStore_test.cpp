// In-memory stores of the maker's library: made from PEM text, from the bytes
// of a PSE, or empty for trusted certificates; nothing of them reaches the disk.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/Exception.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/X509/InMemCertificateStore.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoLib.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoInMemCertificateStore.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using Crypto::X509::CertificateHandle;
using Crypto::X509::CertificateList;
using Crypto::X509::CertificateStore;
using InMem = Crypto::X509::InMemCertificateStore;
using Store = mion::smartptr_handle<CertificateStore>;
using Text = mion::basic_string<char>;

// Exercises in-memory certificate stores through their whole life: creation from PEM text or PSE
// bytes, signing, export, import of trusted certificates, and removal. The fixture starts the
// provider before each test and offers helpers that read PEM files, name a certificate's subject
// and ask the library whether a memory PSE still exists. Signatures and issued certificates are
// written to scratch files and checked with the openssl command, so the library does not vouch for
// itself. Directory listings taken before and after show whether files were left behind.
std::set<std::string> listing(std::string const& dir) {
  std::set<std::string> names;
  // A directory that cannot be opened gives an empty set, not an error. Using a set makes two
  // listings comparable whatever order readdir returns.
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

class MakerInMemStore : public ::testing::Test {
 protected:
  void SetUp() override { (void)CryptoTest::startedProvider(Crypto::Provider::VARBENCRYPTO); }

  std::string pem(std::initializer_list<std::string> files) const {
    std::string text;
    for (std::string const& f : files) text += CryptoTest::readFile(f);
    return text;
  }
  static std::string subject(CertificateHandle const& c) {
    // The name lives in a local buffer, so the result is returned as a std::string copy of it.
    Text name(Crypto::getAllocator());
    c->getSubject()->getName(name);
    return name.c_str();
  }
  static bool memoryPseExists(std::string const& name) {
    std::size_t size = 0;
    // With a null buffer the call only asks for the size, so nothing is copied out; return code 0
    // is taken to mean that a PSE of this name exists.
    return Crypto::Provider::VarbenCryptoLib::getInstance()->fn().zyr_save_memory_PSE(name.c_str(), nullptr, &size) ==
           0;
  }
  static Crypto::X509::VarbenCrypto::InMemCertificateStore& inMem(Store const& s) {
    // The cast is unchecked, so the handle must really hold a store of this class.
    return static_cast<Crypto::X509::VarbenCrypto::InMemCertificateStore&>(*s);
  }

  CryptoTest::TestPki const& pki_ = CryptoTest::TestPki::instance();
};

TEST_F(MakerInMemStore, PemStoreSignsAndRoundTripsThroughItsBytesWithoutTouchingTheDisk) {
  std::string const secudir = std::getenv("SECUDIR");
  std::set<std::string> const secudirBefore = listing(secudir);
  std::set<std::string> const cwdBefore = listing(".");
  std::string const text = pem({pki_.serverCert, pki_.caCert, pki_.serverKey});
  // Declared outside the block so that the name outlives the store and can be looked up after the
  // store is gone.
  std::string name;
  {
    Store store = InMem::createInstanceFromPEM(nullptr, text.c_str(), Crypto::getAllocator());
    ASSERT_TRUE(store);
    name = store->getName();
    EXPECT_EQ(name[0], '#') << "named after its memory PSE";
    CertificateHandle own = store->getOwnCertificate();
    ASSERT_TRUE(own);
    EXPECT_EQ(subject(own), "CN=localhost");
    CertificateList chain(Crypto::getAllocator());
    ASSERT_TRUE(store->getCertificateChain(own, chain));
    // The server certificate and the CA that issued it.
    EXPECT_EQ(chain.size(), 2u);

    // what the X.509 logon does: sign with SHA-256 and PKCS#1 v1.5
    std::string const data = "nonce";
    Text signature(Crypto::getAllocator());
    ASSERT_TRUE(store->signData(data.data(), data.size(), signature, Crypto::Provider::HASH_SHA256,
                                Crypto::Provider::SIGN_RSA));
    CryptoTest::ScratchDir scratch("inmem");
    CryptoTest::writeFile(scratch.file("data"), data);
    // The signature is binary and may contain zero bytes, so its size is passed along instead of
    // relying on a terminator.
    CryptoTest::writeFile(scratch.file("sig"), std::string(signature.c_str(), signature.size()));
    // The openssl command checks the signature with the key file the store was made from,
    // independently of the store's own verifySignature.
    EXPECT_EQ(std::system(("openssl dgst -sha256 -prverify " + pki_.serverKey + " -signature " + scratch.file("sig") +
                           " " + scratch.file("data") + " >/dev/null 2>&1")
                              .c_str()),
              0);

    Crypto::DynamicBuffer blob(Crypto::getAllocator(), 0);
    ASSERT_TRUE(inMem(store).getAsBlob(blob));
    // The copy is a second memory PSE living beside the first, so it must get a name of its own;
    // the name passed in is not what keeps them apart.
    Store copy = InMem::createInstanceFromPseBlob("ignored", blob.get(), blob.size_used(), Crypto::getAllocator());
    EXPECT_NE(std::string(copy->getName()), name);
    ASSERT_TRUE(copy->getOwnCertificate());
    EXPECT_EQ(subject(copy->getOwnCertificate()), "CN=localhost");
    Text again(Crypto::getAllocator());
    // Signing with the copy shows that the exported bytes include the private key, not just the
    // certificates.
    EXPECT_TRUE(
        copy->signData(data.data(), data.size(), again, Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_RSA));
    // The signature made by the original store is verified by the copy, so both must hold the same
    // key pair.
    EXPECT_TRUE(copy->verifySignature(signature.c_str(), signature.size(), data.data(), data.size(),
                                      Text(Crypto::getAllocator()), Crypto::Provider::HASH_SHA256,
                                      Crypto::Provider::SIGN_RSA));
    EXPECT_FALSE(store->cleanup());
  }
  // The block has ended, and with it the last handle to the store; its memory PSE must have been
  // released along with it.
  EXPECT_FALSE(memoryPseExists(name)) << "gone with its store";
  EXPECT_EQ(listing(secudir), secudirBefore);
  EXPECT_EQ(listing("."), cwdBefore);

  std::string const junk = "not a PSE";
  EXPECT_THROW(InMem::createInstanceFromPseBlob(nullptr, reinterpret_cast<unsigned char const*>(junk.data()),
                                                junk.size(), Crypto::getAllocator()),
               mion::exception);
}

TEST_F(MakerInMemStore, PemTextMustHoldAKeyWithItsWholeValidChainAndNothingElse) {
  // Each text breaks one condition. In "unrelated certificate" three certificates go in but the
  // chain from the key's certificate to the CA has two, hence "input size=3, chainSize=2". The
  // expired certificate does come with its matching key and issuer, so only its validity period is
  // at fault.
  struct Case {
    char const* name;
    std::string text;
    int error;
    char const* message;  // part of the message
  } const cases[] = {
      {"no issuer", pem({pki_.serverCert, pki_.serverKey}), Crypto::Exception::SET_OWN_CERTIFICATE_INCOMPLETE_CHAIN,
       "Certificate chain incomplete - missing: /CN=QESA Test CA"},
      {"unrelated certificate", pem({pki_.serverCert, pki_.caCert, pki_.path("unknown.pem"), pki_.serverKey}),
       Crypto::Exception::SET_OWN_CERTIFICATE_DANGLING_CERTIFICATES, "input size=3, chainSize=2"},
      {"no key", pem({pki_.serverCert, pki_.caCert}), Crypto::Exception::SET_OWN_CERTIFICATE,
       "Error during loading memory PSE from PEM: the PEM text holds no private key"},
      {"key of no certificate", pem({pki_.serverCert, pki_.caCert, pki_.sharedKey}),
       Crypto::Exception::SET_OWN_CERTIFICATE_MISSING_CERTIFICATE, "no certificate of the PEM text holds"},
      {"expired", pem({pki_.expiredCert, pki_.caCert, pki_.sharedKey}),
       Crypto::Exception::SET_OWN_CERTIFICATE_INVALID_CHAIN,
       "Certificate chain verification failed: certificate has expired"},
      {"not PEM", "hello", Crypto::Exception::SET_OWN_CERTIFICATE, "Error during loading memory PSE from PEM"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Store store = InMem::createInstanceFromPEM("pem", c.text.c_str(), Crypto::getAllocator());
      // Records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << "store made";
    } catch (Crypto::Exception const& e) {
      EXPECT_EQ(e.error_no(), c.error);
      EXPECT_NE(CryptoTest::message(e).find(c.message), std::string::npos) << CryptoTest::message(e);
      e.mark_processed();
    }
  }
}

TEST_F(MakerInMemStore, EmptyStoreCollectsTrustedCertificates) {
  Store store = InMem::createInstance(nullptr, Crypto::getAllocator());
  ASSERT_TRUE(store);
  std::string const name = store->getName();
  EXPECT_EQ(name[0], '#');
  EXPECT_FALSE(store->getOwnCertificate());
  std::string const ca = CryptoTest::readFile(pki_.caCert);
  EXPECT_TRUE(store->importCert(ca.data(), ca.size()));
  // Importing a certificate that is already present counts as success, so callers need not check
  // for duplicates first.
  EXPECT_TRUE(store->importCert(ca.data(), ca.size())) << "already there";
  // Unreadable input is reported by the return value, not by an exception.
  EXPECT_FALSE(store->importCert("junk", 4));
  CertificateList none(Crypto::getAllocator());
  std::string const server = CryptoTest::readFile(pki_.serverCert);
  std::string const expired = CryptoTest::readFile(pki_.expiredCert);
  auto* provider = Crypto::Provider::Provider::getInstance(Crypto::Provider::VARBENCRYPTO);
  CertificateHandle good = provider->X509FromPEM(server.data(), server.size());
  CertificateHandle old = provider->X509FromPEM(expired.data(), expired.size());
  // No intermediate certificates are passed in, so the chain can only be completed by the CA
  // imported above.
  EXPECT_TRUE(store->validateCertificate(good, none));
  EXPECT_FALSE(store->validateCertificate(old, none));
  std::string const data = "x";
  Text signature(Crypto::getAllocator());
  // The store holds no private key, and signing reports that with false instead of throwing.
  EXPECT_FALSE(
      store->signData(data.data(), data.size(), signature, Crypto::Provider::HASH_SHA256, Crypto::Provider::SIGN_RSA));

  // A new empty PSE under a new name, closed until opened.
  auto& s = inMem(store);
  // The old memory PSE is replaced, not emptied: the store takes a new name, the PSE under the old
  // name disappears, and the store stays closed until open is called.
  ASSERT_TRUE(s.scratchPSE(false));
  EXPECT_NE(std::string(store->getName()), name);
  EXPECT_FALSE(memoryPseExists(name));
  EXPECT_FALSE(s.isOpen());
  ASSERT_TRUE(store->open());
  ASSERT_TRUE(store->open()) << "again, without losing the first profile";
  CertificateList list(Crypto::getAllocator());
  ASSERT_TRUE(store->getCertificateList(list));
  // The CA imported earlier must not carry over into the new PSE.
  EXPECT_TRUE(list.empty());
}

TEST_F(MakerInMemStore, UnnamedStoreRefusesPseCommandsKeepingErrno) {
  // Built directly instead of through createInstance, which gives even a store created with a null
  // name a name of its own. Only this way is there a store without one.
  Store store = Crypto::impl::makeCounted<CertificateStore, Crypto::X509::VarbenCrypto::InMemCertificateStore>(
      Crypto::getAllocator(), nullptr, Crypto::getAllocator());
  // A marker value: the refused command has to leave errno as it found it, which is checked in the
  // handler.
  errno = EACCES;
  try {
    store->createSelfSignedCertificate("CN=x");
    ADD_FAILURE() << "no exception";
  } catch (mion::exception const& e) {
    EXPECT_EQ(e.error_no(), 300006);
    EXPECT_EQ(errno, EACCES);
    e.mark_processed();
  }
}

TEST_F(MakerInMemStore, InMemoryCaSignsAnotherInMemoryStore) {
  Store ca =
      InMem::createInstanceFromPEM(nullptr, pem({pki_.caCert, pki_.path("ca.key")}).c_str(), Crypto::getAllocator());
  Store server = InMem::createInstanceFromPEM(nullptr, pem({pki_.serverCert, pki_.caCert, pki_.serverKey}).c_str(),
                                              Crypto::getAllocator());
  mion::vector<Text> names(Crypto::getAllocator());
  // The name requested here is the one openssl is asked to verify at the end, which ties the check
  // to the newly issued certificate.
  names.push_back(Text("db3.example.test", Crypto::getAllocator()));
  // The CA store signs for the other store, which receives the new certificate. The time is in
  // ASN.1 GeneralizedTime form, YYYYMMDDhhmmss with Z for UTC.
  ASSERT_TRUE(ca->signCertificate(*server, Text("20380101020001Z", Crypto::getAllocator()), names));
  ASSERT_TRUE(inMem(server).isOpen()) << "reopened";
  // Fetched after signing, so that it is the certificate just issued that gets exported.
  CertificateHandle own = server->getOwnCertificate();
  ASSERT_TRUE(own);
  Crypto::DynamicBuffer der(Crypto::getAllocator(), 0);
  own->getASN1Encoded(der);
  CryptoTest::ScratchDir scratch("inmem-sign");
  CryptoTest::writeFile(scratch.file("c.der"), std::string(reinterpret_cast<char const*>(der.get()), der.size_used()));
  // The store exports DER; it is converted because the verify command below is given a PEM file.
  scratch.run("openssl x509 -inform DER -in c.der -out c.pem");
  // Exit code 0 needs both a chain that ends at the test CA and a certificate valid for the
  // requested host name.
  EXPECT_EQ(std::system(("openssl verify -CAfile " + pki_.caCert + " -verify_hostname db3.example.test " +
                         scratch.file("c.pem") + " >/dev/null 2>&1")
                            .c_str()),
            0);
}

}  // namespace
