/*
 * Answers for the shared topology by 1-based system index. The calls that look at a stored system
 * take the systems lock, resolve the index, and work on the SystemInfo before the lock goes; what
 * leaves them are smart pointers, copied values or trace text. A host list is parsed into
 * locations first and then ordered over the topology of its system. addSystem creates the systems
 * and enters their first address in the host map, which getSystemIndex reads to lead a host list
 * back to its index. Unreachable hosts go to their own store without either lock.
 */
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/HostList.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"

namespace VELQOR {

namespace {

using Hold = Synchronization::LockedScope<Synchronization::impl::SpinLock, false>;

}  // namespace

Ostream* distributionStream(Tracer* tracer) {
  // A null tracer counts as tracing switched off, so callers can pass one through untested.
  if (tracer == nullptr || !tracer->isTraced(Trace::Distribution)) return nullptr;
  return tracer->getStream();
}

LocationManager::LocationManager(Runtime& runtime)
    : m_runtime(runtime),
      m_tracer(runtime.getTracer()),
      m_allocator(runtime.global_allocator()),
      m_hostToSystem(m_allocator),
      m_systems(m_allocator),
      m_unreachable(m_allocator) {}

// The systems were built by placement new in memory of m_allocator, so they are destroyed by hand
// and their memory goes back to that allocator; a plain delete would hand it to another heap. No
// lock is taken: no other thread may still use the manager.
LocationManager::~LocationManager() {
  for (SystemInfo* system : m_systems) {
    if (system == nullptr) continue;
    system->forgetAll();
    system->~SystemInfo();
    m_allocator.deallocate(system);
  }
}

SystemInfo* LocationManager::findSystem(std::uint32_t systemIndex) const noexcept {
  // Index 0 stands for no system. With three systems, index 3 leads to m_systems[2], while 0 and 4
  // give null.
  if (systemIndex == 0 || systemIndex > m_systems.size()) return nullptr;
  return m_systems[systemIndex - 1];
}

bool LocationManager::getLocationsList(std::uint32_t systemIndex, const EncodedString& hostList, LocationList& out,
                                       Communication::Protocol::DistributionMode mode, Tracer* tracer) {
  Ostream* trace = distributionStream(tracer);
  Hold systems(m_systemsLock);
  Location::String text(m_allocator);
  hostList.convert(text, VELQOR_StringEncodingType::Ascii);
  // A text that fails to parse ends the call only when it is not empty: without any host given,
  // the stored topology can still supply candidates.
  if (!parseLocations(text.c_str(), text.size(), out, trace) && !text.empty()) return false;
  SystemInfo* system = findSystem(systemIndex);
  if (system == nullptr) return false;
  SiteType siteType = SiteType::None;
  // The first host alone decides the site type used for the ordering; with an empty list it stays
  // None.
  if (!out.empty() && out[0].get() != nullptr) {
    const Location& first = *out[0];
    siteType = system->getSiteTypeFromHost(first.getHostNameUsedForConnect().c_str());
  }
  system->getLocations(out, mode, siteType, false, trace);
  return true;
}

// Needs no lock, since neither the systems nor the host map are touched.
bool LocationManager::getPreferredLocations(const EncodedString& hostList, LocationList& out, Tracer* tracer) {
  Location::String text(m_allocator);
  hostList.convert(text, VELQOR_StringEncodingType::UTF8);
  return parseLocations(text.c_str(), text.size(), out, distributionStream(tracer));
}

void LocationManager::reorderUnreachableLocations(LocationList& list, Tracer* tracer) {
  m_unreachable.reorderUnreachableLocations(list, distributionStream(tracer));
}

std::uint32_t LocationManager::addSystem(const mion::smart_ptr<Location>& location, Tracer* tracer) {
  std::uint32_t index = 0;
  {
    Hold systems(m_systemsLock);
    void* memory = m_allocator.allocate(sizeof(SystemInfo));
    SystemInfo* system = new (memory) SystemInfo(*this, m_allocator);
    // push_back may throw when it has to grow. No list holds the system yet, so it is destroyed
    // and its memory returned here before the exception goes on.
    try {
      m_systems.push_back(system);
    } catch (...) {
      system->~SystemInfo();
      m_allocator.deallocate(memory);
      throw;
    }
    // The size after the push is the new index: the first system sits at position 0 and gets index
    // 1.
    index = static_cast<std::uint32_t>(m_systems.size());
    system->systemIndex = index;
    if (location.get() != nullptr) {
      Hold hosts(m_hostsLock);
      // The first system to claim a host and port keeps it. A later system for the same address
      // still gets an index of its own, but lookups by address go on leading to the earlier one.
      if (m_hostToSystem.find(location->hostPort) == m_hostToSystem.end()) {
        m_hostToSystem.insert(location->hostPort, index);
      }
    }
  }
  // Has to stay outside the block above, because the dump takes the systems lock itself.
  traceTopology(index, tracer);
  return index;
}

std::uint32_t LocationManager::getSystemIndex(const LocationList& list, Tracer* /*tracer*/) {
  Hold hosts(m_hostsLock);
  for (const auto& location : list) {
    if (location.get() == nullptr) continue;
    const auto found = m_hostToSystem.find(location->hostPort);
    if (found != m_hostToSystem.end()) return found->second;
  }
  // addSystem hands out indices from 1 up, which leaves 0 free to mean no match.
  return 0;
}

bool LocationManager::isVerified(std::uint32_t systemIndex) {
  Hold systems(m_systemsLock);
  // Verified means no more than that a system exists under this index; no server is asked.
  return findSystem(systemIndex) != nullptr;
}

bool LocationManager::hasMultipleSites(std::uint32_t systemIndex) {
  Hold systems(m_systemsLock);
  const SystemInfo* system = findSystem(systemIndex);
  return system != nullptr && system->multipleSites;
}

void LocationManager::setMultipleSites(std::uint32_t systemIndex, bool multipleSites) {
  Hold systems(m_systemsLock);
  if (SystemInfo* system = findSystem(systemIndex)) system->multipleSites = multipleSites;
}

bool LocationManager::addOrUpdateTopology(std::uint32_t systemIndex, const TopologyUpdateRecord* records,
                                          std::size_t count, const mion::smart_ptr<Location>& ownLocation,
                                          const EncodedString* dbsid, bool& badTopology, Tracer* tracer) {
  badTopology = false;
  Ostream* trace = distributionStream(tracer);
  Hold systems(m_systemsLock);
  SystemInfo* system = findSystem(systemIndex);
  if (system == nullptr) return false;
  // Without a DBSID the identity check is skipped and the records are merged directly.
  if (dbsid != nullptr && dbsid->length() != 0) {
    if (!system->locations.empty()) {
      if (!EncodedString::equalTo(system->dbsid, *dbsid)) {
        if (trace != nullptr) {
          *trace << "Received DBSID:" << dbsid->buffer()
                 << " does not match with existing topology DBSID:" << system->dbsid.buffer() << '\n';
        }
        // Another database answers now, so none of the old locations may stay. The records are not
        // merged in this call; the next update finds no locations and takes over the new DBSID.
        system->forgetAll();
        return true;
      }
    } else {
      // With no locations stored there is nothing to contradict, so the DBSID received becomes the
      // one later updates are compared with.
      system->dbsid.set(dbsid->buffer(), static_cast<std::int64_t>(dbsid->length()), dbsid->getEncoding());
    }
  }
  return system->addOrUpdateTopology(records, count, ownLocation.get(), badTopology, trace);
}

void LocationManager::clearTopology(std::uint32_t systemIndex, Tracer* /*tracer*/) {
  Hold systems(m_systemsLock);
  SystemInfo* system = findSystem(systemIndex);
  if (system != nullptr && !system->locations.empty()) system->forgetAll();
}

SiteVolumeID LocationManager::getMasterSiteVolumeID(std::uint32_t systemIndex) {
  Hold systems(m_systemsLock);
  const SystemInfo* system = findSystem(systemIndex);
  // Site 0 with volume 0xFFFFFF: isValid() is false for it because of the volume part.
  if (system == nullptr) return SiteVolumeID{0x00FFFFFFu, SiteType::None};
  return system->getMasterSiteVolumeID();
}

void LocationManager::getAddress(std::uint32_t systemIndex, const SiteTypeVolumeID& id, mion::smart_ptr<Location>& out,
                                 Tracer* /*tracer*/) {
  Hold systems(m_systemsLock);
  if (const SystemInfo* system = findSystem(systemIndex)) out = system->getLocation(id);
}

void LocationManager::getAddressByIndex(std::uint32_t systemIndex, int locationIndex, mion::smart_ptr<Location>& out,
                                        Tracer* /*tracer*/) {
  Hold systems(m_systemsLock);
  const SystemInfo* system = findSystem(systemIndex);
  // An unknown system leaves out as it was, unlike a bad position in a known one.
  if (system == nullptr) return;
  if (locationIndex < 0 || static_cast<std::size_t>(locationIndex) >= system->locations.size()) {
    out = mion::smart_ptr<Location>();
    return;
  }
  out = system->locations[static_cast<std::size_t>(locationIndex)];
}

// Appends without clearing out first. The pointers are copied, not the locations, so the caller
// sees the same objects as the topology.
void LocationManager::getAllLocations(std::uint32_t systemIndex, LocationList& out) {
  Hold systems(m_systemsLock);
  if (const SystemInfo* system = findSystem(systemIndex)) {
    for (const auto& location : system->locations) out.push_back(location);
  }
}

void LocationManager::addUnreachable(const HostPort& hostPort, Tracer* tracer) {
  m_unreachable.add(hostPort, distributionStream(tracer));
}

void LocationManager::removeUnreachable(const HostPort& hostPort, Tracer* tracer) {
  m_unreachable.remove(hostPort, distributionStream(tracer));
}

// The trace level is tested here only: dumpTopology called directly writes whenever the tracer has
// a stream.
void LocationManager::traceTopology(std::uint32_t systemIndex, Tracer* tracer) {
  if (distributionStream(tracer) != nullptr) dumpTopology(systemIndex, tracer);
}

// Says in words when the topology is absent or empty, where the overload for a plain stream writes
// nothing.
void LocationManager::dumpTopology(std::uint32_t systemIndex, Tracer* tracer) {
  if (tracer == nullptr) return;
  Ostream* stream = tracer->getStream();
  if (stream == nullptr) return;
  Hold systems(m_systemsLock);
  if (systemIndex == 0 || systemIndex > m_systems.size()) return;
  const SystemInfo* system = m_systems[systemIndex - 1];
  if (system == nullptr || system->locations.empty()) {
    *stream << "System Index Based Topology Not Found\n";
    return;
  }
  *stream << "System Index Based Topology:" << *system;
}

void LocationManager::dumpTopology(Ostream& stream, std::uint32_t systemIndex) {
  Hold systems(m_systemsLock);
  const SystemInfo* system = findSystem(systemIndex);
  if (system != nullptr && !system->locations.empty()) stream << *system;
}

}  // namespace VELQOR
