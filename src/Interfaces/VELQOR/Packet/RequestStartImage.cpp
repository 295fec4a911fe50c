/*
 * Keeps a copy of a request packet's opening bytes together with the inputs and part offsets that
 * belong to them.
 */
#include "Interfaces/VELQOR/Packet/RequestStartImage.hpp"

#include <cstring>

namespace VELQOR {

void RequestStartImage::keep(const RequestStartInputs& inputs, const unsigned char* start, unsigned length,
                             unsigned contextOffset, unsigned contextLength, unsigned profileOffset,
                             bool withProfile) noexcept {
  // Cleared first, so a start refused below also drops the one kept before.
  m_length = 0;
  // The sum is taken in 64 bits so that it cannot wrap and pass; a profileOffset of 0 is accepted.
  if (length == 0 || length > Capacity || std::uint64_t(contextOffset) + contextLength > length ||
      profileOffset >= length) {
    return;
  }
  std::memcpy(m_bytes, start, length);
  m_inputs = inputs;
  m_contextOffset = contextOffset;
  m_contextLength = contextLength;
  m_profileOffset = profileOffset;
  m_withProfile = withProfile;
  m_length = length;
}

}  // namespace VELQOR
