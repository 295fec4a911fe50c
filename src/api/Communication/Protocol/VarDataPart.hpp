#pragma once
// Reader over rows of length-prefixed fields (see RowCursor for the format). The
// part's typed view; walks that care for speed keep a RowCursor of their own.

#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RowCursor.hpp"

namespace Communication::Protocol {

class VarDataPart : public Part {
 public:
  explicit VarDataPart(RawPart* raw = nullptr) : Part(raw), m_cursor(*this) {}
  explicit VarDataPart(const Part& part) : VarDataPart(part.getRawPart()) {}

  // PI_OK on a new row, PI_NO_DATA at the end of the data, PI_NOT_OK without a
  // part or when a field or row header runs past the data.
  [[nodiscard]] PI_Retcode nextRow() { return isEmpty() ? PI_NOT_OK : m_cursor.nextRow(); }
  // PI_OK with the field's data, PI_NO_DATA when the row has no further field,
  // PI_NOT_OK without a part or when the field runs past the data. NULL gives
  // length 0xFFFFFFFF.
  [[nodiscard]] PI_Retcode nextField(char*& data, unsigned& length) {
    if (isEmpty()) {
      return PI_NOT_OK;
    }
    FieldView field;
    const PI_Retcode rc = m_cursor.nextField(field);
    data = rc == PI_OK ? const_cast<char*>(reinterpret_cast<const char*>(field.data)) : nullptr;
    length = rc != PI_OK ? 0 : field.null ? NullFieldLength : field.length;
    return rc;
  }

  unsigned short getFieldCount() const { return static_cast<unsigned short>(m_cursor.getFieldCount()); }

 private:
  RowCursor m_cursor;
};

}  // namespace Communication::Protocol
