// Without a usable GSS-API library: the process is run again with a library
// of that name that cannot be bound in front of the system's, so the one
// manager of that process has no provider. Kerberos is then not offered, and
// a logon that has nothing else to offer says why.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Authentication/Client/Configuration/Configuration.hpp"
#include "Authentication/Client/Manager/Manager.hpp"
#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Context.hpp"
#include "Authentication/Shared/GSS/Credential.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Name.hpp"
#include "Crypto/CryptoTraceCapture.hpp"

namespace {
char const* const kChild = "QESA_GSS_ABSENT_CHILD";
}

TEST(GssAbsent, KerberosIsNotOfferedAndTheLogonSaysWhy) {
  if (std::getenv(kChild) == nullptr) {
    // The parent: a directory whose libgssapi_krb5.so.2 lacks gss_wrap, first on the search path.
    char dir[] = "/tmp/qesa-gss-absent-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string const link = std::string(dir) + "/libgssapi_krb5.so.2";
    ASSERT_EQ(symlink(QESA_GSS_STUB_INCOMPLETE, link.c_str()), 0);
    pid_t const pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv(kChild, "1", 1);
      setenv("LD_LIBRARY_PATH", dir, 1);
      // The child runs this one test whatever shard the parent belongs to.
      for (char const* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE"}) unsetenv(name);
      execl("/proc/self/exe", "auth_tests", "--gtest_filter=GssAbsent.*", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    unlink(link.c_str());
    rmdir(dir);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks of the child failed (its output is above)";
    return;
  }

  // The child. Initialising with the trace on must not start a second initialisation.
  CryptoTest::TraceCapture capture(Diagnose::DebugFull, {&TRACE_AUTHENTICATION});
  Authentication::GSS::Manager& manager = Authentication::GSS::Manager::getInstance();
  EXPECT_FALSE(manager.getProvider());
  mion::allocator& a = Authentication::getAllocator();
  EXPECT_FALSE(manager.getProvidedMechanisms(a));
  auto failures = [&] {
    std::vector<std::string> const errors = capture.texts(Diagnose::Error);
    return std::count(errors.begin(), errors.end(), "Failed to initialize Kerberos!");
  };
  EXPECT_EQ(failures(), 1);
  (void)Authentication::GSS::Manager::getInstance();
  EXPECT_EQ(failures(), 1) << "no second attempt";

  Authentication::GSS::Error error(a);
  error.assign(nullptr, 3u, 4u);
  Authentication::GSS::Oid const kerberos(Authentication::GSS::OID_KERBEROS5, a);
  EXPECT_FALSE(manager.createInitiatorContext(mion::smart_ptr<Authentication::GSS::Name>(), kerberos, 0, error));
  EXPECT_EQ(error.getMajor(), 3);
  mion::basic_string<char> user("testuser", a);
  EXPECT_FALSE(manager.setupDelegationForUser(user, error));
  EXPECT_STREQ(error.getTextMessage(), "No GSS Provider.");

  // Not offered; a logon that has only Kerberos to offer names the reason.
  Authentication::Client::Method::Iter it(a, Authentication::Client::AuthenticationPolicy_NO_CREDENTIAL);
  std::vector<int> order;
  while (it.getNext()) order.push_back(it.getMethodType());
  EXPECT_EQ(order, std::vector<int>{Authentication::MethodType_X509});
  // Without a key store the certificate logon has nothing to send either, so
  // only Kerberos is allowed here.
  Authentication::Client::Configuration config(a);
  config.setAuthenticationMethods("kerberos");
  mion::smart_ptr<Authentication::Client::Manager::Initiator> driver =
      Authentication::Client::Manager::createInitiatorSmartPtr(a);
  EXPECT_FALSE(driver->initialize(false, &config));
  mion::basic_string<char> text(a);
  driver->getError(text);
  EXPECT_EQ(std::string(text.c_str()),
            "Kerberos logon is not available: the GSS-API library libgssapi_krb5.so.2 with the Kerberos 5 mechanism "
            "could not be loaded");
}
