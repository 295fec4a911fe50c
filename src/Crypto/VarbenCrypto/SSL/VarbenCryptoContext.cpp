/*
 * Builds the TLS context that engines are created from, and links contexts to server-name lists. A
 * Context settles its certificate store in the constructor, from a given store, a named PSE or PEM
 * text in the configuration; initialize then turns store and configuration into a library SSL_CTX,
 * and createEngine refuses to work before that has succeeded. VHosts passes the raw SSL_CTX to the
 * library's virtual-host object and gives the context a counted handle to the list. Both use the
 * shared VarbenCryptoLib instance and report failures as exceptions.
 */
#include "Crypto/VarbenCrypto/SSL/VarbenCryptoContext.hpp"

#include <cstring>

#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/VarbenCrypto/SSL/VarbenCryptoEngine.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoInMemCertificateStore.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace SSL {
namespace VarbenCrypto {

namespace {

// The key and trust store settings may hold either a store name or PEM text, and this marker is
// the only thing that tells them apart.
char const* const PEM_CERTIFICATE_MARK = "-----BEGIN CERTIFICATE-----";
char const* const DEFAULT_CIPHER_SUITES = "PFS:HIGH:!eAES_CBC::EC_HIGH";
// The name given to a store built from PEM text, for external contexts as well as internal ones.
// CLIENT_STORE names the substitute store that initialize makes when no peer is verified.
char const* const SQL_PORT_STORE = "TMP SQL Port Store";
char const* const CLIENT_STORE = "TMP Client Store";

// The marker may stand anywhere in the value, so other PEM blocks can come before the certificate.
// The search works on c_str() and therefore ends at the first zero byte.
bool isPemText(mion::basic_string<char> const& name) {
  return std::strstr(name.c_str(), PEM_CERTIFICATE_MARK) != nullptr;
}

// A null text leaves the ErrorText argument out; createEngine uses this, as it has no detail to
// add.
[[noreturn]] void raise(mion::error_code const& definition, char const* text) {
  mion::exception e(__FILE__, __LINE__, definition);
  if (text != nullptr) e << mion::msgarg_text("ErrorText", text);
  mion::tThrow(e);
}

// Types other than SYSTEMPKI and INTERNAL, such as HTTPS, share the external name.
mion::basic_string<char> const& keyStoreName(ContextType type, Configuration const& configuration) {
  if (type == SYSTEMPKI) return configuration.getSystemPKIKeyStoreName();
  if (type == INTERNAL) return configuration.getInternalKeyStoreName();
  return configuration.getExternalKeyStoreName();
}

}  // namespace

// Joins two sources into one line: the TLS error code with its printed description, and the
// library's general last error. Code 5 gives "SSL error [5]: ..., General error: ...". The text is
// appended, so a caller can put its own prefix first, and the code is returned so that the engine
// can choose an exception by it.
int Util::getErrorDescription(mion::basic_string<char>& text) const {
  auto const& f = m_Lib.fn();
  int code = 0;
  f.SSL_API_get_last_error(&code);
  // Sixteen bytes are enough for a 32-bit int: "-2147483648" needs 11 characters and the
  // terminator.
  char number[16];
  std::snprintf(number, sizeof number, "%d", code);
  text.append("SSL error [");
  text.append(number);
  text.append("]: ");
  // The library prints its errors into a BIO, so a memory BIO serves as scratch space. If none can
  // be made, only the printed part is left out.
  ZyrBio* bio = nullptr;
  if (f.BIO_new(&bio, ZYR_BIO_MEMORY) == 1) {
    f.SSL_API_print_error(bio, 0);
    char buffer[1024];
    int const n = f.BIO_read(bio, buffer, sizeof buffer);
    if (n > 0) {
      // Keeps room for the terminator: a read of 200 bytes ends at index 200, while a full read of
      // 1024 ends at 1023 and loses its last byte.
      std::size_t const end = static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : 1023;
      buffer[end] = '\0';
      // Line breaks become commas so that the description stays on one line in traces and
      // exception texts.
      for (std::size_t i = 0; i < end; ++i)
        if (buffer[i] == '\n') buffer[i] = ',';
      text.append(buffer);
    }
    f.BIO_free_all(bio);
  }
  text.append(", General error: ");
  mion::basic_string<char> general(m_Allocator);
  m_Lib.getLastErrorText(general);
  text.append(general);
  return code;
}

// The empty handle makes the other constructor look the store up in the configuration.
Context::Context(Configuration* configuration, ContextType type, mion::allocator& allocator)
    : Context(configuration, type, mion::smartptr_handle<X509::CertificateStore>(), allocator) {}

// m_Util is bound to *m_Lib, so m_Lib must stay declared before m_Util in the class. A store
// passed in takes precedence over the configured names. No SSL_CTX is made yet: m_Handle stays
// null until initialize.
Context::Context(Configuration* configuration, ContextType type,
                 mion::smartptr_handle<X509::CertificateStore> const& store, mion::allocator& allocator)
    : SSL::Context(configuration, type, allocator),
      m_Handle(nullptr),
      m_Lib(Provider::VarbenCryptoLib::getInstance()),
      m_Util(allocator, *m_Lib),
      m_KeyStore(store) {
  if (!m_KeyStore) initCertStoreFromPSE(type, configuration, allocator);
}

// The free function is called through the library's function table, so the handle is released only
// while the library is loaded.
Context::~Context() {
  if (m_Handle != nullptr && m_Lib->m_Loaded) m_Lib->fn().SSL_CTX_free(m_Handle);
}

// initialize and the engine's constructor fetch the library here, so with no library loaded they
// end in the loader's init error before any call goes through the function table.
Provider::VarbenCryptoLib& Context::getAPI() const {
  if (Provider::VarbenCryptoLib::s_pCryptoLib == nullptr || !Provider::VarbenCryptoLib::s_pCryptoLib->m_Loaded)
    Provider::VarbenCryptoLib::throwInitError();
  return *Provider::VarbenCryptoLib::s_pCryptoLib;
}

// Two plain names mean a file-based PSE; PEM text in either setting means an in-memory store. With
// PEM text in both, the key store text makes the store and the trust certificates are added to it.
// With PEM text only in the trust store setting, a new store is made to receive them. SYSTEMPKI is
// refused with an exception.
void Context::initCertStoreFromPSE(ContextType type, Configuration* configuration, mion::allocator& allocator) {
  if (m_KeyStore) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Got in-memory PSE store for SSL");
    return;
  }
  mion::basic_string<char> const& keyName = keyStoreName(type, *configuration);
  if (type == SYSTEMPKI) {
    mion::runtime_error e(__FILE__, __LINE__, "Feature not supported: System PKI not possible with OpenSSL");
    mion::tThrow(e);
  }
  mion::basic_string<char> const& trustName =
      type == INTERNAL ? configuration->getInternalTrustStoreName() : configuration->getExternalTrustStoreName();
  // The trust store name counts only for this test; the file-based store is opened by the key
  // store name alone.
  if (!isPemText(keyName) && !isPemText(trustName)) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Trying file-based PSE");
    m_KeyStore = X509::CertificateStore::createInstance(Provider::VARBENCRYPTO, keyName.c_str(), allocator);
    return;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
               "found PEM coded certificates in key or trusstore, building up dynamic store");
  // The maker library's own factories: the context is of that library whatever
  // the process-wide default provider is.
  if (isPemText(keyName))
    m_KeyStore =
        X509::VarbenCrypto::InMemCertificateStore::createInstanceFromPEM(SQL_PORT_STORE, keyName.c_str(), allocator);
  if (isPemText(trustName)) {
    if (!m_KeyStore) m_KeyStore = X509::VarbenCrypto::InMemCertificateStore::createInstance(SQL_PORT_STORE, allocator);
    CryptoUtil::PEMBlocks certificates(allocator);
    CryptoUtil::parseCertificates(trustName.c_str(), certificates);
    // One buffer serves the whole loop, so each import relies on normalizeCertificateFormat
    // leaving just the current certificate in it.
    DynamicBuffer der(allocator, 0);
    for (auto const& certificate : certificates) {
      CryptoUtil::normalizeCertificateFormat(certificate, der);
      // One certificate that cannot be imported ends the construction, so no context comes up with
      // only part of the configured trust list.
      if (!m_KeyStore->importCert(der.get(), der.size_used())) {
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during import of certificate: " << certificate.c_str());
        raise(Crypto__ErrorSSLCreateContext(), "Error during import of certificate");
      }
    }
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "created in-memory PSE from PEM string");
}

// ORs one flag for the lowest and one for the highest version into a fixed base word. Minimum
// TLS10 and maximum TLS12 give 0x2c with the TLS10 and TLS12 flags; TLS11 in between gets no flag
// of its own. TLS12 and MAX are the starting values in case getSSLVersions leaves them unchanged.
unsigned int Context::createVersionFlags(int kind) const {
  unsigned int flags = 0x2c;
  if (kind == 2 && m_Configuration->getBlindCAResponse()) flags |= ZYR_TLS_BLIND_CA;
  ProtocolVersion minimum = TLS12;
  ProtocolVersion maximum = MAX;
  m_Configuration->getSSLVersions(minimum, maximum);
  switch (minimum) {
    case SSL30:
      flags |= ZYR_TLS_VERSION_SSL30;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Setting min SSL Version to SSL30");
      break;
    case TLS10:
      flags |= ZYR_TLS_VERSION_TLS10;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Setting min SSL Version to TLS10");
      break;
    case TLS11:
      flags |= ZYR_TLS_VERSION_TLS11;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Setting min SSL Version to TLS11");
      break;
    case TLS12:
    // MAX names no version that could be a lower limit, so it counts as TLS12 here.
    case MAX:
      flags |= ZYR_TLS_VERSION_TLS12;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Setting min SSL Version to TLS12");
      break;
  }
  switch (maximum) {
    // A maximum of SSL30 is raised to TLS10. If the minimum is SSL30 too, the word carries both
    // the SSL30 and the TLS10 flag.
    case SSL30:
    case TLS10:
      flags |= ZYR_TLS_VERSION_TLS10;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Setting max SSL Version to TLS10");
      break;
    case TLS11:
      flags |= ZYR_TLS_VERSION_TLS11;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Setting max SSL Version to TLS11");
      break;
    case TLS12:
      flags |= ZYR_TLS_VERSION_TLS12;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Setting max SSL Version to TLS12");
      break;
    case MAX:
      flags |= ZYR_TLS_VERSION_MAX;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Setting max SSL Version to MAX");
      break;
  }
  return flags;
}

// Reads the library's error before freeing ctx, because the free is itself a library call and
// could change the last error. ctx is null when SSL_CTX_new was the call that failed. As this
// never returns, initialize needs no clean-up after calling it.
void Context::createContextFailed(ZyrSslCtx* ctx, char const* prefix, char const* name) {
  mion::basic_string<char> text(prefix, get_allocator());
  if (name != nullptr) {
    text.append(name);
    text.append(" - ");
  }
  m_Util.getErrorDescription(text);
  if (ctx != nullptr) m_Lib->fn().SSL_CTX_free(ctx);
  raise(Crypto__ErrorSSLCreateContext(), text.c_str());
}

// Works on a local SSL_CTX and stores it in m_Handle as the very last step, so createEngine cannot
// pick up a half-configured one. The key store has to be settled first, because the PSE is set by
// the store's name.
void Context::initialize() {
  char const* const type = convertContextTypeToString(m_Type);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Initializing SSL context for type " << type);
  auto const& f = getAPI().fn();
  if (!m_KeyStore) raise(Crypto__ErrorSSLCreateContext(), "No key store");
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
               "SSL " << type << " using keystore " << m_KeyStore->getName() << " (" << m_KeyStore->getName() << ")");
  // Only EXTERNAL and HTTPS contexts may make their own certificate, and only when the
  // configuration allows it and the store has none. An INTERNAL context goes on without one.
  if (!m_KeyStore->getOwnCertificate() && (m_Type == EXTERNAL || m_Type == HTTPS) &&
      m_Configuration->getExternalCreateSelfSignedCertificate()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Creating self-signed certificate");
    (void)m_KeyStore->createSelfSignedCertificate("CN=ZYRCryptoAcceptor");
  } else {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "SSL " << type << " got own certificate from keystore");
  }

  ZyrSslCtx* ctx = nullptr;
  if (f.SSL_CTX_new(&ctx, 0x300, 2) != 1) createContextFailed(nullptr, "Error in api.SSL_CTX_new - ");
  if (f.SSL_CTX_set_protocol_version_flags(ctx, createVersionFlags(2)) != 1)
    createContextFailed(ctx, "Error in api.SSL_CTX_set_protocol_version_flags - ");
  bool const verify = verificationRequired();
  char const* pse = *m_KeyStore->getName() != '\0' ? m_KeyStore->getName() : nullptr;
  if (f.SSL_CTX_set_default_pse_by_name(ctx, pse, nullptr, 0, nullptr) != 1) {
    // With verification on, a PSE that cannot be set is fatal. With it off, a new in-memory store
    // replaces m_KeyStore, so getKeyStore returns that one from now on, and the call is tried once
    // more before giving up.
    if (verify) createContextFailed(ctx, "Error in api.SSL_CTX_set_default_pse_by_name ", pse != nullptr ? pse : "");
    CRYPTO_TRACE(
        TRACE_CRYPTO, Diagnose::Info,
        "SSL client that does no validation of certificates - no valid PSE found - generating a in-memory PSE");
    m_KeyStore = X509::VarbenCrypto::InMemCertificateStore::createInstance(CLIENT_STORE, get_allocator());
    pse = *m_KeyStore->getName() != '\0' ? m_KeyStore->getName() : nullptr;
    if (f.SSL_CTX_set_default_pse_by_name(ctx, pse, nullptr, 0, nullptr) != 1)
      createContextFailed(ctx, "Error in api.SSL_CTX_set_default_pse_by_name ", pse != nullptr ? pse : "");
  }
  if (f.SSL_CTX_set_default_verify_mode(ctx, verify ? ZYR_VERIFY_REQUIRE : ZYR_VERIFY_NONE) != 1)
    createContextFailed(ctx, "Error in api.SSL_CTX_set_default_verify_mode - ");

  int const configuredMode = m_Configuration->getSSLSessionCacheMode();
  // Only modes 1 to 3 are passed on: a configured 2 stays 2, while 7 or -1 becomes 0.
  int const mode = configuredMode >= 1 && configuredMode <= 3 ? configuredMode : 0;
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "set ssl session cache to " << mode);
  if (f.SSL_CTX_set_session_cache_mode(ctx, mode) != 1)
    createContextFailed(ctx, "Error in api.SSL_CTX_set_session_cache_mode - ");
  if (configuredMode != 0) {
    int const items = m_Configuration->getSSLSessionCacheMaxItems();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "set ssl session cache to may items " << items);
    if (f.SSL_CTX_set_session_cache_max_items(ctx, items) != 1)
      createContextFailed(ctx, "Error in api.SSL_CTX_set_session_cache_max_items - ");
  }

  // Every type but INTERNAL uses the external setting. An empty setting selects the default list.
  mion::basic_string<char> const& configured = m_Type == INTERNAL ? m_Configuration->getInternalSSLCipherSuites()
                                                                  : m_Configuration->getExternalSSLCipherSuites();
  char const* suites = configured.empty() ? DEFAULT_CIPHER_SUITES : configured.c_str();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "SSL " << type << " cipher suites parameter used: " << suites);
  if (f.SSL_CTX_set_default_cipher_suites(ctx, suites) != 1)
    createContextFailed(ctx, "Error in api.SSL_CTX_set_default_cipher_suites - ");

  // Needed for the trace alone, so the library calls for the names are saved when nobody reads
  // them. count goes in as the capacity of the array and is used afterwards as the number of
  // entries. A failed query is ignored, since the context is already set up.
  if (TRACE_CRYPTO.isActive(Diagnose::Info)) {
    ZyrCipherSuite const* list[100];
    int count = 100;
    if (f.SSL_CTX_get_default_cipher_suites(ctx, list, &count) == 1) {
      mion::basic_string<char> names(get_allocator());
      for (int i = 0; i < count; ++i) {
        char const* name = nullptr;
        if (f.SSL_CIPHER_SUITE_get_name_info(list[i], &name) != 1 || name == nullptr) continue;
        names.append(name);
        if (i + 1 < count) names.append(":");
      }
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "SSL " << type << " cipher-suites used: " << names.c_str());
    }
  }
  m_Handle = ctx;
}

// Wrapping this in a handle adds no count, so addReference supplies the one that the handle gives
// back later. The engine keeps a handle too and so holds the context alive. An engineType that is
// neither INITIATOR nor ACCEPTOR leaves the engine empty and ends in the same exception as a
// failed initialize.
mion::smartptr_handle<SSL::Engine> Context::createEngine(int engineType, mion::allocator& allocator) {
  if (m_Handle == nullptr) raise(Crypto__ErrorSSLCreateEngine(), nullptr);
  mion::smartptr_handle<Context> self(this);
  addReference();
  mion::smartptr_handle<SSL::Engine> engine;
  if (engineType == SSL::Engine::INITIATOR)
    engine = impl::makeCounted<SSL::Engine, Engine::Initiator>(allocator, self, allocator);
  else if (engineType == SSL::Engine::ACCEPTOR)
    engine = impl::makeCounted<SSL::Engine, Engine::Acceptor>(allocator, self, allocator);
  if (!engine || !static_cast<Engine*>(engine.get())->initialize()) raise(Crypto__ErrorSSLCreateEngine(), nullptr);
  return engine;
}

// Throws when the library is not loaded or the list cannot be made, so a constructed VHosts has
// its m_Object and the other methods need not test it.
VHosts::VHosts(mion::allocator& allocator)
    : SSL::VHosts(allocator), m_Object(nullptr), m_Lib(Provider::VarbenCryptoLib::getInstance()) {
  if (!m_Lib->m_Loaded || m_Lib->fn().TLS_VHOSTS_new(&m_Object) != 1) fail("SSL SNI: cannot create VHOSTS object");
}

VHosts::~VHosts() {
  if (m_Object != nullptr && m_Lib->m_Loaded) m_Lib->fn().TLS_VHOSTS_free(m_Object);
}

void VHosts::fail(char const* text) {
  mion::runtime_error e(__FILE__, __LINE__, text);
  mion::tThrow(e);
}

// The handle releases one count when it goes away but does not take one, so the count is added
// first.
mion::smartptr_handle<SSL::VHosts> VHosts::self() {
  addReference();
  return mion::smartptr_handle<SSL::VHosts>(this);
}

// The names are put on the SSL_CTX before it joins the list, and the handle to this list is given
// last, so after a failure the context holds no new handle. With empty serverNames the context
// joins without a name. Context::initialize must have finished, as getHandle returns null until
// then.
void VHosts::addContext(Context& context, mion::vector<mion::basic_string<char>> const& serverNames) {
  auto const& f = m_Lib->fn();
  auto* ctx = static_cast<ZyrSslCtx*>(context.getHandle());
  for (auto const& name : serverNames)
    if (f.SSL_CTX_add_server_name(ctx, 0, name.c_str(), name.size()) != 1)
      fail("SSL SNI: cannot add server name to context");
  if (f.TLS_VHOSTS_add_SSL_CTX(m_Object, ctx) != 1) fail("SSL SNI: cannot add SSL_CTX to VHOSTS object");
  context.addVHosts(self());
}

// Names the context the library falls back on when no server name matches, then installs the
// list's callback on that context as well.
void VHosts::setDefaultContext(Context& context) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "virtual void Crypto::SSL::VarbenCrypto::VHosts::setDefaultContext(SSL::ContextHndl)\nArg this = "
                   << static_cast<void const*>(this));
  auto* ctx = static_cast<ZyrSslCtx*>(context.getHandle());
  if (m_Lib->fn().TLS_VHOSTS_set_default_SSL_CTX_for_mismatch(m_Object, ctx) != 1)
    fail("SSL SNI: cannot set default SSL_CTX for mismatch in VHOSTS object");
  attach(context);
}

// Only installs the callback; the SSL_CTX is not entered in the list as addContext and
// setDefaultContext do.
void VHosts::setContext(Context& context) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "virtual void Crypto::SSL::VarbenCrypto::VHosts::setContext(SSL::ContextHndl)\nArg this = "
                   << static_cast<void const*>(this));
  attach(context);
}

// Takes the callback and its argument from m_Object and sets them on the SSL_CTX. m_Object is
// freed in the destructor, so the context has to keep this VHosts alive while the callback is
// installed; the closing addVHosts does that.
void VHosts::attach(Context& context) {
  auto const& f = m_Lib->fn();
  ZyrVhostsCallback callback = nullptr;
  void* argument = nullptr;
  if (f.TLS_VHOSTS_get_callback(m_Object, &callback, &argument) != 1)
    fail("SSL SNI: cannot get callback from VHOSTS object");
  if (f.SSL_CTX_set_vhosts(static_cast<ZyrSslCtx*>(context.getHandle()), callback, argument) != 1)
    fail("SSL SNI: cannot set VHOSTS object in SSL_CTX");
  context.addVHosts(self());
}

// Ties the lifetime of the list to the context and does nothing else: no callback is set and no
// entry made.
void VHosts::addReferenceToContext(Context& context) { context.addVHosts(self()); }

}  // namespace VarbenCrypto
}  // namespace SSL
}  // namespace Crypto
