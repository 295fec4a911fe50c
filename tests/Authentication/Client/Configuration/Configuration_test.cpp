// The configuration's method list: parsing, refusals
// that keep the previous set, and the provider type.
#include "Authentication/Client/Configuration/Configuration.hpp"
#include "Crypto/CryptoTestUtil.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Authentication;

namespace {

// Drives the method list of Client::Configuration and reads the result back by probing. The helper
// asks for types 0 to 11 one by one and collects the active ones in a set, so one comparison
// catches both missing and surplus methods. Each list case starts from a configuration narrowed to
// saml, type 3, which makes a kept set easy to tell from a replaced one.
std::set<int> active(Client::Configuration const& c) {
  std::set<int> out;
  for (int t = 0; t <= 11; ++t)
    if (c.isAuthenticationMethodActive(static_cast<MethodType>(t))) out.insert(t);
  return out;
}

std::set<int> const kDefaults = {1, 2, 3, 4, 5, 6, 8, 9, 10};

}  // namespace

TEST(Configuration, MethodLists) {
  struct Case {
    char const* list;
    std::set<int> expected;  // empty: refused, naming `bad`
    char const* bad;
  };
  // The rows show that case does not matter, that duplicates merge, that null and an empty list
  // both select the defaults, and that a blank belongs to the name.
  Case const cases[] = {
      {"password,ldap", {1, 9}, nullptr},
      {"LDAP,Password", {1, 9}, nullptr},
      {"pbkdf2,password,pbkdf2", {1, 10}, nullptr},
      {"", kDefaults, nullptr},
      {nullptr, kDefaults, nullptr},
      {"password, ldap", {}, " ldap"},
      {"password,", {}, ""},
      {",password", {}, ""},
      {"password,spnego", {}, "spnego"},
      {"<none>", {}, "<none>"},
  };
  for (Case const& c : cases) {
    Client::Configuration config(mion::allocator::global_allocator());
    config.setAuthenticationMethods("saml");
    if (c.bad == nullptr) {
      config.setAuthenticationMethods(c.list);
      EXPECT_EQ(active(config), c.expected) << c.list;
      continue;
    }
    // The refusal quotes the offending entry as it was given: an empty one for a trailing or
    // leading comma, and " ldap" with its blank.
    std::string const text = std::string("Unknown authentication method: ") + c.bad +
                             " => supported values: password,pbkdf2,ldap,saml,jwt,zyrlogon,x509,kerberos,"
                             "sessioncookie (spaces are not allowed) e.g. password,saml,jwt";
    EXPECT_CRYPTO_THROW(config.setAuthenticationMethods(c.list), mion::invalid_argument, text);
    EXPECT_EQ(active(config), std::set<int>{3}) << c.list;
  }
}

TEST(Configuration, DefaultsAndProviderType) {
  Client::Configuration config(mion::allocator::global_allocator());
  EXPECT_EQ(active(config), kDefaults);
  EXPECT_EQ(config.getCryptoProviderType(), Crypto::Provider::NONE);
  config.setCryptoProviderType(Crypto::Provider::OPENSSL);
  EXPECT_EQ(config.getCryptoProviderType(), Crypto::Provider::OPENSSL);
  EXPECT_STREQ(Client::Configuration::cAuthenticationMethods, "authenticationMethods");
  EXPECT_STREQ(Client::Configuration::cAuthenticationX509, "authenticationX509");
}
