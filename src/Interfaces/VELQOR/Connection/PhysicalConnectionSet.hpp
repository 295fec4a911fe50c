#pragma once
// The sessions of one logical connection: by client connection id, and by the
// volume and site type each serves; the anchor (the session the logon ran
// through); the flags that make every session send the session context or
// the client info with its next request. No lock of its own: every caller
// holds the logical connection's mutex.

#include <cstdint>

#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "mio/base/impl/map.hpp"
#include "mio/base/impl/shared_ptr.hpp"

namespace VELQOR {

class PhysicalConnectionOwner;

class PhysicalConnectionSet : public RuntimeItem {
 public:
  using Connections = mion::map<std::int32_t, mion::shared_ptr<PhysicalConnection>>;

  PhysicalConnectionSet(const RuntimeItem& item, PhysicalConnectionOwner* connection);
  ~PhysicalConnectionSet();
  PhysicalConnectionSet(const PhysicalConnectionSet&) = delete;
  PhysicalConnectionSet& operator=(const PhysicalConnectionSet&) = delete;

  void addAnchorConnection(const mion::shared_ptr<PhysicalConnection>& connection);
  // A session registered for a volume and site type that already had one
  // takes its place there; the earlier one is marked abandoned and stays.
  void addConnection(const mion::shared_ptr<PhysicalConnection>& connection);
  // 0 when no session serves the key. fallback (several sites): the other of
  // "no site" and primary may serve, never a secondary; otherwise any site
  // type of the volume, the lowest first.
  [[nodiscard]] std::int32_t getConnectionBySiteTypeVolumeID(const SiteTypeVolumeID& id, bool fallback) const;
  // Null when absent.
  [[nodiscard]] PhysicalConnection* findConnection(std::int32_t clientConnectionId) const;
  // The session's entry, null when absent. A request looks its session up for
  // its start and again for its send: the last entry found answers while no
  // session was added, replaced or removed since. Inline: twice per request.
  [[nodiscard]] const mion::shared_ptr<PhysicalConnection>* findEntry(std::int32_t clientConnectionId) noexcept {
    if (m_lastFound != nullptr && clientConnectionId == m_lastFoundId && m_lastFoundAt == m_changes) {
      return m_lastFound;
    }
    return findEntryAnew_(clientConnectionId);
  }
  void removeConnection(std::int32_t clientConnectionId);

  void closeAll();
  void closeAllHintRouted();
  [[nodiscard]] bool isConnected() const;
  [[nodiscard]] bool isCompressed() const;
  void signalChangeOfPrimarySession();
  void signalChangeOfClientInfo();
  [[nodiscard]] Tracer* getTracer() const;
  // The anchor's topology host and port; out unchanged without an anchor.
  void getAnchorConnectionLocationString(EncodedString& out) const;
  void distTrace(Ostream& out) const;

  [[nodiscard]] std::size_t size() const noexcept { return m_connections.size(); }

  // Changed only by this class's members, which count the change for findEntry.
  [[nodiscard]] const Connections& connections() const noexcept { return m_connections; }

  std::int32_t m_anchorConnectionId = 0;
  SiteVolumeID m_anchorSiteVolumeId;
  mion::map<SiteTypeVolumeID, std::int32_t> m_volumeMap;

 private:
  const mion::shared_ptr<PhysicalConnection>* findEntryAnew_(std::int32_t clientConnectionId) noexcept;

  Connections m_connections;
  PhysicalConnectionOwner* m_connection;
  // Counts the changes of m_connections; the last entry found holds while it stays.
  std::uint64_t m_changes = 0;
  std::uint64_t m_lastFoundAt = 0;
  std::int32_t m_lastFoundId = 0;
  const mion::shared_ptr<PhysicalConnection>* m_lastFound = nullptr;
};

}  // namespace VELQOR
