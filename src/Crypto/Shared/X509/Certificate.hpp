#pragma once

#include <cstdint>

#include "Crypto/Shared/Provider/Type.hpp"
#include "Crypto/Shared/X509/Key.hpp"
#include "Crypto/Shared/X509/Principal.hpp"
#include "mio/base/impl/allocated_refcounted.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smartptr_handle.hpp"
#include "mio/base/impl/vector.hpp"

namespace Crypto {
class Buffer;

namespace X509 {

using StringList = mion::vector<mion::basic_string<char>>;

// An X.509 certificate of one back-end, reference counted.
class Certificate : public mion::allocated_refcounted {
 public:
  explicit Certificate(mion::allocator& allocator) : mion::allocated_refcounted(allocator) {}
  virtual Provider::Type getType() const = 0;
  virtual void getAttribute(mion::basic_string<char>& value, char const* name) const {}
  virtual void getHexAttribute(Crypto::Buffer& value, char const* name) const {}
  virtual mion::smartptr_handle<Principal> getSubject() const = 0;
  virtual mion::smartptr_handle<Principal> getIssuer() const = 0;
  virtual mion::smartptr_handle<PublicKey> getPublicKey() const = 0;
  virtual void getSerialNo(mion::basic_string<char>& serial) const = 0;
  virtual void getValidity(mion::basic_string<char>& text) const = 0;
  // Microseconds since the epoch; 0 when unknown.
  virtual std::int64_t getValidFrom() const = 0;
  virtual std::int64_t getValidTo() const = 0;
  virtual bool isValidNow() const = 0;
  virtual void getAlgorithm(mion::basic_string<char>& algorithm) const = 0;
  virtual void getFingerprint(mion::basic_string<char>& fingerprint) const = 0;
  // The DNS subject alternative names in certificate order.
  virtual void getDNSNames(StringList& names) const = 0;
  virtual void getASN1Encoded(Crypto::Buffer& der) const = 0;
  virtual void getB64Encoded(mion::basic_string<char>& text) const = 0;
  virtual void getPEMEncoded(mion::basic_string<char>& text) const = 0;
  virtual void* getHandle() const = 0;
  // Hands the back-end object to the caller; the certificate is empty afterwards.
  virtual void* yieldOwnerShip() = 0;
  // Whether the certificate names the host (RFC 6125: DNS names, left-most
  // whole-label wildcards only; addresses against its address entries). The
  // base compares the DNS names, and the common name only when there are none.
  virtual bool matchesHostName(char const* hostName) const;
};

using CertificateHandle = mion::smartptr_handle<Certificate>;
using CertificateList = mion::vector<CertificateHandle>;

}  // namespace X509
}  // namespace Crypto
