/*
 * Walks the network interfaces once, on the first request, and keeps the chosen hardware address
 * for later calls. Failures are traced and leave the found flag false, so callers need a
 * substitute of their own.
 */
#include "BasisClient/System/MACAddress.hpp"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include "BasisClient/Diagnose/TraceStream.hpp"

namespace System {

namespace impl {

void packMACAddress(const unsigned char bytes[6], std::uint32_t& part32, std::uint16_t& part16) noexcept {
  // The bytes 00 a1 05 ff 5f 80 give part16 0xa100 and part32 0x805fff05, whatever the byte order
  // of the machine.
  part16 = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  part32 = static_cast<std::uint32_t>(bytes[2]) | (static_cast<std::uint32_t>(bytes[3]) << 8) |
           (static_cast<std::uint32_t>(bytes[4]) << 16) | (static_cast<std::uint32_t>(bytes[5]) << 24);
}

}  // namespace impl

namespace {

class MacFinder {
 public:
  MacFinder() noexcept : m_part32(0), m_part16(0), m_found(false) {
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
      trace("Could not retrieve ethernet interfaces");
      return;
    }
    // The last non-loopback interface with a six-byte address wins.
    for (struct ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
      // getifaddrs may list entries without an address, hence the null test before the family is
      // read. Only AF_PACKET entries have the sockaddr_ll layout that the cast below relies on.
      if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
      if ((it->ifa_flags & IFF_LOOPBACK) != 0) continue;
      const auto* link = reinterpret_cast<const struct sockaddr_ll*>(it->ifa_addr);
      if (link->sll_halen != 6) continue;
      bool zero = true;
      for (int i = 0; i < 6; ++i) zero = zero && link->sll_addr[i] == 0;
      // An all-zero address identifies nothing and would look the same as the parts reported when
      // none was found.
      if (zero) continue;
      impl::packMACAddress(link->sll_addr, m_part32, m_part16);
      m_found = true;
    }
    ::freeifaddrs(list);
    if (!m_found) trace("Could not retrieve MAC Address");
  }

  std::uint32_t m_part32;
  std::uint16_t m_part16;
  bool m_found;

 private:
  static void trace(const char* text) noexcept {
    // Tracing is an extra here: its exceptions are dumped so that they do not leave this noexcept
    // function and cost the caller the lookup.
    try {
      if (TRACE_BASIS.isActive(Diagnose::Warning)) {
        Diagnose::TraceStream record(TRACE_BASIS, Diagnose::Warning, __FILE__, __LINE__);
        record << text;
      }
    } catch (const mion::exception& e) {
      e.dump();
    }
  }
};

const MacFinder& macFinder() {
  // The static is initialised once even with concurrent callers; interfaces that appear later are
  // not noticed.
  static const MacFinder s_finder;
  return s_finder;
}

}  // namespace

bool getMACAddress(std::uint32_t& part32, std::uint16_t& part16) {
  const MacFinder& finder = macFinder();
  part32 = finder.m_part32;
  part16 = finder.m_part16;
  return finder.m_found;
}

}  // namespace System
