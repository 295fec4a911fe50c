#include "Interfaces/VELQOR/Packet/TransactionFlagsReader.hpp"

#include <algorithm>
#include <cstring>

namespace VELQOR {

using Communication::Protocol::OptionKeyIndex;
using Communication::Protocol::PI_OK;
using Communication::Protocol::TransactionFlagPart;

TransactionFlagsReader::Flags TransactionFlagsReader::read(TransactionFlagPart& part) {
  // The walk depends on nothing but the record count and the data bytes.
  const int count = part.getArgumentCount();
  const unsigned length = unsigned(std::max(part.getBufferLength(), 0));
  const unsigned char* data = part.getReadData();
  if (m_known && count == m_count && length == m_length && std::memcmp(data, m_bytes, length) == 0) {
    return m_flags;
  }
  const Flags flags = walk(part);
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
  // A reply carries a few flags: listed in one walk, read straight from the data.
  constexpr int Listed = 16;
  unsigned char keys[Listed];
  OptionKeyIndex::Position at[Listed];
  const int records = part.listRecords(keys, at, Listed);
  if (records <= Listed) {
    const unsigned char* data = part.getReadData();
    const std::uint64_t end = unsigned(std::max(part.getBufferLength(), 0));
    for (int i = 0; i < records; ++i) {
      const unsigned key = keys[i];
      if (key >= 8 || flags.has(key)) continue;
      flags.present |= 1u << key;
      if (at[i].offset + 3ull <= end && data[at[i].offset + 2] != 0) flags.set |= 1u << key;
    }
    return flags;
  }
  part.reset();
  do {
    if (!part.hasCurrent()) continue;
    const unsigned key = part.getCurrentKey();
    if (key >= 8 || flags.has(key)) continue;
    flags.present |= 1u << key;
    unsigned char value = 0;
    if (part.getCurrentInt1(value) && value != 0) flags.set |= 1u << key;
  } while (part.nextOption() == PI_OK);
  return flags;
}

}  // namespace VELQOR
