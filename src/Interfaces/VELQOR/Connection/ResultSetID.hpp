// Server name of an open cursor: 8 opaque bytes, valid only on the physical
// connection that answered the execute, kept with that connection's client
// id. Ordered (for the maps keyed by it) by the bytes as one big-endian
// unsigned number, then by the connection id.
#pragma once

#include <cstdint>
#include <cstring>

#include "mio/base/impl/container_functional.hpp"
#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

class ResultSetID {
 public:
  static constexpr std::size_t Size = 8;

  ResultSetID() noexcept = default;
  ResultSetID(const unsigned char* id, std::int32_t connectionID) noexcept : m_connectionID(connectionID) {
    std::memcpy(m_id, id, Size);
  }

  // The id reported by a result set that has only metadata.
  [[nodiscard]] static const ResultSetID& nil() noexcept;

  [[nodiscard]] const unsigned char* getID() const noexcept { return m_id; }
  [[nodiscard]] std::int32_t getConnectionID() const noexcept { return m_connectionID; }

  friend bool operator==(const ResultSetID& a, const ResultSetID& b) noexcept {
    return a.m_connectionID == b.m_connectionID && std::memcmp(a.m_id, b.m_id, Size) == 0;
  }
  friend bool operator<(const ResultSetID& a, const ResultSetID& b) noexcept {
    const int bytes = std::memcmp(a.m_id, b.m_id, Size);
    return bytes != 0 ? bytes < 0 : a.m_connectionID < b.m_connectionID;
  }

 private:
  unsigned char m_id[Size] = {};
  std::int32_t m_connectionID = 0;
};

// "RESULT[<16 hex digits>:<connection>]"
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const ResultSetID& id);

}  // namespace VELQOR
