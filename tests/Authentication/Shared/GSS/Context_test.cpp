// Security contexts, credentials and principals against a real KDC: an
// initiator and an acceptor context of this library establish a mutually
// authenticated context, a credential imported from its exported text serves
// as the thread's delegated credential, and principals are found for both
// credential usages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/GssRealmTest.hpp"
#include "Authentication/Shared/GSS/ProviderGSSAPI.hpp"
#include "Crypto/CryptoTraceCapture.hpp"

using namespace GssTest;

namespace {

// Adds the client's half to the realm suite, whose Acceptor plays the service. Both halves live in
// one process and exchange tokens as strings, without a network connection between them.
class GssContext : public RealmTest {
 protected:
  // Builds a context aimed at the realm's service, named in host-based form. The request flags are
  // added before the caller takes the first step, because they shape the first token. The result
  // may be null, with the reason in error, so callers that dereference it have to check.
  mion::smart_ptr<Context> initiator(Error& error, unsigned int flags) {
    Manager& manager = Manager::getInstance();
    mion::basic_string<char> service(KerberosRealm::kService, alloc());
    mion::smart_ptr<Name> const name =
        manager.createNameFromServicePrincipalName(service, Oid(OID_NT_HOSTBASED_SERVICE, alloc()), kerberos(), error);
    EXPECT_TRUE(name);
    mion::smart_ptr<Context> context = manager.createInitiatorContext(name, kerberos(), 0, error);
    if (context) context->addRequestFlags(flags);
    return context;
  }

  // Performs one round of the handshake. Empty input stands for the opening call and is passed as
  // a null pointer. The output token is copied into the string and then released through the same
  // allocator the suite uses; no token gives an empty string.
  static std::string step(Context& context, Error& error, std::string const& input, bool& ok) {
    void* out = nullptr;
    unsigned long length = 0;
    ok = context.initSecContext(input.empty() ? nullptr : input.data(), input.size(), out, length, error);
    std::string token(static_cast<char const*>(out), out != nullptr ? length : 0);
    if (out != nullptr) alloc().deallocate(out);
    return token;
  }
};

}  // namespace

TEST_F(GssContext, InitiatorAndAcceptorEstablishMutually) {
  Error error(alloc());
  mion::smart_ptr<Context> const client = initiator(error, GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG);
  ASSERT_TRUE(client);
  // Nothing exchanged yet: no library context.
  EXPECT_FALSE(client->isEstablished(error));
  // Asking too early is reported as an error status as well as a false result, and the error
  // already names its mechanism.
  EXPECT_EQ(error.getMajorStatus(), GSS_S_CALL_INACCESSIBLE_READ);
  ASSERT_NE(error.getMechanism(), nullptr);

  bool ok = false;
  std::string const request = step(*client, error, "", ok);
  // ok means the step did not fail, not that the handshake is finished: the status is still
  // GSS_S_CONTINUE_NEEDED because mutual authentication needs the acceptor's answer.
  ASSERT_TRUE(ok) << error.getMajorStatus();
  EXPECT_EQ(error.getMajorStatus(), GSS_S_CONTINUE_NEEDED) << "mutual: the server's answer is awaited";
  EXPECT_FALSE(request.empty());
  EXPECT_FALSE(client->isEstablished(error));

  Acceptor server;
  ASSERT_TRUE(server.context) << server.error.getMajorStatus();
  std::string answer;
  // The acceptor is finished after this single token, but its answer must still reach the client,
  // which is not established until it has verified it.
  ASSERT_TRUE(server.accept(request, answer)) << server.error.getMajorStatus();
  EXPECT_FALSE(answer.empty());
  EXPECT_TRUE(server.context->isEstablished(server.error));
  mion::smart_ptr<Name> const source = server.context->getSrcName(server.error);
  ASSERT_TRUE(source);
  mion::basic_string<char> who(alloc());
  source->toString(who);
  EXPECT_EQ(str(who), std::string(KerberosRealm::kUser) + "@" + KerberosRealm::kRealm);

  // The client consumes the answer and has nothing more to send, so an empty token together with
  // ok ends the exchange.
  std::string const last = step(*client, error, answer, ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(last.empty());
  EXPECT_TRUE(client->isEstablished(error));
  EXPECT_NE(client->getReturnedFlags() & GSS_C_MUTUAL_FLAG, 0u);
  EXPECT_EQ(client->getReturnedFlags() & GSS_C_DELEG_FLAG, 0u) << "not asked for";
}

TEST_F(GssContext, AcceptorRefusesMissingAndDefectiveTokens) {
  Acceptor server;
  ASSERT_TRUE(server.context);
  std::string answer;
  // Here the pointer is valid and only the length is zero. The acceptor must refuse before any
  // library context comes into being, which the null handle confirms.
  EXPECT_FALSE(server.accept("", answer));
  EXPECT_EQ(server.error.getMajorStatus(), GSS_S_CALL_INACCESSIBLE_READ);
  EXPECT_FALSE(server.context->getContextHandle());

  // Started only now, so that the single warning counted below belongs to the defective token and
  // not to the empty one before it.
  CryptoTest::TraceCapture capture(Diagnose::Warning, {&TRACE_AUTHENTICATION});
  // 0x60 is the tag that opens an initial GSS token, but the length byte says 5 while seven bytes
  // follow. The explicit size of 9 covers the two header bytes and "garbage".
  EXPECT_FALSE(server.accept(std::string("\x60\x05garbage", 9), answer));
  EXPECT_NE(server.error.getMajorStatus(), 0u);
  std::vector<std::string> const warnings = capture.texts(Diagnose::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  // Two wordings are accepted, a text starting with a GSS status name or the general rejection
  // with its major code, since the test does not fix which one the library's status leads to.
  EXPECT_TRUE(warnings[0].rfind("GSS_S_", 0) == 0 || warnings[0].rfind("Kerberos token rejected (Major: ", 0) == 0)
      << warnings[0];
}

TEST_F(GssContext, ImportedCredentialIsTheThreadsDelegatedCredential) {
  // Comes from a separate Python process that reads the default credential cache; the helper
  // returns an empty string if that process fails.
  std::string const exported = exportedCredential();
  ASSERT_FALSE(exported.empty()) << "python3-gssapi could not export the credential";
  Manager& manager = Manager::getInstance();
  Error error(alloc());
  mion::basic_string<char> token(exported.c_str(), alloc());
  unsigned int const initiate = GSS_C_INITIATE;
  // Importing also installs the credential for the calling thread. The returned handle is a second
  // hold on it, which matters at the end of the test.
  mion::smart_ptr<DelegatedCredentialHandle> handle =
      manager.setDelegatedCredential(Oid::createSet(kerberos(), alloc()), initiate, error, token);
  ASSERT_TRUE(handle) << error.getMajorStatus();
  ASSERT_TRUE(manager.getDelegatedCredential());
  // Starts as true so that the check fails unless the other thread really ran and found no
  // delegated credential of its own.
  bool seenElsewhere = true;
  std::thread([&] { seenElsewhere = static_cast<bool>(Manager::getInstance().getDelegatedCredential()); }).join();
  EXPECT_FALSE(seenElsewhere);

  // Its principal, and a Kerberos 5 context that takes it.
  mion::smart_ptr<Name> const name = manager.getDelegatedCredential()->getName(error);
  ASSERT_TRUE(name);
  mion::basic_string<char> text(alloc());
  name->toString(text);
  EXPECT_EQ(str(text), std::string(KerberosRealm::kUser) + "@" + KerberosRealm::kRealm);
  {
    CryptoTest::TraceCapture capture(Diagnose::Debug, {&TRACE_AUTHENTICATION});
    bool ok = false;
    // Nothing here hands the credential over: the context picks up the thread's delegated one by
    // itself, and the trace record is the evidence.
    mion::smart_ptr<Context> const client = initiator(error, GSS_C_MUTUAL_FLAG);
    (void)step(*client, error, "", ok);
    EXPECT_TRUE(ok);
    std::vector<std::string> const records = capture.texts(Diagnose::Debug);
    EXPECT_NE(std::find(records.begin(), records.end(), "Init client context with a provided credential."),
              records.end());
  }

  // A context for another service on behalf of the delegated user.
  mion::basic_string<char> service("qdx", alloc());
  mion::basic_string<char> host("localhost", alloc());
  // The target is given as service and host, without a name object or credential, because the
  // client identity is taken from the thread's delegation.
  mion::smart_ptr<Context> const onward = manager.getInitDelegationContext(service, host);
  ASSERT_TRUE(onward);
  bool ok = false;
  EXPECT_FALSE(step(*onward, error, "", ok).empty());
  EXPECT_TRUE(ok);

  // Exporting goes through the never-bound extension.
  mion::basic_string<char> out(alloc());
  handle->exportCredential(out, error);
  EXPECT_EQ(error.getMajorStatus(), GSS_S_UNAVAILABLE);
  EXPECT_TRUE(manager.getDelegatedCredential()) << "a failed export keeps the delegation";

  // Ends the delegation for this thread only; the handle still gives access to the credential
  // afterwards. Leaving it in place would affect later tests on the same thread, such as the one
  // that expects no delegated credential after a refused impersonation.
  manager.cleanupDelegation();
  EXPECT_FALSE(manager.getDelegatedCredential()) << "the handle lives on, the thread's delegation ended";
  EXPECT_FALSE(manager.getInitDelegationContext(service, host)) << "nobody to act for";
  EXPECT_TRUE(handle->getCredential());
  handle.reset();
}

TEST_F(GssContext, PrincipalOfEachUsage) {
  Manager& manager = Manager::getInstance();
  Error error(alloc());
  mion::basic_string<char> name(alloc());
  mion::smart_ptr<Oid> type;
  OidList const mechanisms = Oid::createSet(kerberos(), alloc());
  unsigned int const initiate = GSS_C_INITIATE;
  unsigned int const accept = GSS_C_ACCEPT;

  // For the initiating side the name comes from the ticket in the current credential cache, and
  // its type is a Kerberos principal.
  manager.getNameAndTypeFromCanonicalHostname(mechanisms, initiate, error, name, type);
  EXPECT_EQ(str(name), "testuser@QESA.TEST");
  ASSERT_TRUE(type);
  EXPECT_TRUE(type->equals(OID_NT_KRB5_PRINCIPAL_NAME));

  // The acceptor: qdx@ + the canonical host name, found in the keytab once.
  HostList hosts;
  // Constructs the vector in place with the suite's allocator and lets the smart pointer own it;
  // until then hosts is null and must not be dereferenced.
  new (mion::smartptr_mem_ref(hosts), alloc()) mion::vector<mion::basic_string<char>>(alloc());
  hosts->push_back(mion::basic_string<char>("localhost", alloc()));
  // The same host a second time: both entries lead to one principal, and the result must still be
  // that single name.
  hosts->push_back(mion::basic_string<char>("localhost", alloc()));
  manager.setHostnames(hosts);
  manager.getNameAndTypeFromCanonicalHostname(mechanisms, accept, error, name, type);
  // The manager is shared by the whole process, so the host list is taken back before anything
  // else looks up a name.
  manager.setHostnames(HostList());
  EXPECT_EQ(str(name), std::string(KerberosRealm::kServicePrincipal) + "@" + KerberosRealm::kRealm);

  // The user's credential cache may change under a running process: the
  // initiator's principal is looked up every time.
  std::string const other = realm_->cache("other");
  // Gets a ticket for a different user into a second cache, leaving the first one untouched. SetUp
  // selects the original cache again before the next test.
  ASSERT_TRUE(realm_->kinit(KerberosRealm::kUnmappedUser, KerberosRealm::kPassword, other));
  KerberosRealm::useCache(other);
  manager.getNameAndTypeFromCanonicalHostname(mechanisms, initiate, error, name, type);
  EXPECT_EQ(str(name), std::string(KerberosRealm::kUnmappedUser) + "@" + KerberosRealm::kRealm);

  // No ticket at all: no name, and the library's reason in the error.
  KerberosRealm::useCache(realm_->cache("none"));
  // Clears what earlier lookups may have left, so that GSS_S_NO_CRED below can only come from this
  // one.
  error.clear();
  manager.getNameAndTypeFromCanonicalHostname(mechanisms, initiate, error, name, type);
  // Name and type still held the previous user's values before the call, so a failed lookup has to
  // reset both rather than leave them as they were.
  EXPECT_EQ(str(name), "");
  EXPECT_FALSE(type);
  EXPECT_EQ(error.getMajorStatus(), GSS_S_NO_CRED);
}

TEST_F(GssContext, ImpersonationIsNotBound) {
  // Obtaining a user's credential for a service (S4U2Self) goes through an
  // extension this binding never takes from the library.
  CryptoTest::TraceCapture capture(Diagnose::Error, {&TRACE_AUTHENTICATION});
  Error error(alloc());
  mion::basic_string<char> user(alloc());
  user.assign((std::string(KerberosRealm::kUser) + "@" + KerberosRealm::kRealm).c_str());
  // The refusal must be complete: a false result, an error that is set, and no delegated
  // credential left on the thread.
  EXPECT_FALSE(Manager::getInstance().setupDelegationForUser(user, error));
  EXPECT_TRUE(error.hasError());
  EXPECT_FALSE(Manager::getInstance().getDelegatedCredential());
  std::vector<std::string> const records = capture.texts(Diagnose::Error);
  ASSERT_FALSE(records.empty());
  // Only the last error record and its beginning are compared, because the library's own reason
  // follows the colon and other errors may have been recorded before it.
  EXPECT_EQ(records.back().rfind("Failed to create delegated credential for user testuser@QESA.TEST: ", 0), 0u)
      << records.back();
}
