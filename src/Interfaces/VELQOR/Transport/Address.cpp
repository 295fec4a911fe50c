/*
 * Turns a host and port into a queue of socket addresses and steps through it. The resolving
 * constructor copies the lookup's results, preferred family first, and moves the first into
 * m_current; each resolveNext moves up the next, or returns false and keeps the current one when
 * the queue is empty. The other constructor wraps a known socket address and has no queue. Name
 * and port are read from the current address.
 */
#include "Interfaces/VELQOR/Transport/Address.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <cstdio>
#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Transport/Factory.hpp"
#include "Interfaces/VELQOR/Transport/NetworkTrace.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "mio/base/impl/auto_ptr.hpp"

namespace Network {

namespace {

// Cuts the length to the storage size so that the copy cannot run past it. The result owns its
// bytes and outlives the lookup.
Address::SockAddr copyOf(const sockaddr* address, socklen_t length) noexcept {
  Address::SockAddr s;
  s.length = length < sizeof s.storage ? length : static_cast<socklen_t>(sizeof s.storage);
  std::memcpy(&s.storage, address, s.length);
  return s;
}

// The numeric text of an IPv4 or IPv6 address; empty for other families.
void numericName(const sockaddr* address, char (&text)[INET6_ADDRSTRLEN]) noexcept {
  text[0] = '\0';
  if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, INET_ADDRSTRLEN);
  }
}

int preferredFamily(Address::Resolve resolve) noexcept {
  switch (resolve) {
    case Address::FirstPreferIPv4:
    case Address::Default:
      return AF_INET;
    case Address::FirstPreferIPv6:
    case Address::IPv6First:
      return AF_INET6;
    default:
      // Also reached by IPv4Only and IPv6Only, whose lookup hints already limit the results to one
      // family.
      return AF_UNSPEC;  // resolver order
  }
}

}  // namespace

Address::Address(const VELQOR::RuntimeItem& item, Resolve resolve, const char* host, unsigned short port)
    : VELQOR::RuntimeItem(item), m_host(host, *item.allocator), m_port(port), m_candidates(*item.allocator) {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Address::Address");
  addrinfo hints{};
  hints.ai_family = resolve == IPv4Only ? AF_INET : resolve == IPv6Only ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  char service[8];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));

  // Must live until the candidates are copied, because the ai_addr pointers in entries lead into
  // it.
  mion::auto_ptr<AbstractContainer<addrinfo>> list(
      runtime->getFactory().createAddrInfoList(*allocator, host, service, &hints), *allocator);
  mion::vector<addrinfo> entries(*allocator);
  list->swap(entries);
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Info)) {
    for (const addrinfo& entry : entries) {
      char text[INET6_ADDRSTRLEN];
      numericName(entry.ai_addr, text);
      *os << "getaddrinfo RESOLVED ADDRESS: " << text;
      endTraceLine(*os);
    }
  }

  // Two passes keep the resolver's order within each group: under IPv6First, results 4a, 6b, 4c,
  // 6d are queued as 6b, 6d, 4a, 4c. If the preferred family has no result, the others simply come
  // first.
  const int preferred = preferredFamily(resolve);
  for (const addrinfo& entry : entries) {
    if (preferred == AF_UNSPEC || entry.ai_family == preferred) {
      m_candidates.push_back(copyOf(entry.ai_addr, entry.ai_addrlen));
    }
  }
  if (preferred != AF_UNSPEC) {
    for (const addrinfo& entry : entries) {
      if (entry.ai_family != preferred) {
        m_candidates.push_back(copyOf(entry.ai_addr, entry.ai_addrlen));
      }
    }
  }
  (void)resolveNext();
  // These two modes keep only the address just taken, so a later resolveNext returns false.
  // Default and IPv6First keep the rest as fallbacks.
  if (resolve == FirstPreferIPv4 || resolve == FirstPreferIPv6) {
    m_candidates.clear();
  }
}

Address::Address(const VELQOR::RuntimeItem& item, const sockaddr* address, socklen_t length)
    : VELQOR::RuntimeItem(item),
      m_current(copyOf(address, length)),
      m_host(*item.allocator),
      m_port(0),
      m_candidates(*item.allocator) {
  // Reads m_current, which the initializer list has already filled. The host becomes the numeric
  // address, or empty text with port 0 for a family other than IPv4 and IPv6.
  m_host = getAddressName();
  m_port = getPort();
}

bool Address::resolveNext() {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Address::resolveNext");
  const bool found = !m_candidates.empty();
  if (found) {
    m_current = m_candidates.front();
    m_candidates.pop_front();
  }
  (void)VELQOR::trace_return_1(found ? "true" : "false", frame);
  return found;
}

mion::basic_string<char> Address::getAddressName() const {
  char text[INET6_ADDRSTRLEN];
  numericName(reinterpret_cast<const sockaddr*>(&m_current.storage), text);
  return mion::basic_string<char>(text, *allocator);
}

unsigned short Address::getPort() const noexcept {
  if (getFamily() == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&m_current.storage)->sin6_port);
  }
  if (getFamily() == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&m_current.storage)->sin_port);
  }
  return 0;
}

mion::basic_string<char> Address::getHost() const { return mion::basic_string<char>(m_host, *allocator); }

// Ignores case. Null or unknown text gives Default, which puts IPv4 first like FirstPreferIPv4 but
// keeps the remaining candidates.
Address::Resolve Address::ResolveStringToEnum(const char* text) {
  static constexpr struct {
    const char* name;
    Resolve value;
  } names[] = {{"FirstPreferIPv4", FirstPreferIPv4},
               {"FirstPreferIPv6", FirstPreferIPv6},
               {"All", All},
               {"IPv6First", IPv6First},
               {"IPv4Only", IPv4Only},
               {"IPv6Only", IPv6Only}};
  if (text != nullptr) {
    for (const auto& n : names) {
      if (BasisClient::strcasecmp(text, n.name) == 0) {
        return n.value;
      }
    }
  }
  return Default;
}

}  // namespace Network
