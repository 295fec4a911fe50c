#pragma once

#include "Crypto/Shared/Provider/Type.hpp"
#include "mio/base/impl/allocated_refcounted.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smart_ptr.hpp"

namespace Crypto {
namespace X509 {

// A distinguished name of a certificate, owned by one back-end.
class Principal : public mion::allocated_refcounted {
 public:
  explicit Principal(mion::allocator& allocator) : mion::allocated_refcounted(allocator) {}
  virtual Provider::Type getType() const = 0;
  // RFC 2253 form, last entry first, ", " between entries.
  virtual void getName(mion::basic_string<char>& name) const = 0;
  virtual void getName_Latin1(mion::basic_string<char>& name) const = 0;
  // The common name in lower case; an empty text when there is none. Never null.
  virtual mion::smart_ptr<mion::basic_string<char>> getCommonName(mion::allocator& allocator) const = 0;
  virtual void* getHandle() const = 0;
  virtual bool operator==(Principal const& other) const = 0;
};

}  // namespace X509
}  // namespace Crypto
