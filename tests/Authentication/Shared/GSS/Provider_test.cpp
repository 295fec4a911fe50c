// The binding of the GSS-API library and the process-wide manager: which
// libraries are accepted, which mechanisms a provider serves, the stand-ins
// for extensions that are never bound, status texts, and the manager's paths
// that need no credentials.
#include "Authentication/Shared/GSS/ProviderGSSAPI.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Authentication/Shared/GSS/Context.hpp"
#include "Authentication/Shared/GSS/Credential.hpp"
#include "Authentication/Shared/GSS/Error.hpp"
#include "Authentication/Shared/GSS/GssTestUtil.hpp"
#include "Authentication/Shared/GSS/Manager.hpp"
#include "Authentication/Shared/GSS/Name.hpp"
#include "Crypto/CryptoTraceCapture.hpp"
#include "common/PeerRequirement.hpp"

using namespace Authentication::GSS;

namespace {

using GssTest::alloc;

using GssTest::str;

// The provider's mechanisms as dotted text, in the order it holds them, so a comparison checks the
// order as well as the content.
std::vector<std::string> mechanisms(mion::smart_ptr<Provider> const& provider) {
  std::vector<std::string> out;
  for (Oid const& m : *provider->getAssignedMechs()) {
    mion::basic_string<char> text(alloc());
    m.toASN1(text);
    out.push_back(str(text));
  }
  return out;
}

// Tries a real load instead of looking for a file. RTLD_NOW resolves every symbol at once, so a
// library whose dependencies are missing also counts as absent. The handle is closed again because
// only the answer matters.
bool systemLibrary() {
  void* library = dlopen(DEFAULT_GSS_LIBRARY, RTLD_NOW);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

}  // namespace

// Each row stops the binding at a later step: no path at all, a file that cannot be loaded, and a
// library that loads but lacks a required function. In all three the major status is
// GSS_S_FAILURE, so the origin is what tells a plain status from a message text.
TEST(GssProvider, LibrariesThatCannotBeBound) {
  Oid const kerberos(OID_KERBEROS5, alloc());
  CryptoTest::TraceCapture capture(Diagnose::Error, {&TRACE_AUTHENTICATION});
  struct Case {
    char const* what;
    char const* path;
    Error::Origin origin;
    // The number 851968 is GSS_S_FAILURE in decimal, 13 shifted left by 16 bits.
    char const* text;  // part of the error's text form
  } const cases[] = {
      {"no path", "", Error::ORIGIN_STATUS, "[851968]"},
      {"no such file", "/nonexistent/libgssapi_krb5.so.2", Error::ORIGIN_TEXT, "/nonexistent/libgssapi_krb5.so.2"},
      {"gss_wrap missing", QESA_GSS_STUB_INCOMPLETE, Error::ORIGIN_STATUS, "[851968]"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    // One capture serves all rows. Without clearing it, front() could return a record left by the
    // row before.
    capture.clear();
    Error error(alloc());
    EXPECT_FALSE(Provider::createProvider(c.path, &kerberos, error));
    EXPECT_EQ(error.getMajorStatus(), GSS_S_FAILURE);
    EXPECT_EQ(error.getOrigin(), c.origin);
    mion::basic_string<char> text(alloc());
    error.toString(text);
    EXPECT_NE(str(text).find(c.text), std::string::npos) << str(text);
    std::vector<std::string> const records = capture.texts(Diagnose::Error);
    ASSERT_FALSE(records.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test. The
    // initialization record must be the last one written.
    EXPECT_EQ(records.back().rfind("Kerberos: Error during initialization of GSS; Major: ", 0), 0u) << records.back();
    // With an empty path no load record is expected, only the closing one.
    if (*c.path != '\0') {
      EXPECT_EQ(records.front().rfind("Kerberos: Error loading GSS libs", 0), 0u) << records.front();
    }
  }
}

// Binds a library without gss_import_cred and gss_release_oid. Their absence must not stop the
// binding, in contrast to a missing gss_wrap.
TEST(GssProvider, OptionalEntryPointsAndNeverBoundExtensions) {
  Error error(alloc());
  Oid const kerberos(OID_KERBEROS5, alloc());
  mion::smart_ptr<Provider> const provider = Provider::createProvider(QESA_GSS_STUB_BINDABLE, &kerberos, error);
  ASSERT_TRUE(provider) << error.getMajorStatus();
  EXPECT_FALSE(error.hasError());
  // SPNEGO is served in front of Kerberos 5, though this library lacks it.
  EXPECT_EQ(mechanisms(provider), (std::vector<std::string>{OID_SPNEGO, OID_KERBEROS5}));
  // The two missing functions end up differently: gss_release_oid stays null, so a caller has to
  // test it before use, while gss_import_cred gets a replacement that can be called like the real
  // one.
  GssFunctionTable const& f = *provider->getFunctions();
  EXPECT_EQ(f.gss_release_oid, nullptr);
  EXPECT_EQ(f.gss_import_cred, &no_extension::gss_import_cred);
  EXPECT_EQ(f.gss_export_cred, &no_extension::gss_export_cred);
  EXPECT_EQ(f.gss_store_cred, &no_extension::gss_store_cred);
  EXPECT_EQ(f.gss_acquire_cred_impersonate_name, &no_extension::gss_acquire_cred_impersonate_name);
  // Starting at 99 shows that the replacement itself sets minor to 0, and that the value is not
  // just left over.
  OM_uint32 minor = 99;
  gss_cred_id_t credential = nullptr;
  EXPECT_EQ(f.gss_import_cred(&minor, nullptr, &credential), GSS_S_UNAVAILABLE);
  EXPECT_EQ(minor, 0u);
  minor = 99;
  EXPECT_EQ(f.gss_export_cred(&minor, nullptr, nullptr), GSS_S_UNAVAILABLE);
  EXPECT_EQ(minor, 0u);

  // Without a mechanism it serves what the library implements; SPNEGO it does not have.
  EXPECT_EQ(mechanisms(Provider::createProvider(QESA_GSS_STUB_BINDABLE, nullptr, error)),
            std::vector<std::string>{OID_KERBEROS5});
  // Asked for SPNEGO itself, the library must really have it, or no provider is made. That differs
  // from the request for Kerberos 5 above, which got SPNEGO added without such a check.
  Oid const spnego(OID_SPNEGO, alloc());
  EXPECT_FALSE(Provider::createProvider(QESA_GSS_STUB_BINDABLE, &spnego, error));
  EXPECT_EQ(error.getMajorStatus(), GSS_S_FAILURE);
}

TEST(GssProvider, SystemLibrary) {
  // The text is empty when the library loads and otherwise gives the reason for the skip.
  QESA_SKIP_WITHOUT_PEER(
      systemLibrary() ? "" : std::string(DEFAULT_GSS_LIBRARY) + " is not installed (Debian libgssapi-krb5-2)");
  Error error(alloc());
  mion::smart_ptr<Provider> const provider = Provider::createDefaultProvider(error);
  ASSERT_TRUE(provider);
  EXPECT_FALSE(error.hasError());
  EXPECT_EQ(mechanisms(provider), (std::vector<std::string>{OID_SPNEGO, OID_KERBEROS5}));
  Oid const spnego(OID_SPNEGO, alloc());
  // A request for SPNEGO yields SPNEGO alone, while the default provider above lists both
  // mechanisms.
  EXPECT_EQ(mechanisms(Provider::createProvider(DEFAULT_GSS_LIBRARY, &spnego, error)),
            std::vector<std::string>{OID_SPNEGO});
  // Without a mechanism the list depends on what the installed library implements, so only the
  // presence of Kerberos 5 is checked.
  std::vector<std::string> const all = mechanisms(Provider::createProvider(DEFAULT_GSS_LIBRARY, nullptr, error));
  EXPECT_NE(std::find(all.begin(), all.end(), OID_KERBEROS5), all.end());

  // Status texts come from the library, GSS_S_FAILURE as "unspecified"; an
  // unassigned mechanism leaves the text alone.
  Oid const kerberos(OID_KERBEROS5, alloc());
  // The same string goes through all three status calls, so the second check also shows that
  // "unspecified" was replaced.
  mion::basic_string<char> text(alloc());
  provider->getDisplayStatusMajor(&kerberos, GSS_S_FAILURE, text);
  EXPECT_EQ(str(text), "unspecified");
  provider->getDisplayStatusMajor(&kerberos, GSS_S_NO_CRED, text);
  EXPECT_NE(str(text).find("No credentials were supplied"), std::string::npos) << str(text);
  text.assign("kept");
  Oid const other("1.2.3.4", alloc());
  provider->getDisplayStatusMajor(&other, GSS_S_NO_CRED, text);
  EXPECT_EQ(str(text), "kept");
}

// Two threads ask for the manager at the same time and must get the same object. Each writes its
// own slot, and the slots are read only after both joins, so the test needs no lock.
TEST(GssManager, OneInstanceAndPathsWithoutCredentials) {
  Manager* seen[2] = {nullptr, nullptr};
  std::thread a([&] { seen[0] = &Manager::getInstance(); });
  std::thread b([&] { seen[1] = &Manager::getInstance(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  Manager& manager = Manager::getInstance();
  // The manager exists even when the library cannot be loaded; it then has a null provider. The
  // checks below must therefore hold in both cases or ask for the provider first.
  EXPECT_EQ(static_cast<bool>(manager.getProvider()), systemLibrary());

  // A mechanism the provider does not offer: null, and the error keeps what it held.
  Error error(alloc());
  // The values 5 and 6 are markers. Finding them again after both calls shows that a refused
  // mechanism neither clears nor replaces the caller's error.
  error.assign(nullptr, 5u, 6u);
  Oid const other("1.2.3.4", alloc());
  mion::basic_string<char> principal("qdx@localhost", alloc());
  EXPECT_FALSE(
      manager.createNameFromServicePrincipalName(principal, Oid(OID_NT_HOSTBASED_SERVICE, alloc()), other, error));
  EXPECT_FALSE(manager.createInitiatorContext(mion::smart_ptr<Name>(), other, 0, error));
  EXPECT_EQ(error.getMajor(), 5);
  EXPECT_EQ(error.getMinor(), 6);

  {
    // The block limits the capture to this one call.
    CryptoTest::TraceCapture capture(Diagnose::Info, {&TRACE_AUTHENTICATION});
    mion::basic_string<char> name("old", alloc());
    mion::smart_ptr<Oid> type;
    unsigned int const initiate = GSS_C_INITIATE;
    manager.getNameAndTypeFromCanonicalHostname(Oid::createSet(other, alloc()), initiate, error, name, type);
    // The old text must be gone although no name was found. This holds with and without a
    // provider.
    EXPECT_EQ(str(name), "");
    EXPECT_FALSE(type);
    // The record is expected only with a provider. Its two blanks after "Name" enclose the empty
    // name, and nothing follows the colon because the type is null.
    if (manager.getProvider()) {
      EXPECT_EQ(capture.texts(Diagnose::Info),
                std::vector<std::string>{"Kerberos: Using Service Principal Name  with name type: "});
    }
  }

  // Delegation without a delegated credential, and a malformed exported credential.
  error.clear();
  mion::basic_string<char> exported(alloc());
  manager.exportDelegatedCredential(exported, error);
  EXPECT_STREQ(error.getTextMessage(), "No Delegated credential.");
  // The handle is tested apart from the manager. The two texts differ only in the capital D, which
  // tells which of them refused the export.
  DelegatedCredentialHandle handle{mion::smart_ptr<Credential>()};
  handle.exportCredential(exported, error);
  EXPECT_STREQ(error.getTextMessage(), "No delegated credential.");
  if (manager.getProvider()) {
    // The first token has an odd number of digits, the second a character that is not hexadecimal.
    // Both must be refused and leave no delegated credential behind in the manager.
    for (char const* token : {"0AB", "0G"}) {
      mion::basic_string<char> text(token, alloc());
      unsigned int const initiate = GSS_C_INITIATE;
      EXPECT_FALSE(
          manager.setDelegatedCredential(Oid::createSet(Oid(OID_KERBEROS5, alloc()), alloc()), initiate, error, text));
      EXPECT_STREQ(error.getTextMessage(), "Bad token");
      EXPECT_FALSE(manager.getDelegatedCredential());
    }
  }

  EXPECT_FALSE(manager.getHostnames());
  HostList hosts;
  new (mion::smartptr_mem_ref(hosts), alloc()) mion::vector<mion::basic_string<char>>(alloc());
  hosts->push_back(mion::basic_string<char>("db01", alloc()));
  manager.setHostnames(hosts);
  // Equal pointers show that the manager shares the caller's list and does not copy it.
  EXPECT_EQ(manager.getHostnames().get(), hosts.get());
  // The manager outlives this test, so the list is taken out again. Otherwise later tests would
  // see db01, and a repeated run would fail at the null check above.
  manager.setHostnames(HostList());
}

// The top-level domain "invalid" is reserved and does not resolve, which makes the failure
// repeatable. A failed lookup must leave the output alone, and a successful one replaces it.
TEST(GssPrincipal, CanonicalHostNames) {
  mion::basic_string<char> canonical("untouched", alloc());
  mion::basic_string<char> host("no-such-host.invalid", alloc());
  EXPECT_FALSE(ProviderGSSAPI::getCanonicalHostname(host, canonical, alloc()));
  EXPECT_EQ(str(canonical), "untouched");
  host.assign("localhost");
  EXPECT_TRUE(ProviderGSSAPI::getCanonicalHostname(host, canonical, alloc()));
  EXPECT_EQ(str(canonical), "localhost");
}
