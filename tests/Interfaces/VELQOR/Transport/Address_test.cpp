/*
 * Checks how an Address turns a host name or a ready socket address into candidates that
 * resolveNext walks. A scripted resolver supplies fixed endpoints, so the effect of each policy on
 * order and selection can be compared as text; the real resolver is used for a numeric host and
 * for a name that cannot be resolved. The last test covers the address list container made by the
 * runtime's factory.
 */
#include "Interfaces/VELQOR/Transport/Address.hpp"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/un.h>

#include <string>
#include <vector>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/LoopbackPeers.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

using Network::Address;
using qesa::test::Endpoint;

// Moves the Address to its last candidate, so a second call on the same object would show that one
// alone. The first entry is read before resolveNext because a new Address already stands on it.
std::string describe(Address& a) {
  std::string out = std::string(a.getAddressName().c_str()) + "/" + std::to_string(a.getPort());
  while (a.resolveNext()) {
    out += " " + std::string(a.getAddressName().c_str()) + "/" + std::to_string(a.getPort());
  }
  return out;
}

TEST(Address, PolicyOrdersAndKeepsCandidates) {
  qesa::test::ScriptedRuntime runtime;
  // The numbers come back as the candidates' ports and so identify each endpoint. Families
  // alternate, so a policy that groups them must still keep 2 before 4 and 1 before 3.
  runtime.resolver.endpoints = {{AF_INET6, 1}, {AF_INET, 2}, {AF_INET6, 3}, {AF_INET, 4}};
  const VELQOR::RuntimeItem item(&runtime, nullptr, &runtime.global_allocator());
  struct Case {
    const char* option;
    int familyAsked;
    const char* order;
  } cases[] = {
      {nullptr, AF_UNSPEC, "127.0.0.1/2 127.0.0.1/4 ::1/1 ::1/3"},
      {"no such policy", AF_UNSPEC, "127.0.0.1/2 127.0.0.1/4 ::1/1 ::1/3"},
      {"FirstPreferIPv4", AF_UNSPEC, "127.0.0.1/2"},
      {"FirstPreferIPv6", AF_UNSPEC, "::1/1"},
      {"all", AF_UNSPEC, "::1/1 127.0.0.1/2 ::1/3 127.0.0.1/4"},
      {"IPv6First", AF_UNSPEC, "::1/1 ::1/3 127.0.0.1/2 127.0.0.1/4"},
      {"IPV4ONLY", AF_INET, "127.0.0.1/2 127.0.0.1/4"},
      {"ipv6only", AF_INET6, "::1/1 ::1/3"},
  };
  for (const Case& c : cases) {
    Address a(item, Address::ResolveStringToEnum(c.option), "db.example", 30015);
    // Only the two single-family policies narrow the lookup itself; the others ask for both
    // families and sort or cut the answer afterwards.
    EXPECT_EQ(runtime.resolver.lastFamilyAsked, c.familyAsked) << (c.option ? c.option : "(none)");
    EXPECT_EQ(describe(a), c.order) << (c.option ? c.option : "(none)");
    EXPECT_FALSE(a.resolveNext());  // used up: stays on the last address
    EXPECT_STREQ(a.getHost().c_str(), "db.example");
  }
}

TEST(Address, FirstPreferIPv6FallsBackToTheFirstIPv4Address) {
  qesa::test::ScriptedRuntime runtime;
  // With no IPv6 endpoint to prefer, the first IPv4 one is kept and 8 is dropped.
  runtime.resolver.endpoints = {{AF_INET, 7}, {AF_INET, 8}};
  const VELQOR::RuntimeItem item(&runtime, nullptr, &runtime.global_allocator());
  Address a(item, Address::FirstPreferIPv6, "h", 1);
  EXPECT_EQ(describe(a), "127.0.0.1/7");
}

TEST(Address, RealResolverAndItsFailure) {
  VELQOR::Runtime* runtime = VELQOR::GetClientRuntime();
  const VELQOR::RuntimeItem item(runtime, nullptr, &runtime->global_allocator());
  Address local(item, Address::Default, "127.0.0.1", 5440);
  EXPECT_EQ(local.getFamily(), AF_INET);
  EXPECT_EQ(local.getAddressPort(), 5440);
  try {
    Address missing(item, Address::Default, "no-such-host.invalid", 1);
    FAIL() << "resolved";
  } catch (const mion::exception& e) {
    EXPECT_TRUE(e.is_identified_by(Network__ERR_NETWORK_HOSTNAME_LOOKUP_ERROR()));
    EXPECT_STREQ(e.get_msgarg_by_name("host"), "no-such-host.invalid");
    EXPECT_NE(e.get_msgarg_by_name("gairc"), nullptr);
    EXPECT_NE(e.get_msgarg_by_name("gaimsg"), nullptr);
  }
}

TEST(Address, FromAKnownSocketAddress) {
  VELQOR::Runtime* runtime = VELQOR::GetClientRuntime();
  const VELQOR::RuntimeItem item(runtime, nullptr, &runtime->global_allocator());
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_addr = in6addr_loopback;
  // Socket addresses hold the port in network byte order; getPort must give 4711 back in host
  // order.
  in6.sin6_port = htons(4711);
  Address a(item, reinterpret_cast<sockaddr*>(&in6), sizeof in6);
  EXPECT_STREQ(a.getHost().c_str(), "::1");
  EXPECT_EQ(a.getPort(), 4711);
  // A family other than IPv4 and IPv6 is no error here: the name is empty and the port 0.
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  Address other(item, reinterpret_cast<sockaddr*>(&un), sizeof un);
  EXPECT_STREQ(other.getAddressName().c_str(), "");
  EXPECT_EQ(other.getPort(), 0);
}

TEST(Address, AddrInfoListSwapReplacesTheVector) {
  VELQOR::Runtime* runtime = VELQOR::GetClientRuntime();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  mion::auto_ptr<AbstractContainer<addrinfo>> list(
      runtime->getFactory().createAddrInfoList(runtime->global_allocator(), "127.0.0.1", "80", &hints),
      runtime->global_allocator());
  mion::vector<addrinfo> entries(runtime->global_allocator());
  // Two blank entries go in and one comes out, where appending would give three. The socket type
  // in the hints matters for that count, as getaddrinfo may otherwise give one entry per socket
  // type.
  entries.push_back(addrinfo{});
  entries.push_back(addrinfo{});
  list->swap(entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ai_family, AF_INET);
}

}  // namespace
