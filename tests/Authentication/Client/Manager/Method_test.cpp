// The method framework: the offering order of each policy, the factory, and
// the logon name that sticks once given.
#include "Authentication/Client/Manager/Method.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Crypto/CryptoTraceCapture.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Authentication;
using Client::Method;

namespace {

// Collects the method types as plain numbers in the order the iterator offers them. The iterator
// starts before its first entry, so getNext runs ahead of each getMethodType, and its false result
// ends the list.
std::vector<int> order(Client::AuthenticationPolicy policy) {
  Method::Iter it(mion::allocator::global_allocator(), policy);
  std::vector<int> out;
  while (it.getNext()) out.push_back(it.getMethodType());
  return out;
}

}  // namespace

TEST(MethodIter, OrderOfEachPolicy) {
  // Kerberos is offered only where the GSS-API library with Kerberos 5 loads.
  bool const kerberos = static_cast<bool>(GSS::Manager::getInstance().getProvider());
  EXPECT_EQ(order(Client::AuthenticationPolicy_PASSWORD), (std::vector<int>{9, 10, 1}));
  // Policy value 1, passed by a cast, must give the same list as the password policy.
  EXPECT_EQ(order(static_cast<Client::AuthenticationPolicy>(1)), (std::vector<int>{9, 10, 1}));
  // Only entry 2 depends on the Kerberos provider; the others keep their relative order when it
  // drops out.
  EXPECT_EQ(order(Client::AuthenticationPolicy_ONE_CREDENTIAL),
            kerberos ? (std::vector<int>{6, 2, 3, 4, 8}) : (std::vector<int>{6, 3, 4, 8}));
  EXPECT_EQ(order(Client::AuthenticationPolicy_SESSIONCOOKIE), (std::vector<int>{5}));
  EXPECT_EQ(order(Client::AuthenticationPolicy_NO_CREDENTIAL),
            kerberos ? (std::vector<int>{6, 2}) : (std::vector<int>{6}));
  EXPECT_TRUE(Method::Iter::isInternalPasswordMethodType(MethodType_PBKDF2));
  // LDAP also insists on a logon name, as the factory table below shows, yet it does not count as
  // an internal password method.
  EXPECT_FALSE(Method::Iter::isInternalPasswordMethodType(MethodType_LDAP));
}

// Runs createInitiator over a table of types and names. The password methods and LDAP give no
// object for a null or empty name, Kerberos keeps a name if it gets one, and the remaining methods
// that can be created leave the given name out.
TEST(Method, Factory) {
  mion::allocator& a = mion::allocator::global_allocator();
  struct Case {
    MethodType type;
    char const* logonName;
    char const* methodName;  // null: no object
    // An empty string means the object exists but holds no name; null goes with the rows that
    // expect no object.
    char const* storedName;  // the logon name the object keeps
    bool needsProvider;
  };
  Case const cases[] = {
      {MethodType_PASSWORD, "TESTUSER", "SCRAMSHA256", "TESTUSER", false},
      {MethodType_PBKDF2, "TESTUSER", "SCRAMPBKDF2SHA256", "TESTUSER", false},
      {MethodType_LDAP, "TESTUSER", "LDAP", "TESTUSER", true},
      {MethodType_PASSWORD, nullptr, nullptr, nullptr, false},
      {MethodType_PBKDF2, "", nullptr, nullptr, false},
      {MethodType_LDAP, nullptr, nullptr, nullptr, false},
      // Created whatever the name, and without it: the server names the user.
      {MethodType_X509, "TESTUSER", "X509", "", true},
      {MethodType_JWT, nullptr, "JWT", "", false},
      {MethodType_SAML, "TESTUSER", "SAML", "", false},
      {MethodType_ZYRLOGON, nullptr, "ZYRLogon", "", false},
      {MethodType_SESSIONCOOKIE, "TESTUSER", "SessionCookie", "", false},
      // Kerberos needs no logon name either.
      {MethodType_KERBEROS, nullptr, "GSS", "", false},
      {MethodType_KERBEROS, "TESTUSER", "GSS", "TESTUSER", false},
      {MethodType_NONE, "TESTUSER", nullptr, nullptr, false},
      {static_cast<MethodType>(11), "TESTUSER", nullptr, nullptr, false},
  };
  for (Case const& c : cases) {
    // The test owns the object and must hand it back through Method::destroy; the rows that yield
    // null skip that step.
    Method* m = Method::createInitiator(c.type, c.logonName, a);
    if (c.methodName == nullptr) {
      EXPECT_EQ(m, nullptr) << c.type;
      continue;
    }
    ASSERT_NE(m, nullptr) << c.type;
    EXPECT_STREQ(m->getMethodName(), c.methodName);
    EXPECT_EQ(m->getType(), c.type);
    EXPECT_STREQ(m->getLogonName().c_str(), c.storedName);
    EXPECT_FALSE(m->isAuthenticated());
    EXPECT_EQ(m->needsCryptoProvider(), c.needsProvider) << c.type;
    Method::destroy(m);
  }
  // Set up only after the loop, so that warnings from the refused rows above cannot enter the
  // exact list compared below.
  CryptoTest::TraceCapture capture(Diagnose::Warning, {&TRACE_AUTHENTICATION});
  EXPECT_EQ(Method::createInitiator(MethodType_SPNEGO, "TESTUSER", a), nullptr);
  EXPECT_EQ(capture.texts(),
            std::vector<std::string>{"Cannot create authentication method: SPNEGO not supported in client"});
}

// Once a name is stored, setLogonName returns true only for the identical name. A change of case
// in the last letter, a longer name with the same beginning, a null pointer and an empty name are
// refused, and the stored name survives them all.
TEST(Method, FirstLogonNameSticks) {
  Method* m = Method::createInitiator(MethodType_PASSWORD, "TESTUSER", mion::allocator::global_allocator());
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->setLogonName("TESTUSER"));
  EXPECT_FALSE(m->setLogonName("TESTUSEr"));
  EXPECT_FALSE(m->setLogonName("TESTUSER2"));
  EXPECT_FALSE(m->setLogonName(nullptr, 3));
  EXPECT_FALSE(m->setLogonName(""));
  EXPECT_STREQ(m->getLogonName().c_str(), "TESTUSER");
  Method::destroy(m);
}
