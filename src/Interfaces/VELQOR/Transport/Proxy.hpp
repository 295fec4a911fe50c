#pragma once
// A TCP client socket to a proxy that, right after the connect, asks the proxy
// for the tunnel to the database server: SOCKS5 (RFC 1928; no authentication,
// user name and password of RFC 1929, or the cloud connector's token method)
// or HTTP CONNECT with Basic proxy credentials. Afterwards it is the plain TCP
// socket. Every reply is read with its length checked; no credential is traced.

#include <cstdint>

#include "Interfaces/VELQOR/Transport/ProxyInfo.hpp"
#include "Interfaces/VELQOR/Transport/SimpleClientSocket.hpp"

namespace Network {

class Proxy : public SimpleClientSocket {
 public:
  Proxy(const VELQOR::RuntimeItem& item, mion::auto_ptr<Address>&& proxyAddress, mion::auto_ptr<Address>&& bindAddress,
        std::uint32_t connectTimeout, const KeepAliveSettings& keepAlive, const ProxyInfo& proxyInfo, const char* host,
        std::uint16_t port, AbortSignal* abort = nullptr);
  ~Proxy() override = default;
};

// The traversal on any connected socket (the proxy, the WebSocket's tunnel, a fuzzer's bytes).
void traverseProxy(Communication::Raw::ClientSocket& socket, const ProxyInfo& info, const char* host,
                   std::uint16_t port, VELQOR::Tracer* tracer);
// SOCKS5 or HTTP CONNECT alone.
void traverseSocks5(Communication::Raw::ClientSocket& socket, const ProxyInfo& info, const char* host,
                    std::uint16_t port, VELQOR::Tracer* tracer);
void traverseHttpConnect(Communication::Raw::ClientSocket& socket, const ProxyInfo& info, const char* host,
                         std::uint16_t port, bool withCredentials, VELQOR::Tracer* tracer);

// Reads an HTTP reply head up to and including its empty line, byte by byte so
// that nothing behind it is taken; false when it exceeds limit bytes.
bool readHttpHead(Communication::Raw::ClientSocket& socket, mion::basic_string<char>& head, std::size_t limit);
// The status line of a reply head: "HTTP/1.x nnn reason". False when malformed.
bool parseHttpStatus(const char* head, std::size_t length, int& status, const char*& reason, std::size_t& reasonLength);
// The value of a header field (name without regard to case), or null.
const char* findHttpHeader(const char* head, std::size_t length, const char* name, std::size_t& valueLength);

}  // namespace Network
