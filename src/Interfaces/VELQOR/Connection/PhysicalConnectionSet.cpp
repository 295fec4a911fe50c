/*
 * Keeps the sessions in two maps: m_connections owns them by client connection id, while
 * m_volumeMap holds just ids by volume and site type. An id in the second map may outlive its
 * session, so lookups by volume confirm it through findConnection and give 0 when the session is
 * gone. Adding goes through addConnection, for the anchor too. Whatever alters m_connections also
 * raises m_changes, which ends the validity of the entry findEntry remembers.
 */
#include "Interfaces/VELQOR/Connection/PhysicalConnectionSet.hpp"

#include <iterator>

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnectionOwner.hpp"

namespace VELQOR {

namespace {

Ostream* distribution(Tracer* tracer) {
  if (tracer == nullptr || !tracer->isTraced(Trace::Distribution)) return nullptr;
  return tracer->getStream();
}

// 14 is binary 1110, so a level of 1 in either field does not pass, while a level of 2 or more
// does.
Ostream* sqlOrDistribution(Tracer* tracer) {
  if (tracer == nullptr) return nullptr;
  if ((tracer->getTraceLevelWord() & ((14u << Trace::Sql) | (14u << Trace::Distribution))) == 0) return nullptr;
  return tracer->getStream();
}

// Sessions without a location share the default key, so the latest one added holds that place in
// m_volumeMap.
SiteTypeVolumeID keyOf(const PhysicalConnection& connection) {
  const Location* location = connection.getLocation().get();
  if (location == nullptr) return SiteTypeVolumeID{};
  return SiteTypeVolumeID{location->siteVolumeId.volumeId(), location->siteVolumeId.siteType};
}

}  // namespace

PhysicalConnectionSet::PhysicalConnectionSet(const RuntimeItem& item, PhysicalConnectionOwner* connection)
    : RuntimeItem(item), m_volumeMap(*item.allocator), m_connections(*item.allocator), m_connection(connection) {}

// closeAll asks m_connection for the tracer, so a non-null owner must still be usable when the set
// is destroyed.
PhysicalConnectionSet::~PhysicalConnectionSet() { closeAll(); }

Tracer* PhysicalConnectionSet::getTracer() const {
  return m_connection != nullptr ? m_connection->getTracer() : nullptr;
}

void PhysicalConnectionSet::addAnchorConnection(const mion::shared_ptr<PhysicalConnection>& connection) {
  // An id of 0 stands for no anchor. An anchor already present is reported as an internal error in
  // the trace, yet the new one still takes over.
  if (m_anchorConnectionId == 0) {
    if (Ostream* os = distribution(getTracer())) {
      *os << "ADDING ANCHOR CONNECTION";
      mion::endl(*os);
    }
  } else if (Ostream* os = sqlOrDistribution(getTracer())) {
    *os << "INTERNAL ERROR: ADDING ANCHOR CONNECTION; REPLACING EXISTING ANCHOR!";
    mion::endl(*os);
  }
  // Only the anchor's id and site are replaced; a former anchor with another id remains in
  // m_connections as an ordinary session.
  m_anchorConnectionId = connection->clientConnectionId;
  const Location* location = connection->getLocation().get();
  m_anchorSiteVolumeId = location != nullptr ? location->siteVolumeId : SiteVolumeID{};
  addConnection(connection);
}

void PhysicalConnectionSet::addConnection(const mion::shared_ptr<PhysicalConnection>& connection) {
  const std::int32_t id = connection->clientConnectionId;
  const auto existing = m_connections.find(id);
  // Counted for a replacement as well as for an insertion, so findEntry searches again in both
  // cases.
  ++m_changes;
  if (existing != m_connections.end()) {
    existing->second = connection;
  } else {
    m_connections.insert(id, connection);
  }
  const SiteTypeVolumeID key = keyOf(*connection);
  if (Ostream* os = distribution(getTracer())) {
    const Location* location = connection->getLocation().get();
    const SiteVolumeID site = location != nullptr ? location->siteVolumeId : SiteVolumeID{};
    *os << "ADDING PHYSICAL CONNECTION TO PHYSICAL CONNECTION SET\n"
        << "  SITE TYPE: " << siteTypeName(site.siteType) << "\n"
        << "  SITE: " << site.siteId() << "\n"
        << "  VOLUME: " << site.volumeId() << "\n"
        << "  CLIENT CONNECTION ID: " << id;
    mion::endl(*os);
  }
  const auto registered = m_volumeMap.find(key);
  if (registered != m_volumeMap.end()) {
    // The id may belong to a session that removeConnection has already dropped, hence the null
    // test.
    if (PhysicalConnection* earlier = findConnection(registered->second)) earlier->m_abandoned = true;
    m_volumeMap.erase(registered);
  }
  m_volumeMap.insert(key, id);
}

PhysicalConnection* PhysicalConnectionSet::findConnection(std::int32_t clientConnectionId) const {
  const auto found = m_connections.find(clientConnectionId);
  return found == m_connections.end() ? nullptr : found->second.get();
}

// The slow path of findEntry: searches the map and remembers the hit. A miss leaves the remembered
// entry alone, which still answers for its own id.
const mion::shared_ptr<PhysicalConnection>* PhysicalConnectionSet::findEntryAnew_(
    std::int32_t clientConnectionId) noexcept {
  const auto found = m_connections.find(clientConnectionId);
  if (found == m_connections.end()) return nullptr;
  // Points into the map's own storage, so it may be used only while m_changes equals the count
  // stored below; erasing the entry would leave it dangling.
  m_lastFound = &found->second;
  m_lastFoundId = clientConnectionId;
  m_lastFoundAt = m_changes;
  return m_lastFound;
}

// Drops the set's share of the session and leaves m_volumeMap as it is; a key still holding this
// id then yields 0 or is passed over.
void PhysicalConnectionSet::removeConnection(std::int32_t clientConnectionId) {
  ++m_changes;
  m_connections.erase(clientConnectionId);
}

std::int32_t PhysicalConnectionSet::getConnectionBySiteTypeVolumeID(const SiteTypeVolumeID& id, bool fallback) const {
  const auto exact = m_volumeMap.find(id);
  // An exact key decides alone: if its session is gone the answer is 0, and neither the fallback
  // nor the search by volume is tried.
  if (exact != m_volumeMap.end()) return findConnection(exact->second) != nullptr ? exact->second : 0;
  if (fallback) {
    const int site = static_cast<int>(id.siteType);
    if (site > 1) return 0;
    // Keeps the low 24 bits of the volume and swaps the site type. If volume 3 on the primary is
    // not registered, volume 3 without a site is tried, and the other way round.
    const SiteTypeVolumeID other{id.volumeId & 0x00FFFFFFu, site == 0 ? SiteType::Primary : SiteType::None};
    const auto found = m_volumeMap.find(other);
    if (found != m_volumeMap.end() && findConnection(found->second) != nullptr) return found->second;
    return 0;
  }
  for (const auto& entry : m_volumeMap) {
    // Entries whose session is gone are skipped, so a later site type of the same volume can still
    // serve.
    if (entry.first.volumeId == id.volumeId && findConnection(entry.second) != nullptr) return entry.second;
  }
  return 0;
}

// Forgets the anchor and both maps. A session lives on after this only if someone else holds a
// share of it.
void PhysicalConnectionSet::closeAll() {
  m_anchorConnectionId = 0;
  m_anchorSiteVolumeId = SiteVolumeID{};
  if (Ostream* os = distribution(getTracer())) {
    *os << "::CLOSE ALL PHYSICAL CONNECTIONS " << currenttime;
    mion::endl(*os);
  }
  m_volumeMap.clear();
  ++m_changes;
  m_connections.clear();
}

// Works in two passes: first the hint routed sessions go, then the secondary entries in
// m_volumeMap, so later lookups for those keys find no exact match.
void PhysicalConnectionSet::closeAllHintRouted() {
  Tracer* tracer = getTracer();
  if (Ostream* os = distribution(tracer)) {
    *os << "::CLOSE ALL HINT ROUTED PHYSICAL CONNECTIONS " << currenttime;
    mion::endl(*os);
  }
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    PhysicalConnection* connection = it->second.get();
    if (connection != nullptr && connection->m_hintRouted) {
      if (Ostream* os = sqlOrDistribution(tracer)) {
        *os << "CLOSING SERVER CONNECTION ID: " << connection->serverConnectionId;
        mion::endl(*os);
      }
      // The successor is taken before the erase, because erasing invalidates the iterator.
      const auto next = std::next(it);
      ++m_changes;
      m_connections.erase(it);
      it = next;
    } else {
      ++it;
    }
  }
  // With a secondary anchor the map keeps its secondary entries; those whose session was just
  // closed are caught by the findConnection checks.
  if (m_anchorSiteVolumeId.siteType == SiteType::Secondary) return;
  for (auto it = m_volumeMap.begin(); it != m_volumeMap.end();) {
    // Entries go by site type alone, whether or not their session was hint routed; the sessions
    // not closed above stay reachable by id.
    if (it->first.siteType == SiteType::Secondary && it->second != 0) {
      const auto next = std::next(it);
      m_volumeMap.erase(it);
      it = next;
    } else {
      ++it;
    }
  }
}

bool PhysicalConnectionSet::isConnected() const {
  for (const auto& entry : m_connections) {
    if (entry.second && entry.second->isConnected()) return true;
  }
  return false;
}

bool PhysicalConnectionSet::isCompressed() const {
  for (const auto& entry : m_connections) {
    if (entry.second && entry.second->isCompressionEnabled()) return true;
  }
  return false;
}

// Only marks the sessions present now; one added later does not get the flag from this call.
void PhysicalConnectionSet::signalChangeOfPrimarySession() {
  for (const auto& entry : m_connections) {
    if (entry.second) entry.second->primarySessionChanged = true;
  }
}

void PhysicalConnectionSet::signalChangeOfClientInfo() {
  for (const auto& entry : m_connections) {
    if (entry.second) entry.second->clientInfoChanged = true;
  }
}

void PhysicalConnectionSet::getAnchorConnectionLocationString(EncodedString& out) const {
  const PhysicalConnection* anchor = findConnection(m_anchorConnectionId);
  // Besides a missing anchor, this covers an anchor id whose session was removed and an anchor
  // without a location.
  if (anchor == nullptr || anchor->getLocation().get() == nullptr) return;
  anchor->getLocation()->getTopologyHostPort(out);
}

void PhysicalConnectionSet::distTrace(Ostream& out) const {
  out << " PHYSICAL CONNECTION SET TRACE\n";
  out << "  ANCHOR CONNECTION ID: " << m_anchorConnectionId << '\n';
  out << "  ANCHOR VOLUME ID    : " << m_anchorSiteVolumeId << '\n';
  out << "  # PHYSICAL CONNS    : " << m_connections.size() << '\n';
  for (const auto& entry : m_connections) {
    out << "  ------\n";
    if (entry.second) entry.second->sqlTrace(out);
  }
  out.flush();
}

}  // namespace VELQOR
