#include "api/Communication/Protocol/ResultParts.hpp"

namespace Communication::Protocol {

unsigned char* OutputParametersPart::GetBufferPointer(unsigned& free) const {
  if (isEmpty()) {
    free = 0;
    return nullptr;
  }
  free = getFreeBytes();
  return getWriteData();
}

PI_Retcode OutputParametersPart::SetBytesWritten(unsigned written, unsigned reserved) {
  if (isEmpty() || written - reserved > getFreeBytes()) {
    return PI_BUFFER_FULL;
  }
  setLength(getBufferLength() + static_cast<int>(written));
  return PI_OK;
}

void ResultSetPart::SetNumberOfRows(int rows) { setArgumentCount(rows, 32766); }

const unsigned char* ParametersPart::GetDataPointer(unsigned& length) const {
  length = isEmpty() ? 0u : static_cast<unsigned>(getBufferLength() < 0 ? 0 : getBufferLength());
  return getReadData();
}

const unsigned char* TableParameterPart::GetDataPointer(unsigned& length) const {
  const int total = getBufferLength();
  length = total > 3 ? static_cast<unsigned>(total - 4) : 0u;
  return getReadData(4);
}

}  // namespace Communication::Protocol
