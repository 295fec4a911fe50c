#pragma once
// How the connection layer names the server processes of one database system:
// host and port, site/volume identifiers, one decoded topology line, and the
// location of one server process (its topology address and the address the
// client actually used to reach it). Hosts of locations are kept in lower case.

#include <cstdint>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "api/Communication/Protocol/ProtocolEnums.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

using Ostream = mion::basic_ostream<char, mion::char_traits<char>>;
using SiteType = Communication::Protocol::SiteType;

[[nodiscard]] const char* siteTypeName(SiteType type) noexcept;

struct HostPort {
  mion::basic_string<char, mion::char_traits<char>> host;
  std::uint16_t port = 0;

  HostPort(const char* text, std::size_t length, std::uint16_t p, mion::allocator& a)
      : host(text, length, a), port(p) {}
  HostPort(const HostPort& other, mion::allocator& a) : host(other.host, a), port(other.port) {}
  HostPort(const HostPort&) = delete;
  HostPort& operator=(const HostPort&) = delete;

  void lowerHostName();
  friend bool operator==(const HostPort& a, const HostPort& b) noexcept { return a.port == b.port && a.host == b.host; }
  // By port, then host bytes (a prefix first).
  friend bool operator<(const HostPort& a, const HostPort& b) noexcept;
};

struct SiteVolumeID {
  static constexpr std::uint32_t NoLocation = 0xFFFFFFFFu;
  std::uint32_t value = NoLocation;
  SiteType siteType = SiteType::None;

  [[nodiscard]] std::uint32_t siteId() const noexcept { return value >> 24; }
  [[nodiscard]] std::uint32_t volumeId() const noexcept { return value & 0x00FFFFFFu; }
  [[nodiscard]] bool isValid() const noexcept { return siteId() != 0xFF && volumeId() != 0x00FFFFFFu; }
  // The site type does not take part.
  friend bool operator==(const SiteVolumeID& a, const SiteVolumeID& b) noexcept { return a.value == b.value; }
};

struct SiteTypeVolumeID {
  std::uint32_t volumeId = 0x00FFFFFFu;
  SiteType siteType = SiteType::None;

  [[nodiscard]] bool isValid() const noexcept { return volumeId != 0x00FFFFFFu; }
  friend bool operator==(const SiteTypeVolumeID& a, const SiteTypeVolumeID& b) noexcept {
    return a.volumeId == b.volumeId && a.siteType == b.siteType;
  }
  friend bool operator<(const SiteTypeVolumeID& a, const SiteTypeVolumeID& b) noexcept {
    return a.volumeId != b.volumeId ? a.volumeId < b.volumeId : a.siteType < b.siteType;
  }
};

// One topology line; the texts point into the reply packet.
struct TopologyUpdateRecord {
  std::uint32_t siteVolumeId = SiteVolumeID::NoLocation;
  SiteType siteType = SiteType::None;
  const char* host = nullptr;
  std::uint32_t hostLength = 0;
  std::int32_t port = 0;
  const char* text3 = nullptr;
  std::uint32_t text3Length = 0;
  bool isMaster = false;
  bool isStandby = false;
  double value4 = 1.0;
  std::int32_t serviceType = 3;
  bool isOwn = false;
  const char* webSocketPath = nullptr;
  std::uint32_t webSocketPathLength = 0;
};

class Location {
 public:
  using String = mion::basic_string<char, mion::char_traits<char>>;

  Location(const TopologyUpdateRecord& record, mion::allocator& a);
  Location(const String& host, unsigned short port, mion::allocator& a);
  Location(const Location&) = delete;
  Location& operator=(const Location&) = delete;

  // True when the record changed the location.
  bool update(const TopologyUpdateRecord& record);

  void getHostPortUsedForConnect(EncodedString& out) const;
  [[nodiscard]] const String& getHostNameUsedForConnect() const noexcept;
  void getTopologyHostPort(EncodedString& out) const;
  void getHostPortUsingHost(const String& host, EncodedString& out) const;
  // The port matches and the host is the topology host or the connect host.
  [[nodiscard]] bool isSameTarget(const HostPort& other) const noexcept;
  // Network host differs from the topology host.
  void setConnectHost(const char* host) { connectHost = host; }

  String text3;
  bool reachable = true;
  bool isMaster = false;
  bool isStandby = false;
  double value4 = 1.0;
  std::int32_t serviceType = 3;
  SiteVolumeID siteVolumeId;
  HostPort hostPort;
  String connectHost;
  String webSocketPath;
};

using LocationList = mion::vector<mion::smart_ptr<Location>>;

Ostream& operator<<(Ostream& os, const HostPort& hostPort);
Ostream& operator<<(Ostream& os, const SiteVolumeID& id);
Ostream& operator<<(Ostream& os, const SiteTypeVolumeID& id);
Ostream& operator<<(Ostream& os, const Location& location);
Ostream& operator<<(Ostream& os, const LocationList& locations);
Ostream& operator<<(Ostream& os, const TopologyUpdateRecord& record);

}  // namespace VELQOR
