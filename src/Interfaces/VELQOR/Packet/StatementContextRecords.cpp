#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"

namespace VELQOR {

void StatementContextRecords::read(Communication::Protocol::StatementContextPart& part) {
  static constexpr unsigned char keys[Count] = {1, 2, 3, 4, 6, 7, 8};
  part.findFirstRecords(keys, Count, at);
}

}  // namespace VELQOR
