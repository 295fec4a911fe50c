#pragma once
// Reader over rows of length-prefixed fields. A row starts with a 16-bit field
// count, high byte first; a field is a length byte 0..253 with its data, 254 for
// NULL, or 255 and a 16-bit length (high byte first) with its data.

#include "Part.hpp"

namespace Communication::Protocol {

class VarDataPart : public Part {
 public:
  explicit VarDataPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit VarDataPart(const Part& part) : Part(part.getRawPart()) {}

  // 0 on a new row, 100 at the end of the data, 1 without a part or when a
  // field or row header runs past the data.
  int nextRow();
  // 0 with the field's data, 100 when the row has no further field, 1 without
  // a part or when the field runs past the data. NULL gives length 0xFFFFFFFF.
  int nextField(char*& data, unsigned& length);

  unsigned short getFieldCount() const { return m_fieldCount; }

 private:
  // Steps over one field at m_position; false when it runs past the data.
  bool skipField(unsigned& position, unsigned& dataOffset, unsigned& length) const;

  unsigned m_position = 0;
  unsigned short m_fieldCount = 0;
  unsigned short m_fieldIndex = 0;
  bool m_started = false;
};

}  // namespace Communication::Protocol
