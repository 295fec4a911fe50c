/*
 * Walks and writes option lines over a raw part. On reading, the constructor takes the first
 * line's count, nextOption steps from record to record, and nextLine skips what is left of a line
 * and loads the next count. m_offset points at the current record and m_option is its number,
 * starting at 1; the getCurrent functions read there without moving. On writing, startLine puts
 * down a count and the append functions add records behind it.
 */
#include "api/Communication/Protocol/MultiLineOptionsPart.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/OptionRecord.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::load;
using detail::store;

MultiLineOptionsPartBase::MultiLineOptionsPartBase(RawPart* raw) : Part(raw) {
  // With fewer than 2 bytes there is no count to read, so the line keeps 0 options and hasCurrent
  // is false.
  if (m_rawPart && dataLength() >= 2) {
    m_optionsOnLine = load<short>(getReadData());
    m_offset = 2;
  }
}

PI_Retcode MultiLineOptionsPartBase::nextOption() {
  if (!m_rawPart) {
    return PI_NOT_OK;
  }
  if (m_option > m_optionsOnLine) {
    m_option = m_optionsOnLine + 1;
    return PI_NO_DATA;
  }
  const std::uint64_t end = dataLength();
  const std::uint64_t at = m_offset;
  // Both the key byte and the type byte must lie inside the data before the type is read.
  if (at + 1 >= end) {
    return PI_NOT_OK;
  }
  const unsigned char type = getReadData()[at + 1];
  std::uint64_t next;
  switch (static_cast<DataTypeCodeEnum>(type)) {
    case DataTypeCodeEnum::TinyInt:
    case DataTypeCodeEnum::Boolean:
      // Key and type take 2 bytes, then the value: 1 here, 4 for Int, 8 for BigInt and Double.
      next = at + 3;
      break;
    case DataTypeCodeEnum::Int:
      next = at + 6;
      break;
    case DataTypeCodeEnum::BigInt:
    case DataTypeCodeEnum::Double:
      next = at + 10;
      break;
    case DataTypeCodeEnum::String:
    case DataTypeCodeEnum::BString: {
      if (at + 4 > end) {
        return PI_NOT_OK;
      }
      const short length = load<short>(getReadData() + at + 2);
      if (length < 0) {
        return PI_NOT_OK;
      }
      next = at + 4 + std::uint64_t(length);
      break;
    }
    default:
      return PI_NOT_OK;
  }
  // Every step is bounded by the data, 8-byte values included, so a cut-off
  // record is reported here and not read by the caller.
  if (next > end) {
    return PI_NOT_OK;
  }
  m_offset = static_cast<unsigned>(next);
  const int previous = m_option++;
  // Leaving the last record also moves m_offset, to the next line's count. With two options, the
  // first call returns PI_OK and the second PI_NO_DATA; nextLine relies on this.
  return previous < m_optionsOnLine ? PI_OK : PI_NO_DATA;
}

PI_Retcode MultiLineOptionsPartBase::nextLine() {
  if (!m_rawPart || m_line >= getArgumentCount()) {
    return PI_NO_DATA;
  }
  PI_Retcode rc;
  while ((rc = nextOption()) == PI_OK) {
  }
  if (rc != PI_NO_DATA) {
    return rc;
  }
  ++m_line;
  // Two bytes hold the count, and at least one more must follow it.
  if (dataLength() >= m_offset && dataLength() - m_offset >= 3) {
    m_optionsOnLine = load<short>(getReadData() + m_offset);
    m_offset += 2;
    m_option = 1;
    return PI_OK;
  }
  // Ends the walk: there is no current record any more and a further call returns PI_NO_DATA.
  m_optionsOnLine = 0;
  m_line = getArgumentCount();
  return PI_NOT_OK;
}

bool MultiLineOptionsPartBase::hasCurrent() const {
  return m_rawPart && m_option >= 1 && m_option <= m_optionsOnLine && m_offset < dataLength();
}

unsigned char MultiLineOptionsPartBase::getCurrentKey() const { return hasCurrent() ? getReadData()[m_offset] : 0; }

unsigned char MultiLineOptionsPartBase::getCurrentTypeCode() const {
  return hasCurrent() && std::uint64_t(m_offset) + 1 < dataLength() ? getReadData()[m_offset + 1] : 0;
}

bool MultiLineOptionsPartBase::readValue(void* value, unsigned width) const {
  // A null pointer makes OptionRecord::readValue zero the output and return false. The type code
  // is not compared with the width, so check getCurrentTypeCode first.
  return OptionRecord::readValue(hasCurrent() ? getReadData() : nullptr, dataLength(), m_offset, value, width);
}

bool MultiLineOptionsPartBase::getCurrentInt1(unsigned char& value) const { return readValue(&value, 1); }
bool MultiLineOptionsPartBase::getCurrentInt4(int& value) const { return readValue(&value, 4); }
bool MultiLineOptionsPartBase::getCurrentInt8(long long& value) const { return readValue(&value, 8); }
bool MultiLineOptionsPartBase::getCurrentDouble(double& value) const { return readValue(&value, 8); }

const unsigned char* MultiLineOptionsPartBase::getCurrentString(unsigned& length) const {
  return OptionRecord::readString(hasCurrent() ? getReadData() : nullptr, dataLength(), m_offset, length);
}

PI_Retcode MultiLineOptionsPartBase::startLine(short count) {
  if (!m_rawPart || getFreeBytes() < 2) {
    return PI_BUFFER_FULL;
  }
  if (const PI_Retcode rc = AddInt2(count); rc != PI_OK) {
    return rc;
  }
  // m_line starts at 1 and is the number of the line just begun, so the argument count follows the
  // lines as they are written.
  setArgumentCount(m_line, 32766);
  ++m_line;
  m_option = 1;
  return PI_OK;
}

PI_Retcode MultiLineOptionsPartBase::appendFixed(unsigned char key, DataTypeCodeEnum type, const void* value,
                                                 unsigned width) {
  return OptionRecord::appendFixed(*this, key, type, value, width);
}

PI_Retcode MultiLineOptionsPartBase::appendString(unsigned char key, DataTypeCodeEnum type, const void* bytes,
                                                  unsigned length) {
  return OptionRecord::appendString(*this, key, type, bytes, length);
}

}  // namespace Communication::Protocol
