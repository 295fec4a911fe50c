#pragma once
// The topology store of one environment, shared by all its connections: the
// database systems they reached (1-based indices that stay valid for the life
// of the environment), which host and port belongs to which system, and the
// hosts whose last open failed. Turns host lists into ordered connect
// candidates and merges the topologies servers send.
//
// Lock order: systems before hosts, systems before unreachable; spin locks are
// held only for list work and trace writing, never across network waits.

#include <cstdint>

#include "BasisClient/Synchronization/SpinLock.hpp"
#include "Interfaces/VELQOR/Connection/SystemInfo.hpp"
#include "Interfaces/VELQOR/Connection/UnreachableHosts.hpp"
#include "mio/base/impl/map.hpp"

namespace VELQOR {

class Runtime;
class Tracer;

class LocationManager {
 public:
  explicit LocationManager(Runtime& runtime);
  ~LocationManager();
  LocationManager(const LocationManager&) = delete;
  LocationManager& operator=(const LocationManager&) = delete;

  // Appends the host list's locations to out and, for a known system, extends
  // and orders them over its topology. False for a malformed non-empty list or
  // an unknown system (out keeps what was parsed).
  bool getLocationsList(std::uint32_t systemIndex, const EncodedString& hostList, LocationList& out,
                        Communication::Protocol::DistributionMode mode, Tracer* tracer);
  // The host list as UTF-8, parsed without ordering.
  bool getPreferredLocations(const EncodedString& hostList, LocationList& out, Tracer* tracer);
  void reorderUnreachableLocations(LocationList& list, Tracer* tracer);

  // Registers a new system for the location a connection reached; its index.
  std::uint32_t addSystem(const mion::smart_ptr<Location>& location, Tracer* tracer);
  // The system of the first location whose host and port are known; 0 for none.
  [[nodiscard]] std::uint32_t getSystemIndex(const LocationList& list, Tracer* tracer);
  [[nodiscard]] bool isVerified(std::uint32_t systemIndex);
  [[nodiscard]] bool hasMultipleSites(std::uint32_t systemIndex);
  void setMultipleSites(std::uint32_t systemIndex, bool multipleSites);

  // A DBSID other than the system's empties the system without merging.
  bool addOrUpdateTopology(std::uint32_t systemIndex, const TopologyUpdateRecord* records, std::size_t count,
                           const mion::smart_ptr<Location>& ownLocation, const EncodedString* dbsid, bool& badTopology,
                           Tracer* tracer);
  void clearTopology(std::uint32_t systemIndex, Tracer* tracer);

  // 0x00FFFFFF for an unknown system.
  [[nodiscard]] SiteVolumeID getMasterSiteVolumeID(std::uint32_t systemIndex);
  // For an unknown system out stays as it was.
  void getAddress(std::uint32_t systemIndex, const SiteTypeVolumeID& id, mion::smart_ptr<Location>& out,
                  Tracer* tracer);
  // An out-of-range position empties out.
  void getAddressByIndex(std::uint32_t systemIndex, int locationIndex, mion::smart_ptr<Location>& out, Tracer* tracer);
  void getAllLocations(std::uint32_t systemIndex, LocationList& out);

  void addUnreachable(const HostPort& hostPort, Tracer* tracer);
  void removeUnreachable(const HostPort& hostPort, Tracer* tracer);
  [[nodiscard]] bool isUnreachable(const HostPort& hostPort) const { return m_unreachable.contains(hostPort); }
  void traceUnreachable(Ostream& stream) const { m_unreachable.trace(stream); }

  void traceTopology(std::uint32_t systemIndex, Tracer* tracer);
  void dumpTopology(std::uint32_t systemIndex, Tracer* tracer);
  // The bare table of a known, non-empty system.
  void dumpTopology(Ostream& stream, std::uint32_t systemIndex);

  [[nodiscard]] mion::allocator& getAllocator() const noexcept { return m_allocator; }

 private:
  friend class SystemInfo;
  // Null for an unknown index or an empty slot; call under m_systemsLock.
  [[nodiscard]] SystemInfo* findSystem(std::uint32_t systemIndex) const noexcept;
  void dumpTopologyLocked(Ostream& stream, std::uint32_t systemIndex);

  Runtime& m_runtime;
  Tracer* m_tracer;
  mion::allocator& m_allocator;
  mion::map<HostPort, std::uint32_t> m_hostToSystem;
  mion::vector<SystemInfo*> m_systems;
  Synchronization::impl::SpinLock m_hostsLock;
  Synchronization::impl::SpinLock m_systemsLock;
  UnreachableHosts m_unreachable;
};

// The stream of the tracer when its distribution trace is on; null otherwise.
[[nodiscard]] Ostream* distributionStream(Tracer* tracer);

}  // namespace VELQOR
