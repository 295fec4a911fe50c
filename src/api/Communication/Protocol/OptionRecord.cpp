/*
 * Reads and appends single records for both the single-line and the multi-line parts. A record is
 * a key byte, a type byte and a value; strings put a 16-bit length before their bytes. Readers
 * check bounds against end, and writers check free space before touching the buffer, so a refused
 * append leaves the part as it was.
 */
#include "api/Communication/Protocol/OptionRecord.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/OptionsPart.hpp"

#include <cstdint>
#include <cstring>

namespace Communication::Protocol::OptionRecord {

using detail::load;
using detail::store;

bool readValue(const unsigned char* data, unsigned end, unsigned offset, void* value, unsigned width) {
  // The sum is 64-bit so that a large offset cannot wrap. An Int at offset 10 needs end to be at
  // least 16.
  if (data == nullptr || std::uint64_t(offset) + 2 + width > end) {
    std::memset(value, 0, width);
    return false;
  }
  std::memcpy(value, data + offset + 2, width);
  return true;
}

const unsigned char* readString(const unsigned char* data, unsigned end, unsigned offset, unsigned& length) {
  length = 0;
  short n = 0;
  // The length sits where a fixed value would, so readValue fetches it. An empty string also
  // returns null, just like a cut-off one.
  if (!readValue(data, end, offset, &n, 2) || n <= 0 || std::uint64_t(offset) + 4 + std::uint64_t(n) > end) {
    return nullptr;
  }
  length = static_cast<unsigned>(n);
  return data + offset + 4;
}

PI_Retcode appendFixed(Part& part, unsigned char key, DataTypeCodeEnum type, const void* value, unsigned width) {
  if (!part.getRawPart() || part.getFreeBytes() < 2 + width) {
    return PI_BUFFER_FULL;
  }
  unsigned char* where = part.getWriteData();
  where[0] = key;
  where[1] = static_cast<unsigned char>(type);
  std::memcpy(where + 2, value, width);
  // The length grows only after the bytes are in place; the argument count is not touched here.
  part.setLength(part.getBufferLength() + static_cast<int>(2 + width));
  return PI_OK;
}

PI_Retcode appendString(Part& part, unsigned char key, DataTypeCodeEnum type, const void* bytes, unsigned length) {
  // A longer value would wrap the 16-bit length and corrupt the record.
  if (length > MaxOptionStringLength) {
    return PI_NOT_OK;
  }
  // Four bytes go ahead of the text: key, type and the 16-bit length.
  if (!part.getRawPart() || part.getFreeBytes() < 4 + length) {
    return PI_BUFFER_FULL;
  }
  unsigned char* where = part.getWriteData();
  where[0] = key;
  where[1] = static_cast<unsigned char>(type);
  store<short>(where + 2, static_cast<short>(length));
  // Lets a null pointer pass with length 0, since memcpy must not be given one.
  if (length != 0) {
    std::memcpy(where + 4, bytes, length);
  }
  part.setLength(part.getBufferLength() + static_cast<int>(4 + length));
  return PI_OK;
}

}  // namespace Communication::Protocol::OptionRecord
