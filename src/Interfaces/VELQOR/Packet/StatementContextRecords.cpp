#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"

namespace VELQOR {

void StatementContextRecords::read(Communication::Protocol::StatementContextPart& part) {
  for (auto& position : at) position = {0, 0};
  processingTime = 0;
  cpuTime = 0;
  memoryUsage = 0;
  sequenceInfo = nullptr;
  sequenceInfoLength = 0;
  const int bufferLength = part.getBufferLength();
  hasData = bufferLength > 0;
  // Without data bytes a walk visits no record.
  if (!hasData) return;
  using Communication::Protocol::detail::load;
  const unsigned char* const data = part.getReadData();
  const std::uint64_t end = unsigned(bufferLength);
  const int count = part.getArgumentCount();
  // The walk of a search for a key: every record up to the end or a record of
  // an unknown type. Each key's first record is read as it is met, with the
  // bounds of getCurrentInt8 and getCurrentString.
  unsigned offset = 0;
  int option = 1;
  unsigned seen = 0;
  do {
    const unsigned key = data[offset];
    if (key > 8 || (seen >> key & 1u) != 0) continue;
    seen |= 1u << key;
    const auto number = [&]() -> long long { return offset + 10ull <= end ? load<long long>(data + offset + 2) : 0; };
    switch (key) {
      case 1: {
        at[SequenceInfo] = {offset, option};
        const short length = offset + 4ull <= end ? load<short>(data + offset + 2) : 0;
        if (length > 0 && offset + 4ull + std::uint64_t(length) <= end) {
          sequenceInfo = data + offset + 4;
          sequenceInfoLength = unsigned(length);
        }
        break;
      }
      case 2:
        at[ProcessingTime] = {offset, option};
        processingTime = number();
        break;
      case 3:
        at[Schema] = {offset, option};
        break;
      case 4:
        at[Flags] = {offset, option};
        break;
      case 6:
        at[ReconnectWait] = {offset, option};
        break;
      case 7:
        at[CPUTime] = {offset, option};
        cpuTime = number();
        break;
      case 8:
        at[MemoryUsage] = {offset, option};
        memoryUsage = number();
        break;
      default:  // keys 0 and 5: not read
        break;
    }
  } while (Communication::Protocol::detail::stepOptionRecord(data, end, count, offset, option) ==
           Communication::Protocol::PI_OK);
}

}  // namespace VELQOR
