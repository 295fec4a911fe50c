/*
 * Walks the part line by line and option by option, checking each length against the part before
 * it copies a hash.
 */
#include "Interfaces/VELQOR/ParameterData/OutputParameterHash.hpp"

#include "api/Communication/Protocol/MultiLineOptionsPart.hpp"

namespace VELQOR {

namespace {

constexpr unsigned char OutputParameterHashKey = 3;

}  // namespace

bool readOutputParameterHash(const Communication::Protocol::Part& part,
                             mion::basic_string<char, mion::char_traits<char>>& hash) {
  if (part.isEmpty()) return false;
  Communication::Protocol::MultiLineOptionsPartBase walker(part.getRawPart());
  const std::uint64_t length = std::uint64_t(part.getBufferLength() < 0 ? 0 : part.getBufferLength());
  const unsigned char* data = part.getReadData();
  bool found = false;
  for (;;) {
    const std::uint64_t at = walker.getCurrentOffset();
    if (at < length && data[at] == OutputParameterHashKey) {
      // Cleared first, so an unusable value leaves the hash empty instead of keeping an earlier
      // line's.
      hash.clear();
      if (at + 4 <= length) {
        // Low byte first, signed: 0x20 0x00 gives 32, while 0xFF 0xFF gives -1 and is not copied.
        const auto n = std::int16_t(std::uint16_t(data[at + 2] | data[at + 3] << 8));
        if (n >= 1 && at + 4 + std::uint64_t(n) <= length) {
          hash.assign(reinterpret_cast<const char*>(data + at + 4), std::size_t(n));
        }
      }
      found = true;
    } else if (walker.nextOption() == Communication::Protocol::PI_OK) {
      continue;
    }
    // Reached after a hit or at the line's last option; the rest of a line with a hit is skipped.
    if (walker.nextLine() != Communication::Protocol::PI_OK) return found;
  }
}

}  // namespace VELQOR
