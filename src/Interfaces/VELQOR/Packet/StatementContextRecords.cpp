#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"

namespace VELQOR {

void StatementContextRecords::read(Communication::Protocol::StatementContextPart& part) {
  // The record of each key below 9, or Count for a key not read.
  static constexpr unsigned char slot[9] = {Count, SequenceInfo,  ProcessingTime, Schema,     Flags,
                                            Count, ReconnectWait, CPUTime,        MemoryUsage};
  for (auto& position : at) position = {0, 0};
  // The walk of a search for a key: every record up to the end or a record of an unknown type.
  constexpr int Listed = 16;
  unsigned char keys[Listed];
  Communication::Protocol::OptionKeyIndex::Position found[Listed];
  const int records = part.listRecords(keys, found, Listed);
  if (records <= Listed) {
    for (int i = 0; i < records; ++i) {
      const unsigned char key = keys[i];
      if (key >= sizeof slot || slot[key] == Count || at[slot[key]].option != 0) continue;
      at[slot[key]] = found[i];
    }
    return;
  }
  part.reset();
  do {
    if (!part.hasCurrent()) continue;
    const unsigned char key = part.getCurrentKey();
    if (key >= sizeof slot || slot[key] == Count || at[slot[key]].option != 0) continue;
    at[slot[key]] = {part.getCurrentOffset(), part.getCurrentOptionNumber()};
  } while (part.nextOption() == Communication::Protocol::PI_OK);
}

}  // namespace VELQOR
