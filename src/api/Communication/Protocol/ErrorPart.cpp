/*
 * Appends error entries to a part and reads them back one after another. Writer and reader both
 * step by getErrorSize, so they agree on where the next entry starts; a text of 10 bytes gives 36,
 * rounded down to 32. The reader keeps its position in the caller's offset, which starts at 0.
 */
#include "api/Communication/Protocol/ErrorPart.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::load;
using detail::store;
namespace L = ErrorEntryLayout;

// A missing part also reports PI_BUFFER_FULL. sqlState must supply five bytes, while text is not
// touched when textLength is 0.
PI_Retcode ErrorPart::addError(int code, int position, unsigned textLength, ErrorLevelEnum level, const char* sqlState,
                               const unsigned char* text) {
  const std::uint64_t size = getErrorSize(textLength);
  if (isEmpty() || getFreeBytes() < size) {
    return PI_BUFFER_FULL;
  }
  unsigned char* entry = getWriteData();
  store<int>(entry + L::Code, code);
  store<int>(entry + L::Position, position);
  store<unsigned>(entry + L::TextLength, textLength);
  entry[L::Level] = static_cast<unsigned char>(level);
  std::memcpy(entry + L::SqlState, sqlState, 5);
  if (textLength != 0) {
    std::memcpy(entry + EntryHeaderSize, text, textLength);
  }
  countArgument();
  setLength(getBufferLength() + static_cast<int>(size));
  return PI_OK;
}

PI_Retcode ErrorPart::getError(unsigned& offset, ErrorEntry& entry) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  const std::uint64_t length = getBufferLength() < 0 ? 0 : std::uint64_t(getBufferLength());
  if (offset >= length) {
    return PI_NO_DATA;
  }
  // offset is below length here, so the subtraction cannot wrap.
  if (length - offset < EntryHeaderSize) {
    return PI_NOT_OK;
  }
  const unsigned char* p = getReadData() + offset;
  const unsigned textLength = load<unsigned>(p + L::TextLength);
  if (length - offset - EntryHeaderSize < textLength) {
    return PI_NOT_OK;
  }
  entry.code = load<int>(p + L::Code);
  entry.position = load<int>(p + L::Position);
  entry.textLength = textLength;
  entry.level = static_cast<ErrorLevelEnum>(p[L::Level]);
  // sqlState and text point into the part's buffer and are valid only as long as it is.
  entry.sqlState = reinterpret_cast<const char*>(p + L::SqlState);
  entry.text = p + EntryHeaderSize;
  const std::uint64_t next = offset + getErrorSize(textLength);
  // If next is 40 but the data ends at 32, offset becomes 32 and the following call returns
  // PI_NO_DATA.
  offset = next > length ? static_cast<unsigned>(length) : static_cast<unsigned>(next);
  return PI_OK;
}

}  // namespace Communication::Protocol
