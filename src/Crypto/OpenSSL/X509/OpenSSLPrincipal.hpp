#pragma once

#include "Crypto/OpenSSL/OpenSSL.hpp"
#include "Crypto/Shared/X509/Principal.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

// A distinguished name over an owned X509_NAME (may be null).
class Principal : public X509::Principal {
 public:
  // Takes over the name.
  Principal(X509_NAME* name, Provider::OpenSSL& binding, mion::allocator& allocator);
  // From the text form "CN=a, O=b, C=DE" (last entry first); a text that does
  // not parse leaves the principal without a name.
  Principal(char const* name, Provider::OpenSSL& binding, mion::allocator& allocator);
  ~Principal() override;

  Provider::Type getType() const override { return Provider::OPENSSL; }
  void getName(mion::basic_string<char>& name) const override;
  void getName_Latin1(mion::basic_string<char>& name) const override { getName(name); }
  mion::smart_ptr<mion::basic_string<char>> getCommonName(mion::allocator& allocator) const override;
  void* getHandle() const override { return m_Name; }
  bool operator==(X509::Principal const& other) const override;

 private:
  Provider::OpenSSL& m_Binding;
  X509_NAME* m_Name;
};

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
