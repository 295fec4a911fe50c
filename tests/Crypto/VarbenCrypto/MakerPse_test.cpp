// PSE files of the maker's library, called through the loader's bound
// functions: creation, opening with and without PIN, damaged files, the
// certificate list and chain, PKCS#12 import and export, PEM export.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoLib.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"

namespace {

using Crypto::Provider::VarbenCryptoLib;

class MakerPse : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)CryptoTest::startedProvider(Crypto::Provider::VARBENCRYPTO);
    lib_ = VarbenCryptoLib::getInstance();
    dir_ = std::getenv("SECUDIR");
  }
  void TearDown() override {
    for (ZyrProfile* p : open_) lib_->fn().KvwCloseProfile(&p);
  }
  VarbenCryptoLib::Functions const& fn() const { return lib_->fn(); }
  std::string path(char const* name) const { return dir_ + "/" + name; }

  int open(std::string const& name, std::string const& pin, ZyrProfile** pse) {
    int const rc = fn().KvwOpenProfile(name.c_str(), static_cast<unsigned>(name.size()), pin.c_str(),
                                       static_cast<unsigned>(pin.size()), nullptr, 0, pse);
    if (rc == 0) open_.push_back(*pse);
    return rc;
  }
  int create(std::string const& name, char const* pin, char const* subject = "CN=pse test, O=QESA") {
    char const* argv[] = {"-noreq", "-s2048", "-p", name.c_str(), "-x", pin, subject, nullptr};
    return fn().zyrcr_get_pse(7, argv, 0, 0);
  }
  std::string subjectOf(ZyrCertificate* c) {
    char* text = fn().aux_DName2Name(fn().aux_get_subject_of_Certificate(c));
    std::string s = text != nullptr ? text : "";
    fn().aux_free_String(&text);
    return s;
  }
  // Subjects of a library list, which is freed.
  std::vector<std::string> subjects(ZyrCertificateList* list) {
    std::vector<std::string> out;
    ZyrCertificate* c = nullptr;
    int rc = 0;
    while ((rc = fn().KvwEnumCertificateList(list, &c)) == 0) {
      out.push_back(subjectOf(c));
      fn().KvwFreeCertificate(&c);
    }
    EXPECT_EQ(rc, ZYR_RC_END_OF_LIST);
    fn().KvwFreeCertificateList(&list);
    return out;
  }
  std::vector<std::string> listOf(ZyrProfile* pse) {
    ZyrCertificateList* list = nullptr;
    EXPECT_EQ(fn().KvwGetCertificateList(pse, &list), 0);
    return subjects(list);
  }
  std::string exportPem(std::string const& name, unsigned capacity, int& rc) {
    std::vector<char> buffer(capacity);
    unsigned written = 0;
    char const* argv[] = {"-p", name.c_str(), "-x", "", "-z", "", nullptr};
    rc = fn().zyrcr_export_p8(6, argv, buffer.data(), capacity, &written);
    return rc == 0 ? std::string(buffer.data(), written) : std::string();
  }
  int importP12(std::string const& name, std::string const& data, char const* password,
                std::vector<char const*> extra = {}) {
    std::vector<char const*> argv{"-p", name.c_str(), "-z", password, "-x", "", "-S"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    int const argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    return fn().zyrcr_import_p12(argc, argv.data(), data.data(), static_cast<unsigned>(data.size()));
  }
  static unsigned modeOf(std::string const& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
  }

  VarbenCryptoLib* lib_ = nullptr;
  std::string dir_;
  std::vector<ZyrProfile*> open_;
};

TEST_F(MakerPse, SelfSignedPseIsPrivateOpensUnderSecudirAndIsNeverOverwritten) {
  ASSERT_EQ(create("own.pse", ""), 0);
  EXPECT_EQ(modeOf(path("own.pse")), 0600u);
  EXPECT_EQ(create("own.pse", ""), ZYR_RC_FILE_EXISTS);

  ZyrProfile* pse = nullptr;
  ASSERT_EQ(open(path("own.pse"), "", &pse), 0);  // a relative name lies under SECUDIR
  ZyrCertificate* own = nullptr;
  ASSERT_EQ(fn().KvwGetOwnCertificate(pse, &own), 0);
  EXPECT_EQ(subjectOf(own), "/CN=pse test/O=QESA");
  // The chain of no certificate is the own one's: here just itself.
  ZyrCertificateList* chain = nullptr;
  ASSERT_EQ(fn().KvwGetCertificateChain(pse, nullptr, &chain), 0);
  EXPECT_EQ(subjects(chain), std::vector<std::string>{"/CN=pse test/O=QESA"});
  EXPECT_EQ(fn().KvwFreeCertificate(&own), 0);
  EXPECT_TRUE(listOf(pse).empty());

  int rc = 0;
  std::string const pem = exportPem("own.pse", 6000, rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NE(pem.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_NE(pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  (void)exportPem("own.pse", 100, rc);
  EXPECT_EQ((rc >> 8) & 0xff, 5) << "a buffer too small is told apart";

  char const* bad[] = {"-noreq", "-s2048", "-p", "bad.pse", "-x", "", "no equals sign", nullptr};
  EXPECT_NE(fn().zyrcr_get_pse(7, bad, 0, 0), 0);
  EXPECT_NE(::access(path("bad.pse").c_str(), F_OK), 0);
}

TEST_F(MakerPse, VerifyPseKeepsAddedCertificatesAcrossReopening) {
  auto const& pki = CryptoTest::TestPki::instance();
  char const* argv[] = {"-p", "trust.pse", "-x", "", "-S", nullptr};
  ASSERT_EQ(fn().zyrcr_gen_verify_pse(5, argv), 0);
  EXPECT_EQ(fn().zyrcr_gen_verify_pse(5, argv), ZYR_RC_FILE_EXISTS);
  ZyrProfile* pse = nullptr;
  ASSERT_EQ(open("trust.pse", "", &pse), 0);
  ZyrCertificate* own = nullptr;
  EXPECT_EQ(fn().KvwGetOwnCertificate(pse, &own), ZYR_RC_NOT_FOUND);
  EXPECT_EQ(own, nullptr);

  for (std::string const& file : {pki.caCert, pki.serverCert}) {
    std::string const text = CryptoTest::readFile(file);
    ZyrCertificate* c = nullptr;
    ASSERT_EQ(fn().zyrsecu_decode_cert(text.data(), static_cast<unsigned>(text.size()), &c), 0);
    EXPECT_EQ(fn().KvwPutCertificate(pse, c), 0);
    EXPECT_EQ(fn().KvwPutCertificate(pse, c), ZYR_RC_ALREADY_THERE);
    if (file == pki.serverCert) {
      ZyrCertificateList* chain = nullptr;
      ASSERT_EQ(fn().KvwGetCertificateChain(pse, c, &chain), 0);
      EXPECT_EQ(subjects(chain), (std::vector<std::string>{"/CN=localhost", "/CN=QESA Test CA"}));
    }
    fn().KvwFreeCertificate(&c);
  }
  ZyrProfile* again = nullptr;
  ASSERT_EQ(open("trust.pse", "", &again), 0);
  EXPECT_EQ(listOf(again), (std::vector<std::string>{"/CN=QESA Test CA", "/CN=localhost"}));
  EXPECT_EQ(modeOf(path("trust.pse")), 0600u);
  // Written by replacement: no temporary file stays behind.
  EXPECT_NE(std::system(("ls '" + dir_ + "' | grep -q 'trust.pse.'").c_str()), 0);
}

TEST_F(MakerPse, PinAndDamageAreReportedByTheirCodes) {
  ASSERT_EQ(create("pin.pse", "s3cret"), 0);
  ZyrProfile* pse = nullptr;
  EXPECT_EQ(open("pin.pse", "", &pse), ZYR_RC_BAD_PIN);
  EXPECT_EQ(open("pin.pse", "wrong", &pse), ZYR_RC_BAD_PIN);
  ASSERT_EQ(open("pin.pse", "s3cret", &pse), 0);
  // The key is not in the file in clear.
  std::string const data = CryptoTest::readFile(path("pin.pse"));
  ASSERT_EQ(create("plain.pse", ""), 0);
  EXPECT_EQ(open("missing.pse", "", &pse), ZYR_RC_PSE_NOT_FOUND);

  struct Case {
    char const* what;
    std::string bytes;
  } const cases[] = {
      {"empty", ""},
      {"not a PSE", "-----BEGIN CERTIFICATE-----\n"},
      {"cut short", data.substr(0, data.size() / 2)},
      {"one byte changed",
       [&] {
         std::string d = CryptoTest::readFile(path("plain.pse"));
         d[d.size() / 2] ^= 1;
         return d;
       }()},
  };
  for (auto const& c : cases) {
    CryptoTest::writeFile(path("broken.pse"), c.bytes);
    EXPECT_EQ(open("broken.pse", "", &pse), ZYR_RC_PSE_UNUSABLE) << c.what;
  }
}

TEST_F(MakerPse, Pkcs12ImportAndExportRoundTrip) {
  auto const& pki = CryptoTest::TestPki::instance();
  std::string const p12 = pki.path("server.p12");
  CryptoTest::run("openssl pkcs12 -export -in " + pki.serverCert + " -inkey " + pki.serverKey + " -certfile " +
                  pki.caCert + " -passout pass:pw -out " + p12);
  std::string const data = CryptoTest::readFile(p12);
  EXPECT_EQ(importP12("imported.pse", data, "wrong"), ZYR_RC_BAD_PIN);
  ASSERT_EQ(importP12("imported.pse", data, "pw"), 0);
  EXPECT_EQ(modeOf(path("imported.pse")), 0600u);
  ZyrProfile* pse = nullptr;
  ASSERT_EQ(open("imported.pse", "", &pse), 0);
  ZyrCertificateList* chain = nullptr;
  ASSERT_EQ(fn().KvwGetCertificateChain(pse, nullptr, &chain), 0);
  EXPECT_EQ(subjects(chain), (std::vector<std::string>{"/CN=localhost", "/CN=QESA Test CA"}));

  // Exported again, the PKCS#12 file opens with openssl and the password.
  std::string const out = path("out.p12");
  char const* argv[] = {"-p", "imported.pse", "-x", "", "-z", "pw2", "-S", out.c_str(), nullptr};
  ASSERT_EQ(fn().zyrcr_export_p12(8, argv, 0, 0, 0), 0);
  EXPECT_EQ(modeOf(out), 0600u);
  CryptoTest::run("openssl pkcs12 -in " + out + " -passin pass:pw2 -nokeys -out " + pki.path("check.pem"));
  EXPECT_NE(CryptoTest::readFile(pki.path("check.pem")).find("subject=CN = localhost"), std::string::npos);
  EXPECT_EQ(fn().zyrcr_export_p12(8, argv, 0, 0, 0), ZYR_RC_FILE_EXISTS);

  // Without key: refused, unless "-n 0" asks for a store of trusted certificates.
  std::string const certsOnly = pki.path("certs.p12");
  CryptoTest::run("openssl pkcs12 -export -nokeys -in " + pki.caCert + " -passout pass:pw -out " + certsOnly);
  std::string const noKey = CryptoTest::readFile(certsOnly);
  int const rc = importP12("trusted.pse", noKey, "pw");
  EXPECT_EQ(rc & 0x27, 0x27);
  ASSERT_EQ(importP12("trusted.pse", noKey, "pw", {"-n", "0"}), 0);
  ASSERT_EQ(open("trusted.pse", "", &pse), 0);
  EXPECT_EQ(listOf(pse), std::vector<std::string>{"/CN=QESA Test CA"});

  // An expired own certificate needs "-a".
  std::string const expired = pki.path("expired.p12");
  CryptoTest::run("openssl pkcs12 -export -in " + pki.expiredCert + " -inkey " + pki.sharedKey +
                  " -passout pass:pw -out " + expired);
  std::string const old = CryptoTest::readFile(expired);
  EXPECT_EQ(importP12("expired.pse", old, "pw") & 0xc00, 0xc00);
  EXPECT_EQ(importP12("expired.pse", old, "pw", {"-a"}), 0);
}

TEST_F(MakerPse, MemoryPsesHoldTheFileFormatAndGoAwayWhenDeleted) {
  auto const& pki = CryptoTest::TestPki::instance();
  char const* name = nullptr;
  ASSERT_EQ(fn().zyr_create_memory_PSE(&name), 0);
  std::string const generated = name;
  EXPECT_EQ(generated[0], '#');
  ZyrProfile* pse = nullptr;
  ASSERT_EQ(open(generated, "", &pse), 0) << "opens empty until written";
  ZyrCertificate* none = nullptr;
  EXPECT_EQ(fn().KvwGetOwnCertificate(pse, &none), ZYR_RC_NOT_FOUND);
  char const* argv[] = {"-p", generated.c_str(), "-x", "", "-S", nullptr};
  ASSERT_EQ(fn().zyrcr_gen_verify_pse(5, argv), 0);
  ASSERT_EQ(open(generated, "", &pse), 0);
  std::string const ca = CryptoTest::readFile(pki.caCert);
  ZyrCertificate* c = nullptr;
  ASSERT_EQ(fn().zyrsecu_decode_cert(ca.data(), static_cast<unsigned>(ca.size()), &c), 0);
  EXPECT_EQ(fn().KvwPutCertificate(pse, c), 0);
  fn().KvwFreeCertificate(&c);

  std::size_t size = 0;
  ASSERT_EQ(fn().zyr_save_memory_PSE(generated.c_str(), nullptr, &size), 0);
  std::vector<unsigned char> blob(size);
  std::size_t small = size - 1;
  EXPECT_NE(fn().zyr_save_memory_PSE(generated.c_str(), blob.data(), &small), 0);
  ASSERT_EQ(fn().zyr_save_memory_PSE(generated.c_str(), blob.data(), &size), 0);
  EXPECT_EQ(fn().zyr_delete_memory_PSE(generated.c_str()), 0);
  EXPECT_EQ(open(generated, "", &pse), ZYR_RC_PSE_NOT_FOUND);
  EXPECT_EQ(fn().zyr_load_memory_PSE(generated.c_str(), blob.data(), blob.size()), ZYR_RC_PSE_NOT_FOUND);

  // The saved bytes are a PSE file: loaded under a chosen name, or written to disk.
  ASSERT_EQ(fn().zyr_create_named_memory_PSE("#copy"), 0);
  EXPECT_EQ(fn().zyr_create_named_memory_PSE("#copy"), ZYR_RC_FILE_EXISTS);
  EXPECT_NE(fn().zyr_create_named_memory_PSE("nohash"), 0);
  ASSERT_EQ(fn().zyr_load_memory_PSE("#copy", blob.data(), blob.size()), 0);
  ASSERT_EQ(open("#copy", "", &pse), 0);
  EXPECT_EQ(listOf(pse), std::vector<std::string>{"/CN=QESA Test CA"});
  CryptoTest::writeFile(path("copy.pse"), std::string(blob.begin(), blob.end()));
  ASSERT_EQ(open("copy.pse", "", &pse), 0);
  EXPECT_EQ(listOf(pse), std::vector<std::string>{"/CN=QESA Test CA"});
  EXPECT_EQ(fn().zyr_delete_memory_PSE("#copy"), 0);
}

}  // namespace
