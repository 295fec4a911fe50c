// Where one large object lives on the server: the 8 locator bytes exactly as
// the server sent them and the physical connection they are valid on. Only
// the locator bytes travel; the connection id never leaves the client.
#pragma once

#include <cstdint>
#include <cstring>

#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

struct LocatorID {
  unsigned char locator[8] = {};
  std::int32_t connectionID = 0;

  LocatorID() = default;
  LocatorID(const unsigned char* bytes, std::int32_t connection) : connectionID(connection) {
    std::memcpy(locator, bytes, sizeof locator);
  }
  [[nodiscard]] bool isNil() const noexcept {
    static constexpr unsigned char zero[8] = {};
    return connectionID == 0 && std::memcmp(locator, zero, sizeof locator) == 0;
  }
  [[nodiscard]] bool sameLocator(const unsigned char* bytes) const noexcept {
    return std::memcmp(locator, bytes, sizeof locator) == 0;
  }
  bool operator==(const LocatorID& other) const noexcept {
    return connectionID == other.connectionID && sameLocator(other.locator);
  }
};

// "LOCATOR[" 24 hex digits of the 12 bytes as they lie in memory ":" id "]".
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const LocatorID& id);

}  // namespace VELQOR
