/*
 * Walks a flags part when read finds it unlike the remembered one, and remembers its count, bytes
 * and result for the next comparison.
 */
#include "Interfaces/VELQOR/Packet/TransactionFlagsReader.hpp"

#include <algorithm>
#include <cstring>

namespace VELQOR {

using Communication::Protocol::OptionKeyIndex;
using Communication::Protocol::TransactionFlagPart;

TransactionFlagsReader::Flags TransactionFlagsReader::readAnew(TransactionFlagPart& part) {
  const int count = part.getArgumentCount();
  const unsigned length = unsigned(std::max(part.getBufferLength(), 0));
  const unsigned char* data = part.getReadData();
  const Flags flags = walk(part);
  // A part over 48 bytes does not fit m_bytes, so the next read walks again whatever it gets.
  m_known = length <= Remembered;
  if (m_known) {
    m_count = count;
    m_length = length;
    m_flags = flags;
    std::memcpy(m_bytes, data, length);
  }
  return flags;
}

TransactionFlagsReader::Flags TransactionFlagsReader::walk(TransactionFlagPart& part) {
  Flags flags;
  const unsigned char* data = part.getReadData();
  const std::uint64_t end = unsigned(std::max(part.getBufferLength(), 0));
  (void)part.visitRecords([&](unsigned char key, OptionKeyIndex::Position at) {
    // The first record of a key decides; later ones are skipped. A record at offset 10 needs 13
    // bytes for its value to count.
    if (key >= 8 || flags.has(key)) return;
    flags.present |= 1u << key;
    // The value byte as a one-byte read of the record gives it.
    if (at.offset + 3ull <= end && data[at.offset + 2] != 0) flags.set |= 1u << key;
  });
  return flags;
}

}  // namespace VELQOR
