#pragma once
// Flags 0-7 of a reply's TRANSACTION FLAGS part. A session's replies mostly
// carry the same few records reply after reply: a part whose records are
// those of the previous one is not walked again.

#include <cstdint>
#include <cstring>

#include "api/Communication/Protocol/OptionParts.hpp"

namespace VELQOR {

class TransactionFlagsReader {
 public:
  // Flag k is present with the first record with key k, and set when that
  // record's value byte is non-zero (a record too short for it reads as not
  // set). The walk ends where a search for a key would (the end, or a record
  // of an unknown type).
  struct Flags {
    unsigned present = 0;
    unsigned set = 0;
    [[nodiscard]] bool isSet(unsigned key) const noexcept { return (set >> key & 1u) != 0; }
    [[nodiscard]] bool has(unsigned key) const noexcept { return (present >> key & 1u) != 0; }
  };

  [[nodiscard]] Flags read(Communication::Protocol::TransactionFlagPart& part) {
    // The walk depends on nothing but the record count and the data bytes.
    const int count = part.getArgumentCount();
    const int length = part.getBufferLength();
    if (m_known && count == m_count && length == int(m_length) && sameBytes_(part.getReadData())) {
      return m_flags;
    }
    return readAnew(part);
  }

 private:
  // The remembered bytes again at data; a part of a few records is compared
  // in one load from each end.
  [[nodiscard]] bool sameBytes_(const unsigned char* data) const noexcept {
    const unsigned n = m_length;
    if (n >= 8 && n <= 16) return sameEnds_<std::uint64_t>(data, n);
    if (n >= 4 && n < 8) return sameEnds_<std::uint32_t>(data, n);
    return std::memcmp(data, m_bytes, n) == 0;
  }
  // The first and the last sizeof(W) <= n <= 2 * sizeof(W) bytes, which cover all n.
  template <class W>
  [[nodiscard]] bool sameEnds_(const unsigned char* data, unsigned n) const noexcept {
    W given[2];
    W kept[2];
    std::memcpy(&given[0], data, sizeof(W));
    std::memcpy(&given[1], data + n - sizeof(W), sizeof(W));
    std::memcpy(&kept[0], m_bytes, sizeof(W));
    std::memcpy(&kept[1], m_bytes + n - sizeof(W), sizeof(W));
    return ((given[0] ^ kept[0]) | (given[1] ^ kept[1])) == 0;
  }

  Flags readAnew(Communication::Protocol::TransactionFlagPart& part);
  // Parts up to this size are remembered.
  static constexpr unsigned Remembered = 48;

  static Flags walk(Communication::Protocol::TransactionFlagPart& part);

  bool m_known = false;
  int m_count = 0;
  unsigned m_length = 0;
  Flags m_flags;
  unsigned char m_bytes[Remembered] = {};
};

}  // namespace VELQOR
