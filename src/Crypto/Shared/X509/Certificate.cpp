/*
 * Decides whether a certificate covers a DNS host name, using the back-end's name getters and the
 * shared pattern rules.
 */
#include "Crypto/Shared/X509/Certificate.hpp"

#include "Crypto/Shared/SSL/HostName.hpp"

namespace Crypto {
namespace X509 {

bool Certificate::matchesHostName(char const* hostName) const {
  // Addresses are refused before any name is read, so a back-end that compares address entries has
  // to override this method.
  if (hostName == nullptr || SSL::isIpAddress(hostName)) return false;
  StringList names(get_allocator());
  getDNSNames(names);
  for (auto const& name : names)
    if (SSL::matchHostNamePattern(name.c_str(), hostName)) return true;
  if (!names.empty()) return false;  // with DNS names the common name does not count
  mion::smartptr_handle<Principal> subject = getSubject();
  if (!subject) return false;
  mion::smart_ptr<mion::basic_string<char>> commonName = subject->getCommonName(get_allocator());
  return commonName && !commonName->empty() && SSL::matchHostNamePattern(commonName->c_str(), hostName);
}

}  // namespace X509
}  // namespace Crypto
