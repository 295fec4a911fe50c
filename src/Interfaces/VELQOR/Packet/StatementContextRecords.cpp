#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"

#include <algorithm>

#include "api/Communication/Protocol/ByteAccess.hpp"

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
  } else {
    part.reset();
    do {
      if (!part.hasCurrent()) continue;
      const unsigned char key = part.getCurrentKey();
      if (key >= sizeof slot || slot[key] == Count || at[slot[key]].option != 0) continue;
      at[slot[key]] = {part.getCurrentOffset(), part.getCurrentOptionNumber()};
    } while (part.nextOption() == Communication::Protocol::PI_OK);
  }
  // The reads of getCurrentInt8 and getCurrentString, bounded by the data's end.
  using Communication::Protocol::detail::load;
  const unsigned char* data = part.getReadData();
  const std::uint64_t end = unsigned(std::max(part.getBufferLength(), 0));
  const auto number = [&](Record record) -> long long {
    const auto& p = at[record];
    return p.option != 0 && p.offset + 10ull <= end ? load<long long>(data + p.offset + 2) : 0;
  };
  processingTime = number(ProcessingTime);
  cpuTime = number(CPUTime);
  memoryUsage = number(MemoryUsage);
  const auto& p = at[SequenceInfo];
  const short length = p.option != 0 && p.offset + 4ull <= end ? load<short>(data + p.offset + 2) : 0;
  const bool fits = length > 0 && p.offset + 4ull + std::uint64_t(length) <= end;
  sequenceInfo = fits ? data + p.offset + 4 : nullptr;
  sequenceInfoLength = fits ? unsigned(length) : 0;
}

}  // namespace VELQOR
