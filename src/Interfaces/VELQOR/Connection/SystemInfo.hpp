#pragma once
// The topology of one database system: its server processes in the order the
// topology first reported them, and the ordering of connect candidates over it.
// The environment's topology manager keeps one per system under its systems
// lock; each connection owns one more of its own system. Both consult the
// manager's unreachable set.

#include <cstdint>

#include "mio/base/impl/map.hpp"

#include "Interfaces/VELQOR/Connection/Location.hpp"
#include "api/Communication/Protocol/DistributionMode.hpp"

namespace VELQOR {

class LocationManager;

class SystemInfo {
 public:
  SystemInfo(LocationManager& owner, mion::allocator& allocator);
  SystemInfo(const SystemInfo&) = delete;
  SystemInfo& operator=(const SystemInfo&) = delete;

  // Orders `list` (which may already hold candidates from a host list): matches
  // take over the topology's reachability, the master goes first when asked,
  // further processes are added as the mode and site type allow, unreachable
  // ones go last, and connection distribution rotates the start.
  void getLocations(LocationList& list, Communication::Protocol::DistributionMode mode, SiteType siteType,
                    bool masterFirst, Ostream* trace);

  // Merges a topology the server sent; true when a location changed. A
  // malformed topology sets badTopology and stops at the faulty record.
  bool addOrUpdateTopology(const TopologyUpdateRecord* records, std::size_t count, const Location* ownLocation,
                           bool& badTopology, Ostream* trace);
  // Adds or updates the location of one record; true when something changed.
  // Running out of memory is traced and raised again.
  bool updateTopology(const TopologyUpdateRecord& record, Ostream* trace = nullptr);

  // The master query process (falling back to the master naming process);
  // value 0xFFFFFFFF when there is none.
  [[nodiscard]] SiteVolumeID getMasterSiteVolumeID() const;
  [[nodiscard]] SiteVolumeID getMasterSiteVolumeID(std::int32_t serviceType) const;

  // The first location matching the routing key (volume and site type), or
  // with the same 32-bit site/volume value; empty when none.
  [[nodiscard]] mion::smart_ptr<Location> getLocation(const SiteTypeVolumeID& id) const;
  [[nodiscard]] mion::smart_ptr<Location> getLocation(const SiteVolumeID& id) const;
  // The site type of the first location whose topology or connect host equals
  // host ignoring ASCII case; none when no location does.
  [[nodiscard]] SiteType getSiteTypeFromHost(const char* host) const;

  // Forgets every location and the site map; the rest stays.
  void forgetAll();
  // Shares the given locations and restarts the rotation.
  void setLocations(const LocationList& list);
  // Removes the entry holding that very object.
  void removeLocation(const mion::smart_ptr<Location>& location);

  // "Connection Topology:" and the table, or "Connection Topology Not Found".
  void traceTopology(Ostream& stream) const;

  [[nodiscard]] LocationManager& getOwner() const noexcept { return m_owner; }

  LocationList locations;
  std::uint32_t rotationCounter = 0;
  std::uint32_t systemIndex = 0;
  bool multipleSites = false;
  mion::map<unsigned char, SiteType> siteTypeMap;
  EncodedString dbsid;

 private:
  LocationManager& m_owner;
};

// The topology table, with the owner's unreachable hosts.
Ostream& operator<<(Ostream& os, const SystemInfo& system);

}  // namespace VELQOR
