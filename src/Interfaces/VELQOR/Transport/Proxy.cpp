/*
 * Negotiates a tunnel through a proxy on a connected socket and parses the HTTP heads needed for
 * it. The Proxy constructor runs traverseProxy, which takes the HTTP CONNECT or the SOCKS5 route;
 * both raise a network error on a refusal or malformed reply. SOCKS5 keeps a strict order:
 * greeting, chosen method, its authentication, connect request, reply. Neither route may read past
 * the reply, because the next bytes belong to the server behind the proxy. Messages with
 * credentials are built in WipedBytes, which zeroes them even when an error is thrown.
 */
#include "Interfaces/VELQOR/Transport/Proxy.hpp"

#include <cstdio>
#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"
#include "Interfaces/VELQOR/Transport/NetworkTrace.hpp"
#include "Interfaces/VELQOR/Transport/StreamIo.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Network {

namespace {

constexpr std::size_t MaxHttpHead = 16384;
constexpr std::size_t MaxSocksField = 255;
constexpr std::size_t MaxCloudToken = 524288;

// Bytes on an allocator, wiped before they are given back: credentials pass through them.
class WipedBytes {
 public:
  // An empty request still allocates one byte, while m_size stays 0, so the wipe never touches
  // more than was asked for.
  WipedBytes(mion::allocator& allocator, std::size_t size)
      : m_allocator(allocator),
        m_data(static_cast<unsigned char*>(allocator.allocate(size == 0 ? 1 : size))),
        m_size(size) {}
  ~WipedBytes() {
    Crypto::CryptoUtil::secureZero(m_data, m_size);
    m_allocator.deallocate(m_data);
  }
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  [[nodiscard]] unsigned char* data() noexcept { return m_data; }
  [[nodiscard]] std::size_t size() const noexcept { return m_size; }

 private:
  mion::allocator& m_allocator;
  unsigned char* m_data;
  std::size_t m_size;
};

mion::basic_string<char> decimal(mion::allocator& allocator, unsigned value) {
  // The largest 32-bit value, 4294967295, has ten digits and fits with its terminator.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", value);
  return mion::basic_string<char>(digits, allocator);
}

[[noreturn]] void raiseNotSocks5(const ProxyInfo& info) {
  mion::runtime_error e(__FILE__, __LINE__, Network__ERR_NETWORK_PROXY_NOTSOCKSV5());
  e << mion::msgarg_text("host", info.getProxyHostname().c_str())
    << mion::msgarg_text("port", decimal(*info.item().allocator, info.getProxyPort()).c_str());
  mion::tThrow(e);
}

[[noreturn]] void raiseWithCode(const mion::error_code& definition, const char* name, const char* value) {
  mion::runtime_error e(__FILE__, __LINE__, definition);
  e << mion::msgarg_text(name, value);
  mion::tThrow(e);
}

void sendWhole(Communication::Raw::ClientSocket& socket, const void* data, std::size_t length) {
  std::int64_t time = 0;
  sendAll(socket, data, length, time);
}

// Both authentication methods share this two-byte answer: version 1, then a status in which only 0
// is success. traverseSocks5 turns false into the error of the method in use.
bool checkAuthenticationResult(Communication::Raw::ClientSocket& socket, VELQOR::Tracer* tracer) {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "SimpleClientSocket::checkAuthenticationResult");
  unsigned char reply[2];
  receiveExactly(socket, reply, sizeof reply);
  const bool ok = reply[0] == 0x01 && reply[1] == 0x00;
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Distribution, VELQOR::Trace::Info)) {
    if (ok) {
      *os << "Proxy authentication succeeded";
    } else {
      *os << "Failed authentication proxy response - version is " << static_cast<unsigned>(reply[0])
          << " and the response is " << static_cast<unsigned>(reply[1]);
    }
    endTraceLine(*os);
  }
  return ok;
}

bool userPassAuthentication(Communication::Raw::ClientSocket& socket, const ProxyInfo& info, VELQOR::Tracer* tracer) {
  const ProxyInfo::String encoded = info.getProxyRVNAccountBase64();
  // With an account set, its encoded form replaces the user ID: "abc.de" becomes "1.YWJj.ZGU=",
  // and these 11 characters are what the limit below measures.
  const ProxyInfo::String& user = info.getProxyRVNAccount().empty() ? info.getProxyUserID() : encoded;
  // The length goes out in one byte: 256 would be sent as 0 and the proxy would misread what
  // follows.
  if (user.size() > MaxSocksField) {
    raise(__FILE__, __LINE__, Network__ERR_NETWORK_PROXY_AUTH_USERPASS_USERLONG());
  }
  const std::size_t p = info.getProxyPasswordLength();
  if (p > MaxSocksField) {
    raise(__FILE__, __LINE__, Network__ERR_NETWORK_PROXY_AUTH_USERPASS_PWDLONG());
  }
  WipedBytes message(*info.item().allocator, 3 + user.size() + p);
  unsigned char* out = message.data();
  *out++ = 0x01;
  *out++ = static_cast<unsigned char>(user.size());
  std::memcpy(out, user.c_str(), user.size());
  out += user.size();
  *out++ = static_cast<unsigned char>(p);
  std::memcpy(out, info.getProxyPassword(), p);
  sendWhole(socket, message.data(), message.size());
  return checkAuthenticationResult(socket, tracer);
}

bool cloudAuthentication(Communication::Raw::ClientSocket& socket, const ProxyInfo& info, VELQOR::Tracer* tracer) {
  // This method carries its token in the user ID. The token's length takes four bytes, high byte
  // first: 300 goes out as 00 00 01 2C.
  const ProxyInfo::String& token = info.getProxyUserID();
  if (token.size() > MaxCloudToken) {
    raise(__FILE__, __LINE__, Network__ERR_NETWORK_PROXY_AUTH_ZYRCLOUD_USERLONG());
  }
  const bool account = !info.getProxyRVNAccount().empty();
  const ProxyInfo::String location = info.getProxyKLDLocationBase64();
  // With an account the second field is its Base64 and the password isn't sent. location must
  // outlive the memcpy below, as second may point into it.
  const char* second = account ? location.c_str() : info.getProxyPassword();
  const std::size_t s = account ? location.size() : info.getProxyPasswordLength();
  if (s > MaxSocksField) {
    raise(__FILE__, __LINE__, Network__ERR_NETWORK_PROXY_AUTH_ZYRCLOUD_PWDLONG());
  }
  const std::size_t t = token.size();
  WipedBytes message(*info.item().allocator, 6 + t + s);
  unsigned char* out = message.data();
  *out++ = 0x01;
  *out++ = static_cast<unsigned char>(t >> 24);
  *out++ = static_cast<unsigned char>(t >> 16);
  *out++ = static_cast<unsigned char>(t >> 8);
  *out++ = static_cast<unsigned char>(t);
  std::memcpy(out, token.c_str(), t);
  out += t;
  *out++ = static_cast<unsigned char>(s);
  std::memcpy(out, second, s);
  sendWhole(socket, message.data(), message.size());
  return checkAuthenticationResult(socket, tracer);
}

const mion::error_code& socksReplyError(unsigned code) {
  switch (code) {
    case 1:
      return Network__ERR_NETWORK_PROXY_CONNECT_SOCKSSERVER_FAIL();
    case 2:
      return Network__ERR_NETWORK_PROXY_CONNECT_RULESET();
    case 3:
      return Network__ERR_NETWORK_PROXY_CONNECT_NET_UNREACHABLE();
    case 4:
      return Network__ERR_NETWORK_PROXY_CONNECT_HOST_UNREACHABLE();
    case 5:
      return Network__ERR_NETWORK_PROXY_CONNECT_CONN_REFUSED();
    case 6:
      return Network__ERR_NETWORK_PROXY_CONNECT_TTL_EXPIRED();
    case 7:
      return Network__ERR_NETWORK_PROXY_CONNECT_CMD_UNSUPPORTED();
    // The one caller passes 1 to 8, so what arrives here is 8, address type not supported.
    default:
      return Network__ERR_NETWORK_PROXY_CONNECT_BAD_ADDRESS_TYPE();
  }
}

void traceUsing(VELQOR::Tracer* tracer, const char* kind, const char* host, std::uint16_t port) {
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Distribution, VELQOR::Trace::Info)) {
    *os << "Using " << kind << " proxy to connect to " << host << ":" << port;
    endTraceLine(*os);
  }
}

}  // namespace

void traverseSocks5(Communication::Raw::ClientSocket& socket, const ProxyInfo& info, const char* host,
                    std::uint16_t port, VELQOR::Tracer* tracer) {
  static constexpr unsigned char Greeting[6] = {0x05, 0x04, 0x00, 0x01, 0x02, 0x80};
  sendWhole(socket, Greeting, sizeof Greeting);
  unsigned char selected[2];
  receiveExactly(socket, selected, sizeof selected);
  if (selected[0] != 0x05) {
    raiseNotSocks5(info);
  }
  switch (selected[1]) {
    case 0x00:
      break;
    case 0x02:
      if (!userPassAuthentication(socket, info, tracer)) {
        raise(__FILE__, __LINE__, Network__ERR_NETWORK_PROXY_AUTH_USERPASS_REJECT());
      }
      break;
    case 0x80:
      if (!cloudAuthentication(socket, info, tracer)) {
        raise(__FILE__, __LINE__, Network__ERR_NETWORK_PROXY_AUTH_ZYRCLOUD_REJECT());
      }
      break;
    // Includes 0xFF, with which a SOCKS5 proxy says that it accepts none of the offered methods;
    // it is reported as mode 255.
    default:
      raiseWithCode(Network__ERR_NETWORK_PROXY_AUTH_UNSUPPORTED(), "mode",
                    decimal(*info.item().allocator, selected[1]).c_str());
  }
  const std::size_t n = std::strlen(host);
  // Has to precede the copy: the name has a one-byte length field, and request holds 255
  // characters plus 7 framing bytes.
  if (n > MaxSocksField) {
    raise(__FILE__, __LINE__, Network__ERR_NETWORK_PROXY_QESA_HOSTNAME_TOO_LONG());
  }
  unsigned char request[7 + MaxSocksField];
  request[0] = 0x05;
  request[1] = 0x01;
  request[2] = 0x00;
  request[3] = 0x03;
  request[4] = static_cast<unsigned char>(n);
  std::memcpy(request + 5, host, n);
  // For host "db" and port 443 the name fills positions 5 and 6, and the port follows as 01 BB at
  // 7 and 8, nine bytes in all.
  request[5 + n] = static_cast<unsigned char>(port >> 8);
  request[6 + n] = static_cast<unsigned char>(port);
  sendWhole(socket, request, 7 + n);

  // Version and reply code first: a refusing proxy may close after them. Then
  // the whole bound address, so that none of it is left for the server's bytes.
  unsigned char reply[4 + 1 + MaxSocksField + 2];
  receiveExactly(socket, reply, 2);
  if (reply[0] != 0x05) {
    raiseNotSocks5(info);
  }
  if (reply[1] != 0x00) {
    if (reply[1] <= 0x08) {
      raise(__FILE__, __LINE__, socksReplyError(reply[1]));
    }
    raiseWithCode(Network__ERR_NETWORK_PROXY_CONNECT_FAIL(), "proxyrc",
                  decimal(*info.item().allocator, reply[1]).c_str());
  }
  receiveExactly(socket, reply + 2, 2);
  std::size_t rest = 0;
  // What remains depends on the address type, plus two bytes of port: 6 for IPv4, 18 for IPv6. A
  // name brings its own length first, so a length of 9 leaves 11 to read.
  switch (reply[3]) {
    case 0x01:
      rest = 4 + 2;
      break;
    case 0x04:
      rest = 16 + 2;
      break;
    case 0x03:
      receiveExactly(socket, reply + 4, 1);
      rest = static_cast<std::size_t>(reply[4]) + 2;
      break;
    default:
      raiseNotSocks5(info);  // no address type of the protocol: not a SOCKS5 reply
  }
  if (reply[2] != 0x00) {
    raiseNotSocks5(info);
  }
  // The rest is stored from position 5 even when no length byte was read into 4; the longest, 255
  // + 2 bytes, ends exactly at the end of the buffer.
  receiveExactly(socket, reply + 5, rest);
  traceUsing(tracer, "SOCKS", host, port);
}

void traverseHttpConnect(Communication::Raw::ClientSocket& socket, const ProxyInfo& info, const char* host,
                         std::uint16_t port, bool withCredentials, VELQOR::Tracer* tracer) {
  mion::allocator& allocator = *info.item().allocator;
  const ProxyInfo::String& user = info.getProxyUserID();
  const std::size_t p = withCredentials ? info.getProxyPasswordLength() : 0;
  const std::size_t plain = withCredentials ? user.size() + 1 + p : 0;
  // Base64 turns each started group of three bytes into four characters: 10 bytes give 12 / 3 * 4
  // = 16.
  const std::size_t encoded = (plain + 2) / 3 * 4;
  // The host's length is bounded only by the SOCKS request's one-byte field, not here.
  const bool literal6 = std::strchr(host, ':') != nullptr && host[0] != '[';
  // An IPv6 literal needs brackets to keep its colons apart from the port's: "::1" and 443 give
  // "[::1]:443", while "db" gives "db:443".
  mion::basic_string<char> target(literal6 ? "[" : "", allocator);
  target.append(host);
  target.append(literal6 ? "]:" : ":");
  target.append(decimal(allocator, port));
  const std::size_t t = target.size();
  static constexpr char Authorization[] = "Proxy-Authorization: Basic ";
  // The request takes 58 + 2t + encoded bytes with credentials and 29 + 2t without; size comes to
  // 63 + 2t + encoded, which leaves room for snprintf's terminator. A change to the texts below
  // has to be carried over here.
  const std::size_t size = 8 + 2 * t + 17 + 6 + sizeof Authorization + encoded + 4;
  WipedBytes request(allocator, size);
  char* out = reinterpret_cast<char*>(request.data());
  std::size_t used = static_cast<std::size_t>(
      std::snprintf(out, size, "CONNECT %s HTTP/1.1\r\nHost: %s\r\n", target.c_str(), target.c_str()));
  if (withCredentials) {
    // This block ends before the send, so the plain credentials are already wiped while the
    // proxy's answer is awaited.
    WipedBytes credentials(allocator, plain);
    std::memcpy(credentials.data(), user.c_str(), user.size());
    credentials.data()[user.size()] = ':';
    std::memcpy(credentials.data() + user.size() + 1, info.getProxyPassword(), p);
    std::memcpy(out + used, Authorization, sizeof Authorization - 1);
    used += sizeof Authorization - 1;
    used += encodeBase64(credentials.data(), plain, out + used);
    std::memcpy(out + used, "\r\n", 2);
    used += 2;
  }
  std::memcpy(out + used, "\r\n", 2);
  used += 2;
  sendWhole(socket, out, used);

  mion::basic_string<char> head(allocator);
  int status = 0;
  const char* reason = nullptr;
  std::size_t reasonLength = 0;
  // Interim (1xx) replies come before the answer, all of them within one head's bound;
  // 101 switches protocols and answers nothing.
  std::size_t left = MaxHttpHead;
  do {
    if (!readHttpHead(socket, head, left) ||
        !parseHttpStatus(head.c_str(), head.size(), status, reason, reasonLength)) {
      raiseWithCode(Network__ERR_NETWORK_HTTP_PROXY_CONNECT_FAIL(), "proxyrc", "invalid reply");
    }
    // A "100 Continue" head of 25 bytes leaves 16359 for the next ones. At 0 readHttpHead answers
    // false at once, so a run of interim replies can't go on forever.
    left -= head.size();
  } while (status >= 100 && status < 200 && status != 101);
  // Any 2xx opens the tunnel; 101 left the loop and fails here. reason points into head, which
  // must stay unchanged until code has taken the text.
  if (status < 200 || status >= 300) {
    mion::basic_string<char> code = decimal(allocator, static_cast<unsigned>(status));
    code.append(" : ");
    code.append(reason, reasonLength);
    raiseWithCode(Network__ERR_NETWORK_HTTP_PROXY_CONNECT_FAIL(), "proxyrc", code.c_str());
  }
  traceUsing(tracer, "HTTP", host, port);
}

void traverseProxy(Communication::Raw::ClientSocket& socket, const ProxyInfo& info, const char* host,
                   std::uint16_t port, VELQOR::Tracer* tracer) {
  if (info.isHTTPProxy()) {
    traverseHttpConnect(socket, info, host, port, true, tracer);
  } else {
    traverseSocks5(socket, info, host, port, tracer);
  }
}

bool readHttpHead(Communication::Raw::ClientSocket& socket, mion::basic_string<char>& head, std::size_t limit) {
  head.clear();
  std::int64_t time = 0;
  while (head.size() < limit) {
    char c = 0;
    (void)socket.receive(&c, 1, false, time);
    head.append(&c, 1);
    const std::size_t n = head.size();
    // The empty line counts with or without its CR, so "\n\r\n" and "\n\n" both end the head. One
    // that ends exactly at the limit is still accepted.
    if (c == '\n' && ((n >= 2 && head[n - 2] == '\n') || (n >= 3 && head[n - 2] == '\r' && head[n - 3] == '\n'))) {
      return true;
    }
  }
  return false;
}

// For "HTTP/1.1 200 OK\r\n" the code stands at 9 to 11, end stops at 15 and the reason is the 2
// bytes from 13. It points into head and has no terminator of its own.
bool parseHttpStatus(const char* head, std::size_t length, int& status, const char*& reason,
                     std::size_t& reasonLength) {
  // "HTTP/" digit "." digit SP 3DIGIT [SP reason] CRLF
  if (length < 12 || std::strncmp(head, "HTTP/", 5) != 0 || head[6] != '.' || head[8] != ' ') {
    return false;
  }
  status = 0;
  for (int i = 9; i < 12; ++i) {
    if (head[i] < '0' || head[i] > '9') {
      return false;
    }
    status = status * 10 + (head[i] - '0');
  }
  std::size_t end = 12;
  while (end < length && head[end] != '\r' && head[end] != '\n') {
    ++end;
  }
  // Refuses a status line without a line end, and a fourth digit as in "2000"; a code with no
  // reason passes with length 0.
  if (end == length || (end > 12 && head[12] != ' ')) {
    return false;
  }
  reason = end > 12 ? head + 13 : head + 12;
  reasonLength = end > 12 ? end - 13 : 0;
  return true;
}

// Scans line by line and answers the first match. The value points into head without a terminator,
// so it needs valueLength; a field with an empty value answers a non-null pointer and length 0,
// unlike a missing one.
const char* findHttpHeader(const char* head, std::size_t length, const char* name, std::size_t& valueLength) {
  const std::size_t nameLength = std::strlen(name);
  std::size_t line = 0;
  while (line < length) {
    std::size_t end = line;
    while (end < length && head[end] != '\n') {
      ++end;
    }
    if (end - line > nameLength && head[line + nameLength] == ':' &&
        BasisClient::strncasecmp(head + line, name, nameLength) == 0) {
      std::size_t v = line + nameLength + 1;
      while (v < end && (head[v] == ' ' || head[v] == '\t')) {
        ++v;
      }
      // Drops the CR of the line end along with trailing blanks; stopping at v keeps a blank value
      // at length 0.
      std::size_t e = end;
      while (e > v && (head[e - 1] == '\r' || head[e - 1] == ' ' || head[e - 1] == '\t')) {
        --e;
      }
      valueLength = e - v;
      return head + v;
    }
    line = end + 1;
  }
  valueLength = 0;
  return nullptr;
}

// The base class takes over the proxy's address; bindAddress is only lent through get(), so its
// auto_ptr still owns it.
Proxy::Proxy(const VELQOR::RuntimeItem& item, mion::auto_ptr<Address>&& proxyAddress,
             mion::auto_ptr<Address>&& bindAddress, std::uint32_t connectTimeout, const KeepAliveSettings& keepAlive,
             const ProxyInfo& proxyInfo, const char* host, std::uint16_t port, AbortSignal* abort)
    : SimpleClientSocket(item, std::move(proxyAddress), bindAddress.get(), connectTimeout, keepAlive, abort) {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Proxy::Proxy");
  // The traversal, however the proxy paces its bytes, ends within the connect time-out.
  holdToConnectTimeout(true);
  traverseProxy(*this, proxyInfo, host, port, tracer);
  // Lifts the limit for later traffic. A throw from the traversal skips this, but then
  // construction has failed and no Proxy is left to use.
  holdToConnectTimeout(false);
}

}  // namespace Network
