/*
 * Walks rows of length-prefixed fields in a part's data, each row opening with a two-byte
 * big-endian field count. skipField decodes one field and checks its bounds; nextField uses it to
 * hand a field out, nextRow to step over whatever the caller left unread. Position, field index
 * and field count carry the walk between calls, so nextRow has to come before nextField.
 */
#include "VarDataPart.hpp"

#include <cstdint>

namespace Communication::Protocol {

bool VarDataPart::skipField(unsigned& position, unsigned& dataOffset, unsigned& length) const {
  const std::uint64_t end = getBufferLength() < 0 ? 0 : std::uint64_t(getBufferLength());
  if (position >= end) {
    return false;
  }
  const unsigned char* p = getReadData();
  const unsigned char prefix = p[position];
  std::uint64_t next;
  if (prefix <= 253) {
    dataOffset = position + 1;
    length = prefix;
    next = std::uint64_t(position) + 1 + prefix;
  } else if (prefix == 254) {
    dataOffset = position + 1;
    length = NullFieldLength;
    next = std::uint64_t(position) + 1;
  } else {
    if (end - position < 3) {
      return false;
    }
    // Prefix 255 is followed by a big-endian 16-bit length: FF 01 2C gives length 300, data at
    // position + 3 and the next field at position + 303.
    length = (unsigned(p[position + 1]) << 8) | p[position + 2];
    dataOffset = position + 3;
    next = std::uint64_t(position) + 3 + length;
  }
  // The position moves only once the whole field is known to fit, so a failed call leaves the walk
  // where it was.
  if (next > end) {
    return false;
  }
  position = static_cast<unsigned>(next);
  return true;
}

int VarDataPart::nextRow() {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (!m_started) {
    m_started = true;
    m_position = 0;
  } else {
    unsigned dataOffset;
    unsigned length;
    while (m_fieldIndex < m_fieldCount) {
      if (!skipField(m_position, dataOffset, length)) {
        return PI_NOT_OK;
      }
      ++m_fieldIndex;
    }
  }
  const std::uint64_t end = getBufferLength() < 0 ? 0 : std::uint64_t(getBufferLength());
  if (m_position >= end) {
    return PI_NO_DATA;
  }
  if (end - m_position < 2) {
    return PI_NOT_OK;
  }
  const unsigned char* p = getReadData() + m_position;
  m_fieldCount = static_cast<unsigned short>((unsigned(p[0]) << 8) | p[1]);
  m_fieldIndex = 0;
  m_position += 2;
  return PI_OK;
}

int VarDataPart::nextField(char*& data, unsigned& length) {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (!m_started || m_fieldIndex >= m_fieldCount) {
    return PI_NO_DATA;
  }
  unsigned dataOffset;
  unsigned position = m_position;
  if (!skipField(position, dataOffset, length)) {
    length = 0;
    data = nullptr;
    return PI_NOT_OK;
  }
  // NULL gives a null pointer; an empty field gives a non-null one with length 0.
  data = length == NullFieldLength ? nullptr
                                   : reinterpret_cast<char*>(const_cast<unsigned char*>(getReadData()) + dataOffset);
  m_position = position;
  ++m_fieldIndex;
  return PI_OK;
}

}  // namespace Communication::Protocol
