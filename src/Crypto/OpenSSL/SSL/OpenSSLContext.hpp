#pragma once

#include "Crypto/OpenSSL/OpenSSL.hpp"
#include "Crypto/Shared/SSL/Context.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

// One SSL_CTX made from a configuration's key store, trust store,
// verification flag and cipher suites. TLS 1.2 is the lowest version offered.
class Context : public SSL::Context {
 public:
  Context(Configuration* configuration, ContextType type, mion::allocator& allocator);
  ~Context() override;

  void initialize() override;
  mion::smartptr_handle<SSL::Engine> createEngine(int engineType, mion::allocator& allocator) override;
  Provider::Type getProviderType() const override { return Provider::OPENSSL; }
  mion::smartptr_handle<X509::CertificateStore> getKeyStore() const override { return m_KeyStore; }
  mion::smartptr_handle<X509::CertificateStore> getTrustStore() const { return m_TrustStore; }
  void* getHandle() const override { return m_Handle; }
  Provider::OpenSSL& getBinding() const { return m_Binding; }
  // The trust store's file name when it was given as a file that cannot be
  // opened (nothing was loaded from it); empty otherwise.
  mion::basic_string<char> const& getUnreadableTrustStore() const { return m_UnreadableTrustStore; }

 private:
  bool setStores(SSL_CTX* ctx);
  bool setKeyStoreFromString(SSL_CTX* ctx, char const* text);
  bool setTrustStoreFromString(SSL_CTX* ctx, char const* text);
  [[noreturn]] void createContextFailed(char const* text, char const* detail = nullptr);

  SSL_CTX* m_Handle;
  Provider::OpenSSL& m_Binding;
  mion::smartptr_handle<X509::CertificateStore> m_KeyStore;
  mion::smartptr_handle<X509::CertificateStore> m_TrustStore;
  mion::basic_string<char> m_UnreadableTrustStore;
};

// Returns OpenSSL's own verdict unchanged.
int verify_callback(int preverifyOk, X509_STORE_CTX* storeContext);

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
