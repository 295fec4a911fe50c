/*
 * Keeps one system's list of locations in step with the topologies the server sends and turns it
 * into an ordered list of connect candidates. addOrUpdateTopology checks the records, merges each
 * through updateTopology and then drops locations no longer reported; getLocations combines the
 * result with the caller's candidates and the owner's unreachable set. The lookups scan the list
 * in order and return the first match, so list order decides ties. There is no locking here, and
 * even getLocations changes state: reachability flags and the rotation counter.
 */
#include "Interfaces/VELQOR/Connection/SystemInfo.hpp"

#include "BasisClient/StringFunctions.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "api/Communication/Protocol/EnumPrinters.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

namespace {

void note(Ostream* trace, const char* what, const Location* location) {
  if (trace != nullptr) *trace << what << static_cast<const void*>(location) << ' ' << *location << '\n';
}

}  // namespace

SystemInfo::SystemInfo(LocationManager& owner, mion::allocator& allocator)
    : locations(allocator), siteTypeMap(allocator), dbsid(allocator, false), m_owner(owner) {}

// A location is recognised by site/volume value and site type together; the service type plays no
// part in the match. An unknown one is appended, which keeps the order of first report.
bool SystemInfo::updateTopology(const TopologyUpdateRecord& record, Ostream* trace) {
  for (const auto& location : locations) {
    if (location.get() != nullptr && location->siteVolumeId.value == record.siteVolumeId &&
        location->siteVolumeId.siteType == record.siteType) {
      return location->update(record);
    }
  }
  try {
    mion::allocator& allocator = locations.get_allocator();
    mion::smart_ptr<Location> fresh;
    new (mion::smartptr_mem_ref(fresh), allocator) Location(record, allocator);
    // A new standby starts out as unreachable, both in its own flag and in the owner's set, so
    // getLocations places it behind the reachable candidates.
    if (record.isStandby) {
      fresh->reachable = false;
      m_owner.addUnreachable(fresh->hostPort, nullptr);
    }
    locations.push_back(fresh);
  } catch (const mion::bad_alloc&) {
    if (trace != nullptr) {
      *trace << "Out of Memory while updating topology with site/volume id "
             << SiteVolumeID{record.siteVolumeId, record.siteType} << '\n';
    }
    throw;
  }
  return true;
}

bool SystemInfo::addOrUpdateTopology(const TopologyUpdateRecord* records, std::size_t count,
                                     const Location* ownLocation, bool& badTopology, Ostream* trace) {
  // Shared exit for malformed topologies. badTopology is only ever set here, never cleared, so the
  // caller must initialise it; a false return alone can also mean that nothing changed.
  auto fail = [&](auto&& write) {
    if (trace != nullptr) {
      *trace << "SERVER INTERNAL ERROR: ";
      write(*trace);
      *trace << '\n';
    }
    badTopology = true;
    return false;
  };
  // The site map describes only the latest topology and is rebuilt from its records.
  siteTypeMap.clear();
  bool changed = false;
  const TopologyUpdateRecord* own = nullptr;
  bool sawPrimary = false;
  bool sawSecondary = false;
  for (std::size_t i = 0; i < count; ++i) {
    const TopologyUpdateRecord& record = records[i];
    const SiteVolumeID id{record.siteVolumeId, record.siteType};
    if (record.isOwn) {
      if (own != nullptr) {
        return fail([](Ostream& os) { os << "Server sent topology with multiple own records"; });
      }
      own = &record;
    }
    if (!id.isValid()) return fail([](Ostream& os) { os << "Server sent topology with invalid SiteVolumeID"; });
    // Compares with the earlier records by site/volume value only, so the same value under two
    // site types also counts as a duplicate.
    for (std::size_t j = 0; j < i; ++j) {
      if (records[j].siteVolumeId == record.siteVolumeId) {
        return fail([&](Ostream& os) { os << "Server sent topology with duplicate SiteVolumeID of " << id; });
      }
    }
    const auto site = static_cast<unsigned char>(id.siteId());
    const auto known = siteTypeMap.find(site);
    // All volumes of one site must share a site type: after a Primary record for site 1, a
    // Secondary record for site 1 is rejected.
    if (known != siteTypeMap.end() && known->second != record.siteType) {
      return fail([&](Ostream& os) {
        os << "Server topology has multiple siteTypes for siteID " << static_cast<unsigned>(site);
      });
    }
    if (known == siteTypeMap.end()) siteTypeMap.insert(site, record.siteType);
    // The compound assignment always makes the call; a short-circuiting "changed || ..." would
    // skip the remaining merges after the first change.
    changed |= updateTopology(record, trace);
    sawPrimary |= record.siteType == SiteType::Primary;
    sawSecondary |= record.siteType == SiteType::Secondary;
  }
  const std::size_t sites = siteTypeMap.size();
  // An empty topology has 0 sites and fails here, so it never reaches the removal below and cannot
  // wipe the list.
  if (sites != 1 && sites != 2) {
    return fail([&](Ostream& os) { os << "Server topology must have 1 or 2 unique site ids but has " << sites; });
  }
  if (sites == 2 && !(sawPrimary && sawSecondary)) {
    return fail(
        [](Ostream& os) { os << "Server topology has 2 site ids but the site types are NOT Primary and Secondary"; });
  }
  // A connection opened by host name has no site/volume id yet. Once the server marks its own
  // record, the host that was actually used is stored as the connect host of the matching
  // location.
  if (own != nullptr && ownLocation != nullptr && !ownLocation->siteVolumeId.isValid()) {
    for (const auto& location : locations) {
      if (location.get() != nullptr && location->siteVolumeId.value == own->siteVolumeId) {
        location->setConnectHost(ownLocation->hostPort.host.c_str());
        break;
      }
    }
  }
  // Iterating over a copy allows erasing from the real list, and the copy's references keep each
  // stale location alive until the pass ends.
  const LocationList snapshot(locations, locations.get_allocator());
  for (const auto& stale : snapshot) {
    // Entries without a valid id cannot be compared with the records and are kept.
    if (stale.get() == nullptr || !stale->siteVolumeId.isValid()) continue;
    bool reported = false;
    for (std::size_t i = 0; i < count && !reported; ++i) {
      reported = records[i].siteVolumeId == stale->siteVolumeId.value &&
                 records[i].siteType == stale->siteVolumeId.siteType && records[i].serviceType == stale->serviceType;
    }
    if (reported) continue;
    for (auto it = locations.begin(); it != locations.end(); ++it) {
      if (it->get() != nullptr && (*it)->siteVolumeId.value == stale->siteVolumeId.value &&
          (*it)->serviceType == stale->serviceType) {
        locations.erase(it);
        changed = true;
        break;
      }
    }
  }
  return changed;
}

// Runs in three stages: merge the topology into the list, move unreachable candidates behind the
// others, then rotate the start if the mode distributes connections. With neither distribution nor
// masterFirst, no location is added; the given candidates are only updated and reordered.
void SystemInfo::getLocations(LocationList& list, Communication::Protocol::DistributionMode mode, SiteType siteType,
                              bool masterFirst, Ostream* trace) {
  const int modeNumber = static_cast<int>(mode);
  const bool distributing = modeNumber == 1 || modeNumber == 3;
  const bool addFlag = distributing || masterFirst;
  mion::allocator& allocator = list.get_allocator();
  LocationList unreachableToAdd(allocator);
  if (trace != nullptr) *trace << "candidates in: " << list << '\n';

  for (const auto& topology : locations) {
    Location* t = topology.get();
    if (t == nullptr) continue;
    // The list size serves as "no match".
    std::size_t match = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].get() != nullptr && t->isSameTarget(list[i]->hostPort)) {
        match = i;
        break;
      }
    }
    if (match != list.size()) {
      // This copy of the pointer keeps the candidate alive across the erase below.
      mion::smart_ptr<Location> candidate = list[match];
      // The owner's set can only turn the flag off here. The topology's flag is then copied to the
      // candidate, which may be a different object for the same target.
      if (m_owner.isUnreachable(candidate->hostPort)) t->reachable = false;
      candidate->reachable = t->reachable;
      if (!t->reachable) {
        note(trace, "moving unreachable location ", candidate.get());
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(match));
        unreachableToAdd.push_back(candidate);
      } else if (t->isMaster && masterFirst) {
        note(trace, "moving master location ", candidate.get());
        // Each master goes to the very front, so with several masters the one visited last comes
        // first.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(match));
        list.insert(list.begin(), candidate);
      }
      continue;
    }
    // With several sites and no site type requested, nothing is added, since it would be unclear
    // which site is meant.
    if (!addFlag || (siteType == SiteType::None && multipleSites)) continue;
    const bool qualifies = (distributing || t->isMaster || t->isStandby) &&
                           (t->serviceType == 1 || t->serviceType == 3) &&
                           (siteType == SiteType::None || siteType == t->siteVolumeId.siteType);
    if (!qualifies) continue;
    if (!t->reachable) {
      note(trace, "adding additional unreachable location ", t);
      unreachableToAdd.push_back(topology);
    } else if (t->isMaster && masterFirst) {
      note(trace, "adding master location ", t);
      list.insert(list.begin(), topology);
    } else {
      note(trace, "adding additional reachable location ", t);
      list.push_back(topology);
    }
  }

  // This pass also covers candidates the topology does not know, which the loop above never looked
  // at. Relative order is kept within each group: reachable, unreachable from the list, then those
  // set aside earlier.
  LocationList ordered(allocator);
  LocationList last(allocator);
  for (const auto& candidate : list) {
    const bool away =
        candidate.get() != nullptr && (!candidate->reachable || m_owner.isUnreachable(candidate->hostPort));
    if (away) {
      note(trace, "moving unreachable location ", candidate.get());
      last.push_back(candidate);
    } else {
      ordered.push_back(candidate);
    }
  }
  for (const auto& candidate : last) ordered.push_back(candidate);
  for (const auto& candidate : unreachableToAdd) ordered.push_back(candidate);
  list.swap(ordered);

  // Skipped when masterFirst is set, because rotating would move the master away from the front.
  if (distributing && !masterFirst && list.size() >= 2) {
    // With three candidates and no standby, successive calls start at 0, 1, 2 and 0 again. If
    // candidate 1 is a standby, a counter of 1 starts at 2 instead and stores 3, which the next
    // call resets to 0.
    std::size_t k = rotationCounter;
    if (k >= list.size()) k = 0;
    if (list[k].get() != nullptr && list[k]->isStandby) {
      ++k;
      if (k == list.size()) k = 0;
    }
    LocationList rotated(allocator);
    for (std::size_t i = 0; i < list.size(); ++i) rotated.push_back(list[(i + k) % list.size()]);
    list.swap(rotated);
    rotationCounter = static_cast<std::uint32_t>(k + 1);
  }
  if (trace != nullptr) *trace << "candidates out: " << list << '\n';
}

SiteVolumeID SystemInfo::getMasterSiteVolumeID(std::int32_t serviceType) const {
  for (const auto& location : locations) {
    if (location.get() == nullptr || location->serviceType != serviceType || !location->isMaster) continue;
    const SiteType site = location->siteVolumeId.siteType;
    // In a system with several sites, a master on a secondary site is passed over.
    if (multipleSites && site != SiteType::None && site != SiteType::Primary) continue;
    return location->siteVolumeId;
  }
  return SiteVolumeID{};
}

SiteVolumeID SystemInfo::getMasterSiteVolumeID() const {
  const SiteVolumeID query = getMasterSiteVolumeID(3);
  if (query.isValid()) return query;
  return getMasterSiteVolumeID(1);
}

// Ignores the site number: only the volume part and the site type have to match, unlike the
// overload below, which compares the full value and ignores the site type.
mion::smart_ptr<Location> SystemInfo::getLocation(const SiteTypeVolumeID& id) const {
  for (const auto& location : locations) {
    if (location.get() != nullptr && location->siteVolumeId.volumeId() == id.volumeId &&
        location->siteVolumeId.siteType == id.siteType) {
      return location;
    }
  }
  return mion::smart_ptr<Location>();
}

mion::smart_ptr<Location> SystemInfo::getLocation(const SiteVolumeID& id) const {
  for (const auto& location : locations) {
    if (location.get() != nullptr && location->siteVolumeId.value == id.value) return location;
  }
  return mion::smart_ptr<Location>();
}

SiteType SystemInfo::getSiteTypeFromHost(const char* host) const {
  for (const auto& location : locations) {
    if (location.get() == nullptr) continue;
    // The connect host is compared only when set, so an empty host cannot match a location that
    // has none.
    if (BasisClient::strcasecmp(location->hostPort.host.c_str(), host) == 0 ||
        (!location->connectHost.empty() && BasisClient::strcasecmp(location->connectHost.c_str(), host) == 0)) {
      return location->siteVolumeId.siteType;
    }
  }
  return SiteType::None;
}

void SystemInfo::forgetAll() {
  locations.clear();
  siteTypeMap.clear();
}

void SystemInfo::setLocations(const LocationList& list) {
  // The copy is completed before the swap, so running out of memory leaves the current locations
  // untouched.
  LocationList copy(list, locations.get_allocator());
  locations.swap(copy);
  rotationCounter = 0;
}

void SystemInfo::removeLocation(const mion::smart_ptr<Location>& location) {
  for (auto it = locations.begin(); it != locations.end(); ++it) {
    // Compares object identity, so an equal location held in another object stays. The return
    // follows at once because erase invalidates the iterator.
    if (it->get() == location.get()) {
      locations.erase(it);
      return;
    }
  }
}

void SystemInfo::traceTopology(Ostream& stream) const {
  if (locations.empty()) {
    stream << "Connection Topology Not Found\n";
    return;
  }
  stream << "Connection Topology:" << *this;
}

Ostream& operator<<(Ostream& os, const SystemInfo& system) {
  os << "\nTOPOLOGY OF SYSTEM \n";
  os << "QSR SITE VOLUME ID M S SQLPORT SERVICE HOSTNAME (NETWORK HOST)\n";
  for (int i = 0; i < 118; ++i) os << '-';
  os << '\n';
  for (const auto& entry : system.locations) {
    const Location* location = entry.get();
    if (location == nullptr) {
      os << " invalid entry found\n";
      continue;
    }
    const SiteVolumeID& id = location->siteVolumeId;
    const int site = static_cast<int>(id.siteType);
    // The width applies to the next output only and has to be set again for each column.
    os.width(4);
    os << (site == 0 ? "N " : site == 1 ? "P " : "S ");
    // A site id of 0xFF or a volume id of 0x00FFFFFF means "not set" and prints as X marks rather
    // than as a number.
    if (id.siteId() == 0xFF) {
      os << "XXXX ";
    } else {
      os.width(4);
      os << id.siteId() << ' ';
    }
    if (id.volumeId() == 0x00FFFFFFu) {
      os << "XXXXXXXXX ";
    } else {
      os.width(9);
      os << id.volumeId() << ' ';
    }
    os << (location->isMaster ? "X " : "  ") << (location->isStandby ? "X " : "  ");
    os.width(7);
    os << static_cast<unsigned>(location->hostPort.port) << ' ';
    os.width(7);
    os << static_cast<Communication::Protocol::ServiceType>(location->serviceType) << ' ';
    if (!location->webSocketPath.empty()) {
      os << "ws://" << location->hostPort << location->webSocketPath.c_str();
    } else {
      os << location->hostPort.host.c_str();
    }
    if (!location->connectHost.empty()) os << '(' << location->connectHost.c_str() << ')';
    os << ' ' << static_cast<const void*>(location) << '\n';
  }
  system.getOwner().traceUnreachable(os);
  os << '\n';
  return os;
}

}  // namespace VELQOR
