#include "Crypto/Shared/SSL/HostName.hpp"

#include <arpa/inet.h>

#include <cstring>

namespace Crypto {
namespace SSL {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names compare as written: an absolute name with its final dot is another name.
std::size_t significantLength(char const* name) { return std::strlen(name); }

bool equalNoCase(char const* a, char const* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

bool isIpAddress(char const* name) {
  if (name == nullptr) return false;
  unsigned char address[16];
  return ::inet_pton(AF_INET, name, address) == 1 || ::inet_pton(AF_INET6, name, address) == 1;
}

bool matchHostNamePattern(char const* pattern, char const* hostName) {
  if (pattern == nullptr || hostName == nullptr) return false;
  std::size_t const patternLength = significantLength(pattern);
  std::size_t const hostLength = significantLength(hostName);
  if (patternLength == 0 || hostLength == 0 || isIpAddress(hostName)) return false;
  char const* star = static_cast<char const*>(std::memchr(pattern, '*', patternLength));
  if (star == nullptr) return patternLength == hostLength && equalNoCase(pattern, hostName, hostLength);
  // Only "*." at the very start, one star, and at least two labels behind it.
  if (star != pattern || patternLength < 2 || pattern[1] != '.') return false;
  if (std::memchr(pattern + 1, '*', patternLength - 1) != nullptr) return false;
  char const* suffix = pattern + 1;  // ".example.com"
  std::size_t const suffixLength = patternLength - 1;
  if (std::memchr(suffix + 1, '.', suffixLength - 1) == nullptr) return false;
  char const* hostDot = static_cast<char const*>(std::memchr(hostName, '.', hostLength));
  if (hostDot == nullptr || hostDot == hostName) return false;  // the star covers a non-empty label
  std::size_t const hostSuffixLength = hostLength - static_cast<std::size_t>(hostDot - hostName);
  return hostSuffixLength == suffixLength && equalNoCase(suffix, hostDot, suffixLength);
}

}  // namespace SSL
}  // namespace Crypto
