#pragma once

// A test suite over a throw-away Kerberos realm: testuser holds a ticket in
// the default credential cache and the service key of qdx@localhost is this
// process's keytab, so one process plays both the client and the server.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/GSS/Context.hpp"
#include "Authentication/Shared/GSS/Credential.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Authentication/Shared/GSS/GssTestUtil.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Name.hpp"
#include "common/KerberosRealm.hpp"
#include "common/PeerRequirement.hpp"

namespace GssTest {

using namespace Authentication::GSS;
// Named here too: a test file of the same unit may see the Authentication namespace.
using Authentication::GSS::Error;
using Authentication::GSS::Manager;
using qesa::test::KerberosRealm;

class RealmTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reason_ = KerberosRealm::unavailableReason();
    if (!reason_.empty()) return;
    realm_ = new KerberosRealm();
    ::setenv("KRB5_KTNAME", ("FILE:" + realm_->keytab()).c_str(), 1);
    userCache_ = realm_->cache("user");
    if (!realm_->kinit(KerberosRealm::kUser, KerberosRealm::kPassword, userCache_, "-f")) reason_ = "kinit failed";
  }
  static void TearDownTestSuite() {
    ::unsetenv("KRB5_KTNAME");
    delete realm_;
    realm_ = nullptr;
  }
  void SetUp() override {
    QESA_SKIP_WITHOUT_PEER(reason_);
    KerberosRealm::useCache(userCache_);
  }

  static Oid const& kerberos() {
    static Oid const oid(OID_KERBEROS5, alloc());
    return oid;
  }

  // The service's side: an acceptor context over the keytab's credential.
  struct Acceptor {
    Acceptor() {
      Manager& manager = Manager::getInstance();
      mion::basic_string<char> service(KerberosRealm::kService, alloc());
      mion::smart_ptr<Name> const name = manager.createNameFromServicePrincipalName(
          service, Oid(OID_NT_HOSTBASED_SERVICE, alloc()), kerberos(), error);
      unsigned int const accept = GSS_C_ACCEPT;
      credential = manager.createCredential(name, GSS_C_INDEFINITE, Oid::createSet(kerberos(), alloc()), accept, error);
      context = manager.createAcceptorContext(credential, kerberos(), error);
    }
    // The answer to a token of the initiator; false when refused.
    bool accept(std::string const& token, std::string& answer) {
      void* out = nullptr;
      unsigned long length = 0;
      bool const ok = context->acceptSecContext(token.data(), token.size(), out, length, error);
      answer.assign(static_cast<char const*>(out), out != nullptr ? length : 0);
      if (out != nullptr) alloc().deallocate(out);
      return ok;
    }
    Error error{alloc()};
    mion::smart_ptr<Credential> credential;
    mion::smart_ptr<Context> context;
  };

  // The default credential exported by the library, as Base16 text (python3-gssapi).
  static std::string exportedCredential() {
    std::string text;
    if (FILE* p = popen("/usr/bin/python3 -c \"import gssapi; "
                        "print(gssapi.Credentials(usage='initiate').export().hex().upper())\"",
                        "r")) {
      for (int c; (c = std::fgetc(p)) != EOF;)
        if (c != '\n') text += static_cast<char>(c);
      if (pclose(p) != 0) text.clear();
    }
    return text;
  }

  static inline std::string reason_;
  static inline KerberosRealm* realm_ = nullptr;
  static inline std::string userCache_;
};

}  // namespace GssTest
