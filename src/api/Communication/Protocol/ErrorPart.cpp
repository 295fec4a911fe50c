#include "ErrorPart.hpp"

#include "ByteAccess.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::load;
using detail::store;

int ErrorPart::addError(int code, int position, unsigned textLength, ErrorLevelEnum level, const char* sqlState,
                        const unsigned char* text) {
  const std::uint64_t size = getErrorSize(textLength);
  if (isEmpty() || getFreeBytes() < size) {
    return PI_BUFFER_FULL;
  }
  unsigned char* entry = getWriteData();
  store<int>(entry, code);
  store<int>(entry + 4, position);
  store<unsigned>(entry + 8, textLength);
  entry[12] = static_cast<unsigned char>(level);
  std::memcpy(entry + 13, sqlState, 5);
  if (textLength != 0) {
    std::memcpy(entry + EntryHeaderSize, text, textLength);
  }
  countArgument();
  setLength(getBufferLength() + static_cast<int>(size));
  return PI_OK;
}

int ErrorPart::getError(unsigned& offset, ErrorEntry& entry) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  const std::uint64_t length = getBufferLength() < 0 ? 0 : std::uint64_t(getBufferLength());
  if (offset >= length) {
    return PI_NO_DATA;
  }
  if (length - offset < EntryHeaderSize) {
    return PI_NOT_OK;
  }
  const unsigned char* p = getReadData() + offset;
  const unsigned textLength = load<unsigned>(p + 8);
  if (length - offset - EntryHeaderSize < textLength) {
    return PI_NOT_OK;
  }
  entry.code = load<int>(p);
  entry.position = load<int>(p + 4);
  entry.textLength = textLength;
  entry.level = static_cast<ErrorLevelEnum>(p[12]);
  entry.sqlState = reinterpret_cast<const char*>(p + 13);
  entry.text = p + EntryHeaderSize;
  const std::uint64_t next = offset + getErrorSize(textLength);
  offset = next > length ? static_cast<unsigned>(length) : static_cast<unsigned>(next);
  return PI_OK;
}

}  // namespace Communication::Protocol
