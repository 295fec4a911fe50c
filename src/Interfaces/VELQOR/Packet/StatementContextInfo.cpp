#include "Interfaces/VELQOR/Packet/StatementContextInfo.hpp"

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

StatementContextInfo::~StatementContextInfo() {
  if (buffer != nullptr) {
    allocator->deallocate(buffer);
  }
}

}  // namespace VELQOR
