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
