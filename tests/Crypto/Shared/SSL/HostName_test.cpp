// RFC 6125 host-name rules, checked both by the own matcher and by OpenSSL's
// check on real certificates carrying the same names.
#include "Crypto/Shared/SSL/HostName.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Crypto/OpenSSL/OpenSSL.hpp"
#include "Crypto/OpenSSL/TlsTestSupport.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLCertificate.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"

namespace {

// Keeps one table of certificate name, host and expected verdict and runs it through two
// implementations: the string matcher directly, and OpenSSL on a certificate generated for each
// pattern. A new row is therefore tested on both sides, unless its pattern is an IP address or
// contains two adjacent stars. Address literals and address entries have tests of their own.
struct Case {
  char const* pattern;
  char const* host;
  bool matches;
};

// Case is ignored on both sides, but a trailing dot in the pattern is not stripped. A star must be
// the whole leftmost label and stands for exactly one label: "*.example.com" takes
// db1.example.com, but neither example.com nor a.b.example.com.
Case const kCases[] = {
    {"db1.example.com", "db1.example.com", true},
    {"DB1.EXAMPLE.COM", "db1.example.com", true},
    {"db1.example.com.", "db1.example.com", false},
    {"*.example.com", "db1.example.com", true},
    {"*.example.com", "DB1.Example.Com", true},
    {"*.example.com", "example.com", false},
    {"*.example.com", "a.b.example.com", false},
    {"db*.example.com", "db1.example.com", false},  // partial wildcard refused
    {"d*b.example.com", "db.example.com", false},
    {"**.example.com", "db1.example.com", false},
    {"*.*.com", "a.b.com", false},
    {"*.com", "example.com", false},  // never over fewer than two labels
    {"a.*.example.com", "a.b.example.com", false},
    {"db1.example.com", "db2.example.com", false},
    {"10.0.0.5", "10.0.0.5", false},  // addresses only through address entries
    {"*.0.0.5", "10.0.0.5", false},
};

}  // namespace

TEST(HostName, PatternTable) {
  for (auto const& c : kCases)
    EXPECT_EQ(Crypto::SSL::matchHostNamePattern(c.pattern, c.host), c.matches) << c.pattern << " vs " << c.host;
}

TEST(HostName, IpAddressLiterals) {
  EXPECT_TRUE(Crypto::SSL::isIpAddress("127.0.0.1"));
  EXPECT_TRUE(Crypto::SSL::isIpAddress("::1"));
  EXPECT_FALSE(Crypto::SSL::isIpAddress("localhost"));
  // Three parts are not enough, although some C library parsers such as inet_aton accept short
  // forms like this.
  EXPECT_FALSE(Crypto::SSL::isIpAddress("10.0.0"));
  // A null pointer is a permitted argument and counts as no address.
  EXPECT_FALSE(Crypto::SSL::isIpAddress(nullptr));
}

// The same table through OpenSSL on a certificate per pattern.
TEST(HostName, OpenSSLCertificatesAgreeWithTheTable) {
  auto& binding = Crypto::Provider::OpenSSL::getInstance();
  ASSERT_TRUE(binding.isLoaded());
  std::string const dir = CryptoTest::TestPki::instance().dir;
  int index = 0;
  for (auto const& c : kCases) {
    // Skipped rows are covered by the matcher test alone. The index rises only for rows that are
    // used, so the file names stay consecutive.
    if (Crypto::SSL::isIpAddress(c.pattern) || std::string(c.pattern).find("**") != std::string::npos) continue;
    std::string const base = dir + "/host" + std::to_string(index++);
    // The pattern goes into the alternative name only, and the common name matches no host in the
    // table, so a match cannot come from the subject. The single quotes keep the shell from
    // expanding the star.
    CryptoTest::run("openssl req -x509 -key " + CryptoTest::TestPki::instance().sharedKey +
                    " -sha256 -days 1 -subj /CN=cn.invalid -addext 'subjectAltName=DNS:" + c.pattern + "' -out " +
                    base + ".pem");
    std::string const pem = CryptoTest::readFile(base + ".pem");
    auto certificate = Crypto::X509::OpenSSL::Certificate::createCertficateFromPEM(pem.data(), pem.size(), binding,
                                                                                   Crypto::getAllocator());
    ASSERT_TRUE(certificate) << c.pattern;
    EXPECT_EQ(certificate->matchesHostName(c.host), c.matches) << c.pattern << " vs " << c.host;
  }
}

TEST(HostName, AddressesMatchAddressEntriesOnly) {
  auto& binding = Crypto::Provider::OpenSSL::getInstance();
  std::string const pem = CryptoTest::readFile(CryptoTest::TestPki::instance().serverCert);
  auto certificate = Crypto::X509::OpenSSL::Certificate::createCertficateFromPEM(pem.data(), pem.size(), binding,
                                                                                 Crypto::getAllocator());
  ASSERT_TRUE(certificate);
  // The server certificate carries this address as an address entry; the next line shows that a
  // neighbouring address is not covered by it.
  EXPECT_TRUE(certificate->matchesHostName("127.0.0.1"));
  EXPECT_FALSE(certificate->matchesHostName("127.0.0.2"));
  EXPECT_TRUE(certificate->matchesHostName("db1.example.test"));
  EXPECT_FALSE(certificate->matchesHostName(""));
}
