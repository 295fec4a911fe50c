#pragma once
// One grammar for every address text of the library: a host, host:port,
// [IPv6 literal]:port and ws://host:port/path. Bad input is never an error:
// each function answers a success flag. Blanks (tab to carriage return, space)
// around the input are ignored.

#include "mio/base/impl/basic_string.hpp"

namespace Network {

// host points into text. The port text must be 1..65535 and may carry a sign.
[[nodiscard]] bool SplitAddressStr(const char* text, unsigned long length, const char*& host, unsigned int& hostLength,
                                   unsigned short& port);
// host receives the host part whenever the split found one, valid or not.
[[nodiscard]] bool SplitAddressStr(const char* text, unsigned long length, mion::basic_string<char>& host,
                                   unsigned short& port);
// host, ':' and port; a host with ':' goes into brackets; port 0 appends nothing.
[[nodiscard]] bool CombineAddressStrAndPort(const char* host, unsigned long length, int port,
                                            mion::basic_string<char>& address);
[[nodiscard]] bool SplitWebSocketAddressStr(const char* text, unsigned long length, const char*& host,
                                            unsigned int& hostLength, int& port, const char*& path,
                                            unsigned int& pathLength);
[[nodiscard]] bool isWebSocketAddressPrefix(const char* text, unsigned long length);
// "::ffff:a.b.c.d" (in brackets with ":port" when withPort) of a host that resolves to IPv4.
[[nodiscard]] bool getIPv6MappedStr(const char* address, mion::basic_string<char>& mapped, bool withPort);
// The host part between begin and the port colon (or end when there is none):
// a host name, or an IPv6 literal with optional zone and prefix.
[[nodiscard]] bool validateHostnameCharacters(const char* begin, const char* end, const char* portColon,
                                              unsigned int& hostLength, bool& wholeIsHost);

}  // namespace Network
