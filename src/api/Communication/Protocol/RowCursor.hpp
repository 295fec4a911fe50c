#pragma once
// Value-type cursor over rows of length-prefixed fields. A row starts with a
// 16-bit field count, high byte first; a field is a length byte 0..253 with its
// data, 254 for NULL, or 255 and a 16-bit length (high byte first) with its data.
//
// The part's length is read once; the cursor then lives in registers. Every field
// takes at least one byte, so a row whose count exceeds the bytes left is refused
// at its header, and each field needs a single bound check that covers both its
// own data and the prefix byte of the field behind it.

#include "api/Communication/Protocol/Part.hpp"

#include <cstddef>

namespace Communication::Protocol {

// A field as it lies in the received bytes; `data` is null for NULL.
struct FieldView {
  const unsigned char* data = nullptr;
  unsigned length = 0;
  bool null = false;
};

class RowCursor {
 public:
  RowCursor() = default;
  RowCursor(const unsigned char* data, std::size_t length) : m_at(data), m_end(data + length) {}
  explicit RowCursor(const Part& part)
      : RowCursor(part.getReadData(), part.getBufferLength() > 0 ? std::size_t(part.getBufferLength()) : 0) {}

  // PI_OK on a new row (the fields of the row before are skipped), PI_NO_DATA at
  // the end of the data, PI_NOT_OK when a row or one of the skipped fields runs
  // past the data.
  [[nodiscard]] PI_Retcode nextRow() {
    if (m_failed) {
      return PI_NOT_OK;
    }
    while (m_remaining != 0) {
      FieldView skipped;
      if (const PI_Retcode rc = nextField(skipped); rc != PI_OK) {
        return PI_NOT_OK;
      }
    }
    const std::size_t available = std::size_t(m_end - m_at);
    if (available == 0) {
      return PI_NO_DATA;
    }
    if (available < 2) {
      return fail();
    }
    const unsigned count = (unsigned(m_at[0]) << 8) | m_at[1];
    if (count > available - 2) {
      return fail();  // not every field of the row can be there
    }
    m_at += 2;
    m_remaining = count;
    m_fieldCount = count;
    return PI_OK;
  }

  // PI_OK with the next field of the row, PI_NO_DATA when the row has no field
  // left, PI_NOT_OK when the field runs past the data.
  [[nodiscard]] PI_Retcode nextField(FieldView& field) {
    if (m_remaining == 0) {
      return PI_NO_DATA;
    }
    const unsigned prefix = *m_at;
    std::size_t header = 1;
    unsigned length = prefix;
    if (prefix >= 254) [[unlikely]] {
      if (prefix == 254) {
        length = 0;
      } else {
        if (m_end - m_at < 3) {
          return fail();
        }
        length = (unsigned(m_at[1]) << 8) | m_at[2];
        header = 3;
      }
    }
    // The fields behind this one take at least one byte each: one compare keeps
    // this field and the next prefix inside the data.
    if (header + length + (m_remaining - 1) > std::size_t(m_end - m_at)) {
      return fail();
    }
    field.null = prefix == 254;
    field.data = field.null ? nullptr : m_at + header;
    field.length = length;
    m_at += header + length;
    --m_remaining;
    return PI_OK;
  }

  unsigned getFieldCount() const { return m_fieldCount; }
  // Fields of the current row not read yet.
  unsigned getRemainingFields() const { return m_remaining; }

 private:
  PI_Retcode fail() {
    m_at = m_end;
    m_remaining = 0;
    m_failed = true;
    return PI_NOT_OK;
  }

  const unsigned char* m_at = nullptr;
  const unsigned char* m_end = nullptr;
  unsigned m_remaining = 0;
  unsigned m_fieldCount = 0;
  bool m_failed = false;
};

}  // namespace Communication::Protocol
