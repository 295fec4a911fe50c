// Server name of a prepared statement: 8 opaque bytes, valid only on the
// physical connection that prepared it, so the client connection id travels
// with them. Not ordered; holders match it by its connection id.
#pragma once

#include <cstdint>
#include <cstring>

#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

class StatementID {
 public:
  static constexpr std::size_t Size = 8;

  StatementID() noexcept = default;
  StatementID(const unsigned char* id, std::int32_t connectionID) noexcept : m_connectionID(connectionID) {
    std::memcpy(m_id, id, Size);
  }

  // The process-wide id of a statement not prepared on any connection.
  [[nodiscard]] static const StatementID& nil() noexcept;

  [[nodiscard]] const unsigned char* getID() const noexcept { return m_id; }
  [[nodiscard]] std::int32_t getConnectionID() const noexcept { return m_connectionID; }
  [[nodiscard]] bool isNil() const noexcept { return m_connectionID == 0; }

  friend bool operator==(const StatementID& a, const StatementID& b) noexcept {
    return a.m_connectionID == b.m_connectionID && std::memcmp(a.m_id, b.m_id, Size) == 0;
  }

 private:
  unsigned char m_id[Size] = {};
  std::int32_t m_connectionID = 0;
};

// "STATEMENT[<16 hex digits>(<little-endian value>):<connection>] "
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const StatementID& id);

}  // namespace VELQOR
