/*
 * Releases the sequence info buffer with its owner and replaces it when a value outgrows it;
 * values that fit are copied inline by assign.
 */
#include "Interfaces/VELQOR/Packet/StatementContextInfo.hpp"

#include <cstring>

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

StatementContextInfo::~StatementContextInfo() {
  if (buffer != nullptr) {
    allocator->deallocate(buffer);
  }
}

void StatementContextInfo::assignAnew_(const unsigned char* value, unsigned length) noexcept {
  if (buffer != nullptr) {
    allocator->deallocate(buffer);
    buffer = nullptr;
    this->length = 0;
    capacity = 0;
  }
  buffer = static_cast<unsigned char*>(allocator->allocateNoThrow(length));
  if (buffer == nullptr) {
    return;
  }
  capacity = length;
  std::memcpy(buffer, value, length);
  // openFromImage stores this count in the packet as the version it wrote.
  ++changeCount;
  this->length = length;
}

}  // namespace VELQOR
