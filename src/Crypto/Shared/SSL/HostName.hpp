#pragma once

// Host-name rules of RFC 6125 for server certificates: names compare without
// ASCII case; a wildcard is only a whole left-most label "*" and covers exactly
// one non-empty label; it never stands over fewer than two labels (no "*.com");
// partial wildcards ("db*.example.com") and IP addresses never match a pattern.

namespace Crypto {
namespace SSL {

// True for a dotted IPv4 or an IPv6 literal.
bool isIpAddress(char const* name);
// Whether the certificate name `pattern` covers the DNS host name `hostName`.
bool matchHostNamePattern(char const* pattern, char const* hostName);

}  // namespace SSL
}  // namespace Crypto
