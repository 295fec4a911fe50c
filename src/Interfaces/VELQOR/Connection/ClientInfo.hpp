#pragma once
// The client-info values a connection sends to the server. Keys are taken as
// given (case-sensitive). Two keys steer the client instead: FORCE_ROUTE_TO_SITE
// (also stored) and TEST_ALL_VELQOR_PCONN (never stored); the statement layer
// consumes both after one execution.

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"

namespace VELQOR {

class PhysicalConnectionSet;

class ClientInfo : public ConnectProperties {
 public:
  static constexpr std::uint8_t NoForcedSite = 255;

  explicit ClientInfo(mion::allocator& allocator);
  ~ClientInfo() override;

  using ConnectProperties::getProperty;
  using ConnectProperties::setProperty;
  void clear() override;
  virtual void setProperty(const char* key, const void* value, Encoding encoding);
  virtual void setProperty(const char* key, const void* value, std::int64_t length, Encoding encoding);

  // The sessions told to send the client info again after a change; null: none.
  void bindPhysicalConnections(PhysicalConnectionSet* connections) noexcept { m_physicalConnections = connections; }

  void setForceRoutedSite(const void* value, std::int64_t length, Encoding encoding);
  [[nodiscard]] std::uint8_t getForceRoutedSite() const noexcept { return m_forcedSite; }
  void resetForceRoutedSite() noexcept { m_forcedSite = NoForcedSite; }
  [[nodiscard]] bool isTestAllPhysicalConnections() const noexcept { return m_testAll; }
  void resetTestAllPhysicalConnections() noexcept { m_testAll = false; }
  // Set by the public setters when storing a value ran out of memory; the next connect step reports it.
  void setAllocationFailed() noexcept { m_allocationFailed = true; }
  [[nodiscard]] bool hasAllocationFailed() const noexcept { return m_allocationFailed; }

  // NO_DATA_FOUND for an absent key; OK with length -1 for an empty value;
  // else the conversion's code (OK, NOT_OK, DATA_TRUNC).
  [[nodiscard]] VELQOR_Retcode getProperty(const char* key, void* buffer, std::int64_t* length, std::size_t bufferSize,
                                           Encoding encoding, bool terminate) const;
  // "Unknown" for an absent or empty value.
  [[nodiscard]] String getCESU8Property(const char* key) const;

 private:
  std::uint8_t m_forcedSite = NoForcedSite;
  bool m_testAll = false;
  bool m_allocationFailed = false;
  PhysicalConnectionSet* m_physicalConnections = nullptr;
};

}  // namespace VELQOR
