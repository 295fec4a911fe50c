// What the server tells a connection about its system: the topology lines of
// CONNECT and later replies, the distribution mode it accepts, its version and
// the client-side encryption protocol it speaks. A topology is taken whole or
// not at all; a bad one switches topology and distribution off for good.

#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Transport/AddressString.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "mio/base/impl/set.hpp"

namespace VELQOR {

namespace {

namespace P = Communication::Protocol;
using Key = P::TopologyInformationEnum;

// Takes over the current option of the reader; values that do not fit read as 0.
void readTopologyOption(const P::TopologyInformationPart& part, TopologyUpdateRecord& record, Ostream* debug) {
  const auto key = static_cast<Key>(part.getCurrentKey());
  int number = 0;
  unsigned char byte = 0;
  unsigned length = 0;
  switch (key) {
    case Key::HostName: {
      // The record keeps the pointer and does not copy the text, so the memory behind the part
      // must outlive the record. Empty text is stored as null with length 0, which leaves later
      // checks a single form of "no host" to test for.
      const unsigned char* text = part.getCurrentString(length);
      record.host = text != nullptr && length > 0 ? reinterpret_cast<const char*>(text) : nullptr;
      record.hostLength = record.host != nullptr ? length : 0;
      break;
    }
    case Key::HostPortNumber:
      (void)part.getCurrentInt4(number);
      record.port = number;
      break;
    case Key::NetworkHostName: {
      const unsigned char* text = part.getCurrentString(length);
      record.text3 = text != nullptr && length > 0 ? reinterpret_cast<const char*>(text) : nullptr;
      record.text3Length = record.text3 != nullptr ? length : 0;
      break;
    }
    case Key::Figure: {
      double value = 0.0;
      (void)part.getCurrentDouble(value);
      record.value4 = value;
      break;
    }
    case Key::SiteVolumeId:
      (void)part.getCurrentInt4(number);
      record.siteVolumeId = static_cast<std::uint32_t>(number);
      break;
    case Key::IsMaster:
      (void)part.getCurrentInt1(byte);
      record.isMaster = byte != 0;
      break;
    case Key::IsCurrentSession:
      (void)part.getCurrentInt1(byte);
      record.isOwn = byte != 0;
      break;
    case Key::ServiceType:
      (void)part.getCurrentInt4(number);
      record.serviceType = number;
      break;
    case Key::IsStandby:
      (void)part.getCurrentInt1(byte);
      record.isStandby = byte != 0;
      break;
    case Key::SiteType:
      (void)part.getCurrentInt4(number);
      record.siteType = static_cast<SiteType>(number);
      break;
    default:
      // A key this client does not know leaves the record as it was and does not make the topology
      // bad; it shows up only in the trace.
      if (debug != nullptr) {
        *debug << "Unknown topology option: " << static_cast<int>(part.getCurrentKey());
        mion::endl(*debug);
      }
      break;
  }
}

// Without a location only the prefix is written, so this can be called for a session that has none
// yet.
void traceLocation(Ostream& os, const PhysicalConnection& pc) {
  os << "CONNECTED TO: ";
  if (const Location* location = pc.getLocation().get()) os << *location;
  mion::endl(os);
}

// An empty range counts as digits. The version parser relies on this for its first field, which
// may be empty, and checks lengths itself.
bool isDigits(const unsigned char* begin, const unsigned char* end) {
  for (const unsigned char* c = begin; c != end; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// Expects digits only and does not check for overflow; callers must run isDigits and limit the
// length first. An empty range gives 0. Ten digits can exceed 32 bits (9999999999), hence the
// 64-bit result.
std::uint64_t decimal(const unsigned char* begin, const unsigned char* end) {
  std::uint64_t value = 0;
  for (const unsigned char* c = begin; c != end; ++c) value = value * 10 + static_cast<std::uint64_t>(*c - '0');
  return value;
}

}  // namespace

// Entry point for a reply: it finds the topology part and hands it to doUpdateTopology. A reply
// without topology is no error and yields a count of 0. Once topology is ignored, the function
// returns before it touches indexServerCount, so the caller's value stays.
VELQOR_Retcode Connection::updateTopology(PhysicalConnection& pc, const Communication::Protocol::Segment& reply,
                                          int& indexServerCount, const EncodedString* dbsid) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::updateTopology");
  if (m_ignoreTopology) {
    traceLine_("IGNORING TOPOLOGY UPDATE");
    return trace_return_1(VELQOR_OK, frame);
  }
  indexServerCount = 0;
  if (reply.isEmpty()) return trace_return_1(VELQOR_OK, frame);
  P::TopologyInformationPart part(reply.FindPart(P::PartKind(P::PartKindEnum::TopologyInformation)));
  if (part.isEmpty() || part.getArgumentCount() == 0) return trace_return_1(VELQOR_OK, frame);
  return trace_return_1(doUpdateTopology(pc, part, indexServerCount, dbsid), frame);
}

// Works in two stages. First every line is read and checked into records, and a bad line returns
// before anything is merged. Then the records go into the shared LocationManager and the
// connection's own m_systemInfo, from which the session's location and the site changes are
// derived.
VELQOR_Retcode Connection::doUpdateTopology(PhysicalConnection& pc,
                                            Communication::Protocol::TopologyInformationPart& part,
                                            int& indexServerCount, const EncodedString* dbsid) {
  // Held by smart pointer because pc.setLocation below may replace the session's location, while
  // the old one is still needed for comparison.
  const mion::smart_ptr<Location> connected = pc.getLocation();
  const std::uint16_t connectPort = connected ? connected->hostPort.port : 0;
  Ostream* debug = traceStream_();
  mion::vector<TopologyUpdateRecord> records(*allocator);
  mion::set<std::uint32_t> sites(*allocator);
  SiteVolumeID ownId;
  bool ownFound = false;
  // The reader already stands on the first line here, so a line is handled before nextLine is
  // asked for another. The caller has ruled out a part without arguments.
  do {
    TopologyUpdateRecord record;
    for (;;) {
      // nextOption moves within the line and fails at its end. The hasCurrent check keeps a line
      // without options from being read; its record then stays at its defaults and is judged like
      // the others.
      if (part.hasCurrent()) readTopologyOption(part, record, debug);
      if (part.nextOption() != P::PI_OK) break;
    }
    const SiteVolumeID id{record.siteVolumeId, record.siteType};
    // Only service types 1 and 3 with a valid id count as index servers. The set drops repeated
    // site ids, so its size is the number of distinct sites.
    if (id.isValid() && (record.serviceType == 1 || record.serviceType == 3)) {
      sites.insert(id.siteId());
      ++indexServerCount;
    }
    const char* reason = nullptr;
    // The check also rewrites the record, splitting host and port, so it has to run before the
    // record is stored.
    if (!validateAndUpdateTopologyRecord(record, connectPort, &reason)) {
      if (Ostream* os = sqlTraceStream_()) {
        *os << record;
        mion::endl(*os);
      }
      // Nothing has been merged yet, so there is nothing to undo. The result is still an error if
      // the application asked for a particular site type.
      return setIgnoreTopology(reason);
    }
    // If several lines claim to be the session's own, the last one wins.
    if (record.isOwn) {
      ownId = id;
      ownFound = true;
    }
    records.push_back(record);
  } while (part.nextLine() == P::PI_OK);

  if (debug != nullptr) {
    traceLocation(*debug, pc);
    *debug << "=== UPDATE RECORDS: (" << records.size() << ")\n";
    for (const auto& record : records) *debug << record;
    debug->flush();
  }
  if (!ownFound) {
    return traceAndIgnoreBadTopology(
        pc, records, false,
        "SERVER INTERNAL ERROR - MISSING OWN TOPOLOGY: The server did not return a topology entry for itself");
  }
  // The count turns from a total into a figure per site. Six index servers on two sites give 3;
  // the division drops a remainder, so five on two sites give 2. With fewer than two sites the
  // total stands.
  if (sites.size() < 2) {
    m_multipleSites = false;
    m_locationsPerSite = indexServerCount;
  } else {
    m_multipleSites = true;
    indexServerCount /= static_cast<int>(sites.size());
    m_locationsPerSite = indexServerCount;
  }

  bool bad = false;
  LocationManager& lm = m_environment->getLocationManager();
  if (isConnectionDistributionEnabled()) {
    // Index 0 means not registered yet. The system is added once, and later updates reuse the
    // index they got then.
    if (m_systemIndex == 0) m_systemIndex = static_cast<std::int32_t>(lm.addSystem(connected, tracer));
    lm.setMultipleSites(static_cast<std::uint32_t>(m_systemIndex), m_multipleSites);
    if (!records.empty()) {
      (void)lm.addOrUpdateTopology(static_cast<std::uint32_t>(m_systemIndex), records.data(), records.size(), connected,
                                   dbsid, bad, tracer);
    }
  }
  m_systemInfo.multipleSites = m_multipleSites;
  // Merged only if the shared manager, when it was asked, did not reject the same records.
  if (!bad && !records.empty()) {
    (void)m_systemInfo.addOrUpdateTopology(records.data(), records.size(), connected.get(), bad,
                                           distributionStream(tracer));
  }
  // 0xFF stands for "no site known". It keeps a session that had no location from being taken for
  // one that changed sites.
  const std::uint32_t oldSite = connected ? connected->siteVolumeId.siteId() : 0xFFu;
  std::uint32_t newSite = oldSite;
  if (!bad) {
    // Rebuilt from scratch, so that a site no longer in the merged map does not linger.
    m_siteTypes.clear();
    for (const auto& entry : m_systemInfo.siteTypeMap) m_siteTypes.insert(entry.first, entry.second);
    const auto ownSite = m_siteTypes.find(static_cast<std::uint8_t>(ownId.siteId()));
    // Locations are looked up by volume and site type, whereas the own line was remembered by site
    // id. The id is therefore translated through m_siteTypes first; a site missing there is looked
    // up as SiteType::None.
    const SiteTypeVolumeID key{ownId.volumeId(), ownSite != m_siteTypes.end() ? ownSite->second : SiteType::None};
    const mion::smart_ptr<Location> own = m_systemInfo.getLocation(key);
    // The server named this entry as its own, so failing to find it after the merge means the
    // merged data cannot be used, even if both merges reported success.
    if (!own) {
      bad = true;
      if (Ostream* os = traceStream_()) {
        *os << "INTERNAL ERROR PROCESSING TOPOLOGY - ownSiteVolId is " << ownId
            << " but cannot find location for siteTypeVolumeId of " << key;
        mion::endl(*os);
      }
    } else {
      if (own.get() != connected.get()) pc.setLocation(own);
      newSite = own->siteVolumeId.siteId();
    }
  }
  // The session keeps its old location on this path, since setLocation runs only when the own
  // location was found.
  if (bad) {
    // The merge may have stopped half-way; a topology counts whole or not at all.
    m_systemInfo.forgetAll();
    m_siteTypes.clear();
    return traceAndIgnoreBadTopology(pc, records, false, "CLIENT OR SERVER INTERNAL ERROR - DETECTED BAD TOPOLOGY");
  }

  // A move from site 1 to site 2 closes the hint-routed sessions; a first location, with oldSite
  // at 0xFF, does not.
  if (oldSite != 0xFFu && oldSite != newSite) {
    if (Ostream* os = traceStream_()) {
      *os << "SITE ID FOR PCONN CHANGED FROM " << oldSite << " TO " << newSite << " - CLOSE ALL HINT ROUTED";
      mion::endl(*os);
    }
    closeAllHintRouted_();
  }
  // -1 means no secondary site. A secondary that appears, disappears or gets another id therefore
  // differs from the remembered value and closes the hint-routed sessions.
  int secondary = -1;
  for (const auto& entry : m_systemInfo.siteTypeMap) {
    if (entry.second == SiteType::Secondary) {
      secondary = entry.first;
      break;
    }
  }
  if (secondary != m_secondarySiteId) {
    if (Ostream* os = traceStream_()) {
      *os << "SITE ID FOR SECONDARY CHANGED FROM " << static_cast<int>(m_secondarySiteId) << " TO " << secondary
          << " - CLOSE ALL HINT ROUTED";
      mion::endl(*os);
    }
    closeAllHintRouted_();
    m_secondarySiteId = static_cast<std::int8_t>(secondary);
  }
  return VELQOR_OK;
}

// On success the record's host, port and WebSocket path hold the split address. On failure reason
// points to a string literal, which the caller may keep without copying. The caller must then drop
// the whole topology, not just this record.
bool Connection::validateAndUpdateTopologyRecord(TopologyUpdateRecord& record, std::uint16_t connectPort,
                                                 const char** reason) {
  // The connection's own WebSocket URL decides how the host text of the lines is parsed, not the
  // text itself.
  const bool webSocket = !m_webSocketUrl.empty();
  bool valid = record.host != nullptr && record.hostLength > 0;
  if (valid && webSocket) {
    const char* host = nullptr;
    unsigned int hostLength = 0;
    int port = 0;
    const char* path = nullptr;
    unsigned int pathLength = 0;
    valid = Network::SplitWebSocketAddressStr(record.host, record.hostLength, host, hostLength, port, path, pathLength);
    if (valid) {
      record.host = host;
      record.hostLength = hostLength;
      record.port = port;
      record.webSocketPath = path;
      record.webSocketPathLength = pathLength;
    }
  } else if (valid) {
    const char* host = nullptr;
    unsigned int hostLength = 0;
    unsigned short port = 0;
    valid = Network::SplitAddressStr(record.host, record.hostLength, host, hostLength, port);
    if (valid) {
      record.host = host;
      record.hostLength = hostLength;
      // A port within the address overrides the one from the HostPortNumber option; a split port
      // of 0 keeps the option's value. The range check after it covers both sources, so 0 or 70000
      // makes the record invalid.
      if (port != 0) record.port = port;
      valid = record.port >= 1 && record.port <= 65535;
    }
  }
  Ostream* os = traceStream_();
  if (!valid) {
    if (reason != nullptr) *reason = "INVALID TOPOLOGY HOST OR PORT";
    if (os != nullptr) {
      *os << "IGNORING TOPOLOGY DUE TO INVALID HOST \"";
      if (record.host != nullptr) os->write(record.host, record.hostLength);
      *os << "\" OR PORT " << record.port << (webSocket ? " FOR WEBSOCKET CONNECTION" : "");
      mion::endl(*os);
      *os << "IGNORING TOPOLOGY AND DISABLING DISTRIBUTION";
      mion::endl(*os);
    }
    return false;
  }
  // Only the session's own line can be compared with the port the client used. If the client
  // connected to 40015 and the server calls itself 30015, something in between translates ports,
  // and the other addresses in the topology cannot be relied on from here.
  if (!record.isOwn || record.port == connectPort) return true;
  if (reason != nullptr) *reason = "PORT FORWARDING";
  if (os != nullptr) {
    *os << "IGNORING TOPOLOGY UPDATE IN PORT FORWARDING ENVIRONMENT - FOUND DIFFERENT SERVER PORT (" << record.port
        << ") FROM CLIENT PORT (" << connectPort << ") UPON CONNECT";
    mion::endl(*os);
    *os << "IGNORING TOPOLOGY AND DISABLING DISTRIBUTION";
    mion::endl(*os);
  }
  return false;
}

// The session and the records serve the trace only; the outcome is that of setIgnoreTopology.
VELQOR_Retcode Connection::traceAndIgnoreBadTopology(PhysicalConnection& pc,
                                                     mion::vector<TopologyUpdateRecord>& records, bool,
                                                     const char* reason) {
  if (Ostream* os = sqlTraceStream_()) {
    *os << reason;
    mion::endl(*os);
    traceLocation(*os, pc);
    *os << "=== BAD UPDATE RECORDS: (" << records.size() << ")\n";
    for (const auto& record : records) *os << record;
    *os << "IGNORING TOPOLOGY AND DISABLING DISTRIBUTION";
    mion::endl(*os);
  }
  return setIgnoreTopology(reason);
}

// Common end of every bad topology. The flag makes later calls of updateTopology return at once,
// and the properties are set to match the members.
VELQOR_Retcode Connection::setIgnoreTopology(const char* reason) {
  m_ignoreTopology = true;
  m_distributionMode = P::DistributionMode::Off;
  m_connectProperties.put("IGNORETOPOLOGY", "1");
  m_connectProperties.put("DISTRIBUTION", "OFF");
  if (reason != nullptr) {
    const char* siteType = m_connectProperties.getProperty("SITETYPE", "");
    // A connection that asked for the primary or secondary site cannot be served without a
    // topology, so here the loss is an error. Otherwise the connection carries on without
    // distribution. A missing property reads as "" and matches neither.
    if (BasisClient::strcasecmp(siteType, "PRIMARY") == 0 || BasisClient::strcasecmp(siteType, "SECONDARY") == 0) {
      m_error.setRuntimeError(*this, ERR_SITE_TYPE_CONFLICT, reason);
      return VELQOR_NOT_OK;
    }
  }
  return VELQOR_OK;
}

// Only ever sets forceReconnect to true, so the caller must initialise it.
void Connection::updateDistributionMode(Communication::Protocol::DistributionMode mode, int indexServerCount,
                                        bool& forceReconnect) {
  if (Ostream* os = traceStream_()) {
    *os << "DISTRIBUTION MODE: " << ConnectProperties::DistributionModeToString(mode);
    mion::endl(*os);
  }
  const int oldMode = static_cast<int>(m_distributionMode);
  const int newMode = static_cast<int>(mode);
  // Only a change in the lowest bit of the mode forces a reconnect: 0 to 1 does, 1 to 3 or 0 to 2
  // does not. With exactly one index server no change does, while a count of 0 is treated like
  // several.
  if (indexServerCount != 1 && ((oldMode ^ newMode) & 1) != 0) {
    if (Ostream* os = traceStream_()) {
      *os << "::UPDATE DISTRIBUTION MODE " << currenttime << " [" << static_cast<const void*>(this) << "]";
      mion::endl(*os);
      *os << "CHANGED FROM " << ConnectProperties::DistributionModeToString(m_distributionMode) << " TO "
          << ConnectProperties::DistributionModeToString(mode) << " WITH " << indexServerCount
          << " indexservers, FORCING RECONNECT";
      mion::endl(*os);
    }
    forceReconnect = true;
  }
  // Has to come before the assignment below, which would make the two modes equal.
  if (mode != m_distributionMode) {
    m_connectProperties.put("DISTRIBUTION", ConnectProperties::DistributionModeToString(mode));
  }
  m_distributionMode = mode;
}

// Example: "2.00.059.03.1234567890" gives major 2, revision 59, patch 3 and build 1234567890. The
// outputs are zeroed first and filled only after all five fields have passed, so a failure leaves
// zeros and no partial version.
bool Connection::parseServerFullVersionString(const unsigned char* text, unsigned long length, std::uint32_t& major,
                                              std::uint32_t& revision, std::uint32_t& patch, std::uint64_t& build) {
  major = revision = patch = 0;
  build = 0;
  if (text == nullptr || length == 0) return false;
  // Five fields: at most 2 digits (may be empty), 2, 3, 2 and 10 digits.
  static constexpr unsigned long minimum[5] = {0, 2, 3, 2, 10};
  static constexpr unsigned long maximum[5] = {2, 2, 3, 2, 10};
  const unsigned char* fields[5][2] = {};
  const unsigned char* const end = text + length;
  const unsigned char* begin = text;
  for (int i = 0; i < 5; ++i) {
    const unsigned char* stop = begin;
    while (stop != end && *stop != '.') ++stop;
    // Text that ends before the fifth field is refused. If it ends in a dot, the next field is
    // empty and fails the length check.
    if (i < 4 && stop == end) return false;
    if (i == 4 && stop != end) return false;  // a fifth "."
    const auto size = static_cast<unsigned long>(stop - begin);
    // The maximum lengths also keep decimal within range: ten digits fit into 64 bits, and the
    // shorter fields into 32.
    if (size < minimum[i] || size > maximum[i] || !isDigits(begin, stop)) return false;
    fields[i][0] = begin;
    fields[i][1] = stop;
    begin = stop == end ? end : stop + 1;
  }
  const auto value = [&](int i) { return decimal(fields[i][0], fields[i][1]); };
  const std::uint64_t second = value(1);
  major = static_cast<std::uint32_t>(value(0));
  // For 50, 91 and 90 in the second field a fixed revision replaces the third field:
  // "1.90.059.03.1234567890" gives revision 4500, not 59. Otherwise the second field is checked
  // but not returned.
  revision = second == 50 || second == 91 ? 5000u : second == 90 ? 4500u : static_cast<std::uint32_t>(value(2));
  patch = static_cast<std::uint32_t>(value(3));
  build = value(4);
  return true;
}

// Must run before updateClientsideEncryptionVersion, which reads m_serverVersion. The version is
// reset first, so a reply without a readable version leaves zeros rather than the previous
// server's numbers.
void Connection::getServerVersion(Communication::Protocol::ConnectOptionsPart& options) {
  m_serverVersion = ServerVersion();
  unsigned length = 0;
  const unsigned char* text = options.isEmpty() ? nullptr : options.getFullVersionString(length);
  if (text != nullptr && length != 0) {
    (void)parseServerFullVersionString(text, length, m_serverVersion.major, m_serverVersion.revision,
                                       m_serverVersion.patch, m_serverVersion.build);
  }
  if (Ostream* os = sqlTraceStream_()) {
    *os << "FullServerVersion: " << m_serverVersion.major << "." << m_serverVersion.revision << "."
        << m_serverVersion.patch << "." << m_serverVersion.build << ".";
    mion::endl(*os);
  }
}

void Connection::updateClientsideEncryptionVersion(Communication::Protocol::ConnectOptionsPart& options,
                                                   bool& forceReconnect) {
  const int version = options.isEmpty() ? 0 : options.getClientSideColumnEncryptionVersion();
  const ServerVersion& server = m_serverVersion;
  // Major 2 with revision 10 to 29 is refused: revision 24 switches the property to 0 and forces a
  // reconnect, revision 30 keeps the version offered. A version of 0 needs no refusal and is
  // simply stored.
  if (version != 0 && server.major == 2 && server.revision >= 10 && server.revision <= 29) {
    if (Ostream* os = traceStream_()) {
      *os << "::UPDATE CLIENTSIDE ENCRYPTION VERSION " << currenttime << " [" << static_cast<const void*>(this) << "]";
      mion::endl(*os);
      *os << "CHANGED FROM " << version << " TO UNSUPPORTED AS OLDER QESA 2 SERVER WAS DETECTED"
          << "(QESA " << server.major << " rev." << server.revision << " patch " << server.patch << " epoch "
          << server.build << ")";
      mion::endl(*os);
    }
    m_connectProperties.put("CLIENTSIDE_ENCRYPTION_PROTOCOL_VERSION", "0");
    // Returns without storing the offered version, so m_cseProtocolVersion keeps its previous
    // value.
    forceReconnect = true;
    return;
  }
  m_cseProtocolVersion = version;
}

}  // namespace VELQOR
