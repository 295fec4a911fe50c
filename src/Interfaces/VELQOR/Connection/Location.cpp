/*
 * Holds what is known of one server location, compares it and prints it. A location starts from a
 * topology record or from a plain host and port, and update brings later records into it. Its own
 * host name is stored in lower case, so comparisons can go byte by byte. A separate connect host,
 * once set, is preferred for connecting and also counts as the same target. The stream operators
 * build on each other, with writeHostPort forming the address text.
 */
#include "Interfaces/VELQOR/Connection/Location.hpp"

#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/VELQOR/Transport/AddressString.hpp"

namespace VELQOR {

namespace {

using String = Location::String;

bool sameText(const String& stored, const char* text, std::size_t length) noexcept {
  // Lengths must match first, so memcmp never reads past the end of the shorter text.
  return stored.size() == length && (length == 0 || std::memcmp(stored.c_str(), text, length) == 0);
}

void writeHostPort(Ostream& os, const String& host, std::uint16_t port) {
  String address(host.get_allocator());
  if (Network::CombineAddressStrAndPort(host.c_str(), host.size(), port, address)) {
    os << address.c_str();
  } else {
    // Falls back to the bare parts, so output still names the host when the two cannot be
    // combined.
    os << host.c_str() << ':' << static_cast<unsigned>(port);
  }
}

}  // namespace

const char* siteTypeName(SiteType type) noexcept {
  // Switching on the number lets a value without an enumerator reach the default text.
  switch (static_cast<int>(type)) {
    case 0:
      return "[NO SITE]";
    case 1:
      return "PRIMARY";
    case 2:
      return "SECONDARY";
    case 3:
      return "TERTIARY";
    default:
      return "[UNKNOWN]";
  }
}

void HostPort::lowerHostName() {
  for (std::size_t i = 0; i < host.size(); ++i) {
    host[i] = BasisClient::asciiLower(host[i]);
  }
}

// Orders by port, then by the bytes both names share, then by length: any host on 30013 comes
// before any on 30015, and on one port "ab" comes before "abc".
bool operator<(const HostPort& a, const HostPort& b) noexcept {
  if (a.port != b.port) return a.port < b.port;
  const std::size_t common = a.host.size() < b.host.size() ? a.host.size() : b.host.size();
  const int order = common == 0 ? 0 : std::memcmp(a.host.c_str(), b.host.c_str(), common);
  return order != 0 ? order < 0 : a.host.size() < b.host.size();
}

// A null text is taken as "", but its length is passed on unchanged, so a record must give length
// 0 with a null pointer.
Location::Location(const TopologyUpdateRecord& record, mion::allocator& a)
    : text3(record.text3 != nullptr ? record.text3 : "", record.text3Length, a),
      isMaster(record.isMaster),
      isStandby(record.isStandby),
      value4(record.value4),
      serviceType(record.serviceType),
      siteVolumeId{record.siteVolumeId, record.siteType},
      hostPort(record.host != nullptr ? record.host : "", record.hostLength, static_cast<std::uint16_t>(record.port),
               a),
      connectHost(a),
      webSocketPath(record.webSocketPath != nullptr ? record.webSocketPath : "", record.webSocketPathLength, a) {
  hostPort.lowerHostName();
}

Location::Location(const String& host, unsigned short port, mion::allocator& a)
    : text3(a), hostPort(host.c_str(), host.size(), port, a), connectHost(a), webSocketPath(a) {
  hostPort.lowerHostName();
}

bool Location::update(const TopologyUpdateRecord& record) {
  const char* host = record.host != nullptr ? record.host : "";
  const char* path = record.webSocketPath != nullptr ? record.webSocketPath : "";
  const char* third = record.text3 != nullptr ? record.text3 : "";
  if (sameText(hostPort.host, host, record.hostLength) && sameText(text3, third, record.text3Length) &&
      isMaster == record.isMaster && value4 == record.value4 && record.port == hostPort.port &&
      sameText(webSocketPath, path, record.webSocketPathLength)) {
    return false;
  }
  text3.assign(third, record.text3Length);
  isMaster = record.isMaster;
  isStandby = record.isStandby;
  value4 = record.value4;
  serviceType = record.serviceType;
  HostPort lowered(host, record.hostLength, static_cast<std::uint16_t>(record.port), hostPort.host.get_allocator());
  lowered.lowerHostName();
  // Compares the lowered name, so "HOST1" against a stored "host1" is no change and keeps
  // connectHost. This has to precede the port assignment below, as it needs the old port.
  if (!(lowered.host == hostPort.host && record.port == hostPort.port)) {
    hostPort.host = lowered.host;
    // The connect host belonged to the old host and port; emptying it makes
    // getHostNameUsedForConnect return the new host.
    connectHost.assign("", 0);
  }
  hostPort.port = static_cast<std::uint16_t>(record.port);
  webSocketPath.assign(path, record.webSocketPathLength);
  return true;
}

// The reference points into this location, so a later update can change the text behind it.
const Location::String& Location::getHostNameUsedForConnect() const noexcept {
  return connectHost.empty() ? hostPort.host : connectHost;
}

void Location::getHostPortUsingHost(const String& host, EncodedString& out) const {
  String address(host.get_allocator());
  // A failed combination yields an empty address, not a partial one.
  if (!Network::CombineAddressStrAndPort(host.c_str(), host.size(), hostPort.port, address)) address.assign("", 0);
  out.set(address.c_str(), EncodedString::NullTerminated, VELQOR_StringEncodingType::Ascii);
}

void Location::getHostPortUsedForConnect(EncodedString& out) const {
  getHostPortUsingHost(getHostNameUsedForConnect(), out);
}

void Location::getTopologyHostPort(EncodedString& out) const { getHostPortUsingHost(hostPort.host, out); }

// Either name will do, but the port must match. Hosts are compared byte for byte, so the other
// name has to be in lower case to match hostPort.
bool Location::isSameTarget(const HostPort& other) const noexcept {
  return other.port == hostPort.port && (other.host == hostPort.host || other.host == connectHost);
}

Ostream& operator<<(Ostream& os, const HostPort& hostPort) {
  writeHostPort(os, hostPort.host, hostPort.port);
  return os;
}

Ostream& operator<<(Ostream& os, const SiteVolumeID& id) {
  if (!id.isValid()) return os << "[NOT VALID]";
  os << "SITE: ";
  // The width holds only for the next output, the site id, which is padded to three places.
  os.width(3);
  os << id.siteId() << " VOLUME: " << id.volumeId();
  if (id.siteType != SiteType::None) os << " (SITE TYPE: " << siteTypeName(id.siteType) << ")";
  return os;
}

Ostream& operator<<(Ostream& os, const SiteTypeVolumeID& id) {
  if (!id.isValid()) return os << "[NOT VALID]";
  return os << "SITE TYPE: " << siteTypeName(id.siteType) << " VOLUME: " << id.volumeId;
}

Ostream& operator<<(Ostream& os, const Location& location) {
  if (!location.webSocketPath.empty()) {
    os << "ws://" << location.hostPort << location.webSocketPath.c_str();
  } else {
    os << location.hostPort;
  }
  if (!location.connectHost.empty()) os << " [" << location.connectHost.c_str() << "]";
  return os;
}

Ostream& operator<<(Ostream& os, const LocationList& locations) {
  bool first = true;
  for (const auto& location : locations) {
    if (!first) os << ", ";
    first = false;
    // A list may hold null pointers; they are printed as a word and not dereferenced.
    if (location.get() == nullptr) {
      os << "NULL";
    } else {
      os << *location;
    }
  }
  return os;
}

Ostream& operator<<(Ostream& os, const TopologyUpdateRecord& record) {
  os << "TOPOLOGY UPDATE RECORD\n  HOST: ";
  // Written by length, so the record's host needs no terminating null.
  if (record.host != nullptr) os.write(record.host, record.hostLength);
  // Wrapping the raw id and type gives them the same validity check and wording as a location's
  // own.
  os << "\n  PORT: " << record.port << "\n  SITE/VOLUME ID: " << SiteVolumeID{record.siteVolumeId, record.siteType}
     << "\n  MASTER: " << (record.isMaster ? "TRUE" : "FALSE")
     << "\n  STANDBY: " << (record.isStandby ? "TRUE" : "FALSE") << "\n  OWN: " << (record.isOwn ? "TRUE" : "FALSE")
     << "\n";
  return os;
}

}  // namespace VELQOR
