/*
 * Builds the SSL_CTX shared by the TLS engines of one configuration: own certificate and key,
 * trusted issuers, verification mode, lowest protocol version and cipher list. The constructor
 * picks the stores by context type; initialize then creates the SSL_CTX, lets setStores fill it
 * and stores it in m_Handle as its last step. A store's name is either PEM text or a file name,
 * and setStores looks at it to choose how to load it. createEngine needs initialize to have run,
 * because the engine creates its SSL from that handle.
 */
#include "Crypto/OpenSSL/SSL/OpenSSLContext.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Crypto/OpenSSL/SSL/OpenSSLEngine.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLCertificate.hpp"
#include "Crypto/OpenSSL/X509/OpenSSLKeys.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

namespace {

// Used when no cipher suites are configured: strong ciphers, without the unauthenticated ones,
// sorted by key length.
char const* const DEFAULT_CIPHER_LIST = "HIGH:!aNULL:@STRENGTH";
char const* const PEM_CERTIFICATE_MARK = "-----BEGIN CERTIFICATE-----";

// Named options; OpenSSL 3 gives the old raw option word other meanings
// (extended master secret off, legacy renegotiation on).
constexpr std::uint64_t CONTEXT_OPTIONS = SSL_OP_CRYPTOPRO_TLSEXT_BUG | SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS |
                                          SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_SSLv3 | SSL_OP_NO_COMPRESSION;

// The mark may stand anywhere in the text, so a private key in front of the certificate does no
// harm. Text with a key alone is not recognised and is then treated as a file name.
bool isPemText(mion::basic_string<char> const& name) {
  return std::strstr(name.c_str(), PEM_CERTIFICATE_MARK) != nullptr;
}

// Tests by really opening the file, which covers missing rights as well as a missing file. A
// failed fopen leaves its cause in errno, which setStores reads for its message.
bool fileOpens(char const* name) {
  if (name == nullptr || *name == '\0') return false;
  std::FILE* file = std::fopen(name, "r");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// A null text leaves the ErrorText argument out, for errors whose definition says enough.
[[noreturn]] void raise(mion::error_code const& definition, char const* text) {
  mion::exception e(__FILE__, __LINE__, definition);
  if (text != nullptr) e << mion::msgarg_text("ErrorText", text);
  mion::tThrow(e);
}

}  // namespace

// With SSL_VERIFY_PEER a 0 from here ends the handshake, so passing the verdict on makes a failed
// check final; answering 1 would accept the certificate in spite of it.
int verify_callback(int preverifyOk, X509_STORE_CTX*) { return preverifyOk; }

Context::Context(Configuration* configuration, ContextType type, mion::allocator& allocator)
    : SSL::Context(configuration, type, allocator),
      m_Handle(nullptr),
      m_Binding(Provider::OpenSSL::getInstance()),
      m_UnreadableTrustStore(allocator) {
  char const* keyStore = nullptr;
  char const* trustStore = nullptr;
  switch (type) {
    case INTERNAL:
      keyStore = configuration->getInternalKeyStoreName().c_str();
      trustStore = configuration->getInternalTrustStoreName().c_str();
      break;
    case SYSTEMPKI:
      keyStore = configuration->getSystemPKIKeyStoreName().c_str();
      break;
    // Every type other than INTERNAL and SYSTEMPKI uses the external stores, so EXTERNAL and HTTPS
    // share them.
    default:
      keyStore = configuration->getExternalKeyStoreName().c_str();
      trustStore = configuration->getExternalTrustStoreName().c_str();
      break;
  }
  m_KeyStore = X509::CertificateStore::createInstance(Provider::OPENSSL, keyStore, allocator);
  // This type always ends in an exception, before a trust store is created; trustStore is still
  // null here.
  if (type == SYSTEMPKI) {
    m_KeyStore.reset();
    mion::runtime_error e(__FILE__, __LINE__, "Feature not supported: System PKI not possible with OpenSSL");
    mion::tThrow(e);
  }
  m_TrustStore = X509::CertificateStore::createInstance(Provider::OPENSSL, trustStore, allocator);
}

// SSL_CTX is reference counted and each SSL holds its own reference, so this gives up the
// context's share only. The handle is null when initialize did not run or failed.
Context::~Context() {
  if (m_Handle != nullptr) m_Binding.fn().SSL_CTX_free(m_Handle);
}

void Context::createContextFailed(char const* text, char const* detail) {
  mion::basic_string<char> message(get_allocator());
  message.assign(text);
  if (detail != nullptr) message.append(detail);
  raise(Crypto__ErrorSSLCreateContext(), message.c_str());
}

// Works on the local ctx until everything has succeeded. On failure it frees ctx and throws, so
// m_Handle does not point to a half-configured or freed SSL_CTX.
void Context::initialize() {
  if (Provider::OpenSSL::s_pCryptoLib == nullptr || !m_Binding.isLoaded()) m_Binding.throwInitError();
  auto const& f = m_Binding.fn();
  if (m_KeyStore && (m_Type == EXTERNAL || m_Type == HTTPS) &&
      m_Configuration->getExternalCreateSelfSignedCertificate()) {
    // An existing own certificate is kept; one is generated only when the store has none. This
    // happens before setStores reads the key store.
    if (!m_KeyStore->getOwnCertificate()) m_KeyStore->createSelfSignedCertificate("CN=QDX");
  }
  // TLS_method serves both client and server and negotiates the version, so one SSL_CTX can feed
  // initiators and acceptors; the lower bound is set further down.
  SSL_METHOD const* method = f.TLS_method();
  SSL_CTX* ctx = method != nullptr ? f.SSL_CTX_new(method) : nullptr;
  if (ctx == nullptr) raise(Crypto__ErrorSSLCreateContextGeneric(), nullptr);

  bool ok = false;
  // setStores throws on certificates or keys it cannot parse, and ctx is a raw pointer that
  // nothing else would free.
  try {
    ok = setStores(ctx);
  } catch (...) {
    f.SSL_CTX_free(ctx);
    throw;
  }
  if (ok) {
    // For a client SSL_VERIFY_PEER makes a bad server certificate fatal. For a server it just
    // requests a certificate, which is why Acceptor::initialize adds the flag that rejects a
    // client without one.
    f.SSL_CTX_set_verify(ctx, verificationRequired() ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, &verify_callback);
    f.SSL_CTX_set_options(ctx, CONTEXT_OPTIONS);
    // Cleared explicitly, since library defaults or its configuration may have set them: peers
    // without secure renegotiation are refused.
    f.SSL_CTX_clear_options(ctx, SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION);
    // Never below TLS 1.2; "max" as minimum asks for the newest the library has.
    SSL::ProtocolVersion minimum = SSL::TLS12;
    SSL::ProtocolVersion maximum = SSL::MAX;
    m_Configuration->getSSLVersions(minimum, maximum);
    ok = f.SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, minimum == SSL::MAX ? TLS1_3_VERSION : TLS1_2_VERSION,
                        nullptr) == 1;
  }
  if (ok) {
    mion::basic_string<char> const& configured = m_Configuration->getExternalSSLCipherSuites();
    // This list governs TLS 1.2 and below; OpenSSL keeps the TLS 1.3 suites in a separate setting
    // that stays at its default here. The call fails when no cipher at all matches the text.
    ok = f.SSL_CTX_set_cipher_list(ctx, configured.empty() ? DEFAULT_CIPHER_LIST : configured.c_str()) != 0;
  }
  if (!ok) {
    mion::basic_string<char> description(get_allocator());
    m_Binding.getErrorDescription(description);
    f.SSL_CTX_free(ctx);
    raise(Crypto__ErrorSSLCreateContext(), description.c_str());
  }
  if (TRACE_CRYPTO.isActive(Diagnose::Info)) {
    mion::basic_string<char> list(get_allocator());
    // The effective list is read from a temporary SSL, in order of preference. A null name marks
    // its end, and 100 caps the length of the trace line.
    if (::SSL* ssl = f.SSL_new(ctx)) {
      for (int i = 0; i < 100; ++i) {
        char const* name = f.SSL_get_cipher_list(ssl, i);
        if (name == nullptr) break;
        if (i > 0) list.append(":");
        list.append(name);
      }
      f.SSL_free(ssl);
    }
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "cipher-suites used: " << list.c_str());
  }
  m_Handle = ctx;
}

// Returns false when an OpenSSL call failed, leaving initialize to read the error queue; throws
// where it has a better text of its own. A missing key store file gives just a warning, as a
// client can work without a certificate.
bool Context::setStores(SSL_CTX* ctx) {
  auto const& f = m_Binding.fn();
  mion::basic_string<char> keyName(get_allocator());
  mion::basic_string<char> trustName(get_allocator());
  if (m_KeyStore) keyName.assign(m_KeyStore->getName());
  if (m_TrustStore) trustName.assign(m_TrustStore->getName());

  bool result = true;
  if (isPemText(keyName)) {
    result = setKeyStoreFromString(ctx, keyName.c_str());
  } else if (fileOpens(keyName.c_str())) {
    // One PEM file must hold everything: the own certificate first, then the intermediates, and
    // the private key, which the second call reads from the same file.
    result = f.SSL_CTX_use_certificate_chain_file(ctx, keyName.c_str()) == 1 &&
             f.SSL_CTX_use_PrivateKey_file(ctx, keyName.c_str(), SSL_FILETYPE_PEM) == 1;
  } else if (!keyName.empty()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "SSL key store cannot be found: " << keyName.c_str());
  }

  if (isPemText(trustName)) {
    // The call stands before "&& result" so that it runs even after a key store failure, which
    // still decides the outcome.
    result = setTrustStoreFromString(ctx, trustName.c_str()) && result;
  } else if (fileOpens(trustName.c_str())) {
    if (result) {
      if (f.SSL_CTX_load_verify_locations(ctx, trustName.c_str(), nullptr) == 1) {
        // Affects only the issuer names a server sends when it requests a client certificate;
        // trust itself comes from the call above. The SSL_CTX takes ownership of the list.
        f.SSL_CTX_set_client_CA_list(ctx, f.SSL_load_client_CA_file(trustName.c_str()));
        result = true;
      } else {
        result = false;
      }
    }
  } else if (!trustName.empty()) {
    // Taken at once, because later calls may overwrite errno.
    int const reason = errno;
    // Kept so that an engine can add the file name to a later verification error.
    m_UnreadableTrustStore.assign(trustName);
    // Without the default store nothing could vouch for the peer: every check
    // would fail as an unknown issuer, so name the file now.
    if (verificationRequired() && !m_Configuration->clientOpenSSLDefaultStoreUsed()) {
      mion::basic_string<char> text("trust store file '", get_allocator());
      text.append(trustName.c_str()).append("' cannot be opened: ").append(std::strerror(reason));
      raise(Crypto__ErrorSSLCreateContext(), text.c_str());
    }
  }

  if (m_Configuration->clientOpenSSLDefaultStoreUsed()) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Use OpenSSL default store of client");
    if (!result || f.SSL_CTX_set_default_verify_paths(ctx) == 0)
      raise(Crypto__ErrorSSLCreateContext(), "Default SSL trust store cannot be set");
    result = true;
  }
  return result;
}

// Loads the first certificate as the own one, then the key, then the other certificates as its
// chain. With certificates A, B and C in the text, A is the own certificate and B and C are sent
// along with it.
bool Context::setKeyStoreFromString(SSL_CTX* ctx, char const* text) {
  auto const& f = m_Binding.fn();
  CryptoUtil::PEMBlocks certificates(get_allocator());
  mion::basic_string<char> keyText(get_allocator());
  CryptoUtil::parseOwnCertificatePEM(text, certificates, keyText);
  bool ok = true;
  if (!certificates.empty()) {
    CryptoUtil::formatPEMString(certificates[0]);
    X509::CertificateHandle own = X509::OpenSSL::Certificate::createCertficateFromPEM(
        certificates[0].c_str(), certificates[0].size(), m_Binding, get_allocator());
    if (!own) createContextFailed("Failed to parse certificate for keystore: ", certificates[0].c_str());
    // OpenSSL takes its own reference here, so the handle may release the certificate at the end
    // of the block.
    ok = f.SSL_CTX_use_certificate(ctx, static_cast<::X509*>(own->getHandle())) == 1;
    if (!ok) return false;
  }
  CryptoUtil::formatPEMString(keyText);
  auto key =
      X509::OpenSSL::PrivateKey::createPrivateKeyFromPEM(keyText.c_str(), keyText.size(), m_Binding, get_allocator());
  // The readable key is wiped as soon as it is parsed, ahead of the check below, so that it is
  // also gone when that check throws.
  CryptoUtil::secureZero(const_cast<char*>(keyText.c_str()), keyText.size());
  if (!key) createContextFailed("Failed to parse key for keystore: ");  // never the key's text
  ok = f.SSL_CTX_use_PrivateKey(ctx, key->getHandle()) == 1;
  key.reset();
  for (std::size_t i = 1; ok && i < certificates.size(); ++i) {
    CryptoUtil::formatPEMString(certificates[i]);
    X509::CertificateHandle chain = X509::OpenSSL::Certificate::createCertficateFromPEM(
        certificates[i].c_str(), certificates[i].size(), m_Binding, get_allocator());
    if (!chain) createContextFailed("Failed to parse certificate chain for keystore: ", certificates[i].c_str());
    // Unlike SSL_CTX_use_certificate, this control takes over the caller's reference without
    // adding one. Ownership must therefore be given up on success, or the certificate would be
    // freed twice; on failure the handle still frees it.
    ok = f.SSL_CTX_ctrl(ctx, SSL_CTRL_EXTRA_CHAIN_CERT, 0, chain->getHandle()) == 1;
    if (ok) chain->yieldOwnerShip();  // the SSL_CTX frees it now
  }
  // Confirms that key and certificate belong together. It also fails when the text held a key but
  // no certificate.
  return ok && f.SSL_CTX_check_private_key(ctx) == 1;
}

bool Context::setTrustStoreFromString(SSL_CTX* ctx, char const* text) {
  auto const& f = m_Binding.fn();
  CryptoUtil::PEMBlocks certificates(get_allocator());
  CryptoUtil::parseCertificates(text, certificates);
  // Borrowed from the SSL_CTX, so it must not be freed here.
  X509_STORE* store = f.SSL_CTX_get_cert_store(ctx);
  bool result = true;
  for (std::size_t i = 0; result && i < certificates.size(); ++i) {
    CryptoUtil::formatPEMString(certificates[i]);
    X509::CertificateHandle trusted = X509::OpenSSL::Certificate::createCertficateFromPEM(
        certificates[i].c_str(), certificates[i].size(), m_Binding, get_allocator());
    if (!trusted) createContextFailed("Failed to parse certificate for truststore: ", certificates[i].c_str());
    auto* x509 = static_cast<::X509*>(trusted->getHandle());
    // The store adds its own reference and the client CA list copies just the subject name, so the
    // handle can release the certificate after each round. The first call makes it trusted, the
    // second announces it to clients.
    result = f.X509_STORE_add_cert(store, x509) == 1 && f.SSL_CTX_add_client_CA(ctx, x509) == 1;
  }
  return result;
}

mion::smartptr_handle<SSL::Engine> Context::createEngine(int engineType, mion::allocator& allocator) {
  mion::smartptr_handle<Context> self(this);
  // The handle gives up one reference when it is destroyed, so one is added for it; otherwise
  // createEngine would use up a reference that belongs to its caller.
  addReference();
  mion::smartptr_handle<SSL::Engine> engine;
  if (engineType == SSL::Engine::INITIATOR)
    engine = impl::makeCounted<SSL::Engine, Engine::Initiator>(allocator, self, allocator);
  else if (engineType == SSL::Engine::ACCEPTOR)
    engine = impl::makeCounted<SSL::Engine, Engine::Acceptor>(allocator, self, allocator);
  // An unknown engineType leaves the handle empty and ends in the same error as an engine that
  // cannot be initialized.
  if (!engine || !static_cast<Engine*>(engine.get())->initialize()) raise(Crypto__ErrorSSLCreateEngine(), nullptr);
  return engine;
}

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
