#pragma once
// The topology of one database system: its server processes in the order the
// topology first reported them, and the ordering of connect candidates over it.
// The environment's topology manager keeps one per system (and serialises
// getLocations on it); each connection owns one more of its own system.

#include <cstdint>

#include "mio/base/impl/map.hpp"

#include "Interfaces/VELQOR/impl/Connection/Location.hpp"
#include "Interfaces/VELQOR/impl/Connection/UnreachableHosts.hpp"
#include "api/Communication/Protocol/DistributionMode.hpp"

namespace VELQOR {

class SystemInfo {
 public:
  SystemInfo(UnreachableHosts& unreachable, mion::allocator& allocator);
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
  bool updateTopology(const TopologyUpdateRecord& record);

  // The master query process (falling back to the master naming process);
  // value 0xFFFFFFFF when there is none.
  [[nodiscard]] SiteVolumeID getMasterSiteVolumeID() const;
  [[nodiscard]] SiteVolumeID getMasterSiteVolumeID(std::int32_t serviceType) const;

  LocationList locations;
  std::uint32_t rotationCounter = 0;
  std::uint32_t systemIndex = 0;
  bool multipleSites = false;
  mion::map<unsigned char, SiteType> siteTypeMap;

 private:
  UnreachableHosts& m_unreachable;
};

}  // namespace VELQOR
