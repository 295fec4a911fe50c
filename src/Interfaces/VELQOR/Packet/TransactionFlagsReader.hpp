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
    if (m_known && count == m_count && length == int(m_length) &&
        std::memcmp(part.getReadData(), m_bytes, m_length) == 0) {
      return m_flags;
    }
    return readAnew(part);
  }

 private:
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
