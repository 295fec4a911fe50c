#pragma once

#include "Crypto/Shared/SSL/Context.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoLib.hpp"
#include "mio/base/impl/vector.hpp"

namespace Crypto {
namespace SSL {
namespace VarbenCrypto {

// The maker library's last TLS error as text for messages and traces.
class Util {
 public:
  Util(mion::allocator& allocator, Provider::VarbenCryptoLib& library) : m_Allocator(allocator), m_Lib(library) {}
  // Appends to `text`; returns the library's TLS error code.
  int getErrorDescription(mion::basic_string<char>& text) const;

 private:
  mion::allocator& m_Allocator;
  Provider::VarbenCryptoLib& m_Lib;
};

// One SSL_CTX of the maker's library over a PSE (own key and certificate,
// trusted certificates).
class Context : public SSL::Context {
 public:
  Context(Configuration* configuration, ContextType type, mion::allocator& allocator);
  Context(Configuration* configuration, ContextType type, mion::smartptr_handle<X509::CertificateStore> const& store,
          mion::allocator& allocator);
  ~Context() override;

  void initialize() override;
  mion::smartptr_handle<SSL::Engine> createEngine(int engineType, mion::allocator& allocator) override;
  Provider::Type getProviderType() const override { return Provider::VARBENCRYPTO; }
  mion::smartptr_handle<X509::CertificateStore> getKeyStore() const override { return m_KeyStore; }
  void* getHandle() const override { return m_Handle; }

  // The loader; throws its init error when the library is not loaded.
  Provider::VarbenCryptoLib& getAPI() const;
  Util const& getUtil() const { return m_Util; }
  // The flag word for SSL_CTX_set_protocol_version_flags.
  unsigned int createVersionFlags(int kind) const;

 private:
  void initCertStoreFromPSE(ContextType type, Configuration* configuration, mion::allocator& allocator);
  [[noreturn]] void createContextFailed(ZyrSslCtx* ctx, char const* prefix, char const* name = nullptr);

  ZyrSslCtx* m_Handle;
  Provider::VarbenCryptoLib* m_Lib;
  Util m_Util;
  mion::smartptr_handle<X509::CertificateStore> m_KeyStore;
};

// The server-name (SNI) virtual hosts of server contexts.
class VHosts : public SSL::VHosts {
 public:
  explicit VHosts(mion::allocator& allocator);
  ~VHosts() override;

  void addContext(Context& context, mion::vector<mion::basic_string<char>> const& serverNames);
  void setDefaultContext(Context& context);
  void setContext(Context& context);
  void addReferenceToContext(Context& context);

 private:
  [[noreturn]] static void fail(char const* text);
  // The list's callback on the context's SSL_CTX; the context keeps the list.
  void attach(Context& context);
  mion::smartptr_handle<SSL::VHosts> self();

  ZyrVhosts* m_Object;
  Provider::VarbenCryptoLib* m_Lib;
};

}  // namespace VarbenCrypto
}  // namespace SSL
}  // namespace Crypto
