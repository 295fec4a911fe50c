// One PEM certificate to its DER bytes: plain and trusted markers, line breaks
// and leading blank lines, and the texts refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Crypto/CryptoTestUtil.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/Exception.hpp"

namespace {

std::string replaceAll(std::string text, std::string const& from, std::string const& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string der(std::string const& pem) {
  Crypto::DynamicBuffer out(Crypto::getAllocator(), 0);
  Crypto::CryptoUtil::normalizeCertificateFormat(mion::basic_string<char>(pem.c_str(), Crypto::getAllocator()), out);
  return std::string(reinterpret_cast<char const*>(out.get()), out.size_used());
}

// The error number and text of a refused text; 0 when it was taken.
std::pair<int, std::string> refusal(std::string const& text) {
  try {
    der(text);
    return {0, ""};
  } catch (mion::exception const& e) {
    e.mark_processed();
    return {e.error_no(), CryptoTest::message(e)};
  }
}

TEST(CertificatePem, PlainAndTrustedBlocksGiveTheDerBytes) {
  CryptoTest::ScratchDir dir("qesa-pem");
  std::string const& ca = CryptoTest::TestPki::instance().caCert;
  dir.run("openssl x509 -in '" + ca + "' -outform DER -out ca.der");
  std::string const expected = CryptoTest::readFile(dir.file("ca.der"));
  std::string const pem = CryptoTest::readFile(ca);
  std::string const trusted = replaceAll(pem, " CERTIFICATE-----", " TRUSTED CERTIFICATE-----");
  for (std::string const& text : {pem, "\r\n \r\n" + replaceAll(pem, "\n", "\r\n"), trusted})
    EXPECT_EQ(der(text), expected) << text;
}

TEST(CertificatePem, RefusedTexts) {
  std::string const body = "MIIBszCCAVmgAwIBAgIU";
  struct Case {
    std::string text;
    std::string message;
  } const cases[] = {
      {body, "Invalid certificate format: " + body},
      {"-----BEGIN CERTIFICATE-----\n" + body, "Invalid certificate format: -----BEGIN CERTIFICATE-----\n" + body},
      {"-----BEGIN CERTIFICATE-----\nMI*B\n-----END CERTIFICATE-----\n",
       "Invalid certificate format: -----BEGIN CERTIFICATE-----\nMI*B\n-----END CERTIFICATE-----\n (Base64 decoding of "
       "certificate failed)"},
      {"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",
       "Invalid certificate format: -----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n (Base64 decoding of "
       "certificate failed)"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(refusal(c.text), std::make_pair(int{Crypto::Exception::CERTIFICATE_DEFINITION_INVALID}, c.message));
}

}  // namespace

namespace {

std::string const CERT = "-----BEGIN CERTIFICATE-----\nQ0VSVA==\n-----END CERTIFICATE-----\n";
std::string const RSA = "-----BEGIN RSA PRIVATE KEY-----\nUlNB\n-----END RSA PRIVATE KEY-----";
std::string const PKCS8 = "-----BEGIN PRIVATE KEY-----\nUEs4\n-----END PRIVATE KEY-----";
std::string const DSA = "-----BEGIN DSA PRIVATE KEY-----\nRFNB\n-----END DSA PRIVATE KEY-----";
std::string const ENCRYPTED = "-----BEGIN ENCRYPTED PRIVATE KEY-----\nRU5D\n-----END ENCRYPTED PRIVATE KEY-----";

mion::basic_string<char> text(std::string const& value) {
  return mion::basic_string<char>(value.c_str(), Crypto::getAllocator());
}

// The key kind and block of an own certificate: the kinds are tried RSA,
// PKCS #8, DSA, encrypted, whatever their order in the text; a missing key
// leaves the certificates untouched.
TEST(CertificatePem, OwnCertificateKeyKinds) {
  struct Case {
    std::string pem;
    int kind;  // -1: refused
    std::string key;
  } const cases[] = {
      {CERT + ENCRYPTED + "\n", 2, ENCRYPTED},
      {"\r\n \r\n" + DSA + "\n" + CERT + RSA + "\n", 0, RSA},
      {ENCRYPTED + "\n" + PKCS8 + "\n" + CERT, 0, PKCS8},
      {CERT + DSA + "\n" + ENCRYPTED + "\n", 1, DSA},
      {CERT + CERT, -1, ""},
  };
  for (auto const& c : cases) {
    Crypto::CryptoUtil::PEMBlocks certificates(Crypto::getAllocator());
    certificates.push_back(text("earlier"));
    mion::basic_string<char> key(Crypto::getAllocator());
    std::size_t const found = Crypto::CryptoUtil::findPrivateKey(text(c.pem));
    if (c.kind < 0) {
      EXPECT_EQ(found, static_cast<std::size_t>(-1));
      try {
        Crypto::CryptoUtil::parseOwnCertificatePEM(c.pem.c_str(), certificates, key);
        ADD_FAILURE() << "no key accepted";
      } catch (mion::exception const& e) {
        EXPECT_EQ(e.error_no(), Crypto::Exception::MISSING_PRIVATE_KEY);
        EXPECT_EQ(CryptoTest::message(e), "No private key given in own certificate");
        e.mark_processed();
      }
      EXPECT_EQ(certificates.size(), 1u);
      continue;
    }
    EXPECT_EQ(found, c.pem.find(c.key)) << c.pem;
    EXPECT_EQ(Crypto::CryptoUtil::parseOwnCertificatePEM(c.pem.c_str(), certificates, key), c.kind) << c.pem;
    EXPECT_EQ(std::string(key.c_str()), c.key);
    ASSERT_EQ(certificates.size(), 2u) << c.pem;
    EXPECT_NE(std::string(certificates[1].c_str()).find("Q0VSVA=="), std::string::npos);
  }
}

// Only what precedes the first BEGIN marker is cleaned; short texts, texts
// without a marker and a missing end marker leave things as they are.
TEST(CertificatePem, TrimAndExtract) {
  struct Trim {
    std::string in;
    std::string out;
  } const trims[] = {
      {"\r\n \r\n" + CERT, CERT},
      {std::string(24, '\r') + "\n\n" + CERT + " \r\n", CERT + " \r\n"},
      {"  no marker here\r\n", "  no marker here\r\n"},
      {" \r\n-----", " \r\n-----"},
  };
  for (auto const& t : trims) {
    mion::basic_string<char> s = text(t.in);
    Crypto::CryptoUtil::trimCertificatePEM(s);
    EXPECT_EQ(std::string(s.c_str()), t.out);
  }
  struct Extract {
    std::size_t start;
    char const* endMarker;
    std::string out;
  } const extracts[] = {
      {CERT.size(), "-----END RSA PRIVATE KEY-----", RSA},
      {static_cast<std::size_t>(-1), "-----END RSA PRIVATE KEY-----", "unchanged"},
      {CERT.size(), "-----END DSA PRIVATE KEY-----", "unchanged"},
  };
  for (auto const& e : extracts) {
    mion::basic_string<char> out = text("unchanged");
    Crypto::CryptoUtil::extractPrivateKeyFromPEM(text(CERT + RSA + "\ntrailer"), e.start, out, e.endMarker);
    EXPECT_EQ(std::string(out.c_str()), e.out);
  }
}

}  // namespace

// Plain certificates come first, in text order, then the trusted ones;
// what the list held before stays.
TEST(CertificatePem, PlainCertificatesBeforeTrustedOnes) {
  auto block = [](std::string const& label, std::string const& body) {
    return "-----BEGIN " + label + "-----\n" + body + "\n-----END " + label + "-----\n";
  };
  std::string const pem = block("TRUSTED CERTIFICATE", "VA==") + block("CERTIFICATE", "QQ==") +
                          block("PRIVATE KEY", "Sw==") + block("CERTIFICATE", "Qg==");
  Crypto::CryptoUtil::PEMBlocks certificates(Crypto::getAllocator());
  certificates.push_back(text("earlier"));
  Crypto::CryptoUtil::parseCertificates(pem.c_str(), certificates);
  ASSERT_EQ(certificates.size(), 4u);
  EXPECT_EQ(std::string(certificates[0].c_str()), "earlier");
  EXPECT_EQ(std::string(certificates[1].c_str()), block("CERTIFICATE", "QQ=="));
  EXPECT_EQ(std::string(certificates[2].c_str()), block("CERTIFICATE", "Qg=="));
  EXPECT_EQ(std::string(certificates[3].c_str()), block("TRUSTED CERTIFICATE", "VA=="));
}
