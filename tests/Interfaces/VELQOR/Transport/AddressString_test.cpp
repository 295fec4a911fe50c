/*
 * Runs the Network functions that take address text apart and put it together through tables of
 * inputs and expected results. Splitting gives host and port, either as an owned string or as a
 * pointer and length into the caller's text; combining goes the other way and adds IPv6 brackets.
 * Refused inputs matter as much as accepted ones, because the tables also fix what the output
 * arguments hold after a refusal.
 */
#include "Interfaces/VELQOR/Transport/AddressString.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using qesa::test::alloc;

// For a refused text, host and port are compared too, for example "dbhost" and 80 for
// "dbhost:80x".
struct SplitCase {
  const char* text;
  bool valid;
  const char* host;
  unsigned short port;
};

TEST(AddressString, SplitFollowsTheGrammar) {
  // A missing port and an explicit zero both leave port at 0, so only the return value tells
  // "dbhost" (accepted) from "dbhost:0" (refused). 65535 is the highest port taken; 65536 is
  // refused and reported as 0.
  const SplitCase cases[] = {
      {"  dbhost:5440 \t", true, "dbhost", 5440},
      {"dbhost", true, "dbhost", 0},
      {"[fe80::1%en0]:5440", true, "fe80::1%en0", 5440},
      {"[::1]", true, "::1", 0},
      {"[::ffff:127.0.0.1]", true, "::ffff:127.0.0.1", 0},
      {"[::ffff:127.0.0.1]:30015", true, "::ffff:127.0.0.1", 30015},
      {"fe80::1", true, "fe80::1", 0},
      {"fe80::1:5440", true, "fe80::1:5440", 0},  // no port without brackets
      {"fe80::1%eth0", true, "fe80::1%eth0", 0},
      {"fe80::1%e-0", false, "fe80::1%e-0", 0},
      {"dbhost:0", false, "dbhost", 0},
      {"dbhost:65536", false, "dbhost", 0},
      {"dbhost:65535", true, "dbhost", 65535},
      {"dbhost:", false, "dbhost", 0},
      {"dbhost:x1", false, "dbhost", 0},
      {"dbhost: 80", false, "dbhost", 80},  // converted, then refused for the blank
      {"dbhost:80x", false, "dbhost", 80},
      {"dbhost:+80", true, "dbhost", 80},
      {"db host:80", false, "db host", 80},
      {"node_2-b.c:80", true, "node_2-b.c", 80},
      {"dbhost :80", true, "dbhost ", 80},  // blanks closing the host are kept
      {"db$host:80", false, "db$host", 80},
      {"[dbhost]", true, "dbhost", 0},
      {"[dbhost]:", false, "dbhost", 0},
      {"[dbhost]x80", false, "dbhost", 0},
      {"   ", false, "", 0},
      {"", false, "", 0},
  };
  for (const SplitCase& c : cases) {
    mion::basic_string<char> host(alloc());
    // Starts at 1, which no row expects, so a row expecting 0 shows that the call wrote the port.
    unsigned short port = 1;
    EXPECT_EQ(Network::SplitAddressStr(c.text, std::strlen(c.text), host, port), c.valid) << c.text;
    EXPECT_STREQ(host.c_str(), c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(AddressString, SplitPointerFormPointsIntoTheText) {
  const char* text = " [::1]:80";
  const char* host = nullptr;
  unsigned int length = 7;
  unsigned short port = 0;
  ASSERT_TRUE(Network::SplitAddressStr(text, std::strlen(text), host, length, port));
  EXPECT_EQ(host, text + 2);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(port, 80);
  // A null text is refused even with a length of 5, and the length of 3 from the call before must
  // go back to 0.
  EXPECT_FALSE(Network::SplitAddressStr(nullptr, 5, host, length, port));
  EXPECT_EQ(length, 0u);
}

struct CombineCase {
  const char* host;
  int port;
  bool valid;
  const char* address;
};

TEST(AddressString, CombineBracketsIPv6AndChecksThePort) {
  // Ports 70000 and -1 are refused and leave the bare host, while 0 is accepted and means that no
  // port is appended. A host refused for its characters or a lone bracket still gets its port in
  // the output.
  const CombineCase cases[] = {
      {"::1", 5440, true, "[::1]:5440"},        {"dbhost", 0, true, "dbhost"},
      {"dbhost", 70000, false, "dbhost"},       {"dbhost", -1, false, "dbhost"},
      {" dbhost ", 80, true, "dbhost:80"},      {"[::1", 80, false, "[::1:80"},
      {"[::1]", 80, true, "[::1]:80"},          {"  ", 80, false, ""},
      {"h\xc3\xa9", 80, false, "h\xc3\xa9:80"},
  };
  for (const CombineCase& c : cases) {
    mion::basic_string<char> address(alloc());
    EXPECT_EQ(Network::CombineAddressStrAndPort(c.host, std::strlen(c.host), c.port, address), c.valid) << c.host;
    EXPECT_STREQ(address.c_str(), c.address) << c.host;
  }
}

TEST(AddressString, WebSocketAddresses) {
  struct Case {
    const char* text;
    bool valid;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"ws://gw:443/sql", true, "gw", 443, "/sql"}, {"ws://gw:443", false, "", 0, ""},
      {"WS://[::1]:80/x", true, "::1", 80, "/x"},   {"ws://:80/x", false, "", 0, ""},
      {"ws://gw:0/x", false, "gw", 0, "/x"},        {"http://gw:80/x", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    // host and path have no initial value, yet the strings below are built from them after a
    // refusal as well, so the call must set pointers and lengths even then.
    const char* host;
    const char* path;
    unsigned hostLength, pathLength;
    int port = -1;
    EXPECT_EQ(Network::SplitWebSocketAddressStr(c.text, std::strlen(c.text), host, hostLength, port, path, pathLength),
              c.valid)
        << c.text;
    EXPECT_EQ(std::string(host, hostLength), c.host) << c.text;
    EXPECT_EQ(std::string(path, pathLength), c.path) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
  // The 6 counts the leading blank, which is skipped; letter case does not matter.
  EXPECT_TRUE(Network::isWebSocketAddressPrefix(" Ws://", 6));
  EXPECT_FALSE(Network::isWebSocketAddressPrefix("ws:/", 4));
}

TEST(AddressString, IPv6MappedFormOfAnIPv4Host) {
  mion::basic_string<char> mapped(alloc());
  ASSERT_TRUE(Network::getIPv6MappedStr("127.0.0.1:5440", mapped, true));
  EXPECT_STREQ(mapped.c_str(), "[::ffff:127.0.0.1]:5440");
  ASSERT_TRUE(Network::getIPv6MappedStr("127.0.0.1", mapped, false));
  EXPECT_STREQ(mapped.c_str(), "::ffff:127.0.0.1");
  // A marker value: neither refused call below may touch the output. The first text carries a port
  // while the last argument is false, the second has an IPv6 host.
  mapped = "kept";
  EXPECT_FALSE(Network::getIPv6MappedStr("127.0.0.1:5440", mapped, false));
  EXPECT_FALSE(Network::getIPv6MappedStr("[::1]:5440", mapped, true));
  EXPECT_STREQ(mapped.c_str(), "kept");
}

}  // namespace
