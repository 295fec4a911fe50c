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
  (void)part.visitRecords([this](unsigned char key, Communication::Protocol::OptionKeyIndex::Position here) {
    if (key >= sizeof slot || slot[key] == Count) return;
    Communication::Protocol::OptionKeyIndex::Position& first = at[slot[key]];
    if (first.option == 0) first = here;
  });
  // The reads of getCurrentInt8 and getCurrentString, bounded by the data's end.
  using Communication::Protocol::detail::load;
  const unsigned char* data = part.getReadData();
  const int bufferLength = part.getBufferLength();
  hasData = bufferLength > 0;
  const std::uint64_t end = unsigned(std::max(bufferLength, 0));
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
