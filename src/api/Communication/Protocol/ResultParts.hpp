#pragma once
// Result rows, output parameters and parameter data.

#include "api/Communication/Protocol/DataTypeCodeType.hpp"
#include "api/Communication/Protocol/Part.hpp"

#include <cstdint>

namespace Communication::Protocol {

class OutputParametersPart : public Part {
 public:
  explicit OutputParametersPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit OutputParametersPart(const Part& part) : Part(part.getRawPart()) {}
  // Address behind the data written so far and the free room.
  unsigned char* GetBufferPointer(unsigned& free) const;
  PI_Retcode SetBytesWritten(unsigned written, unsigned reserved);
};

class ResultSetPart : public OutputParametersPart {
 public:
  using OutputParametersPart::OutputParametersPart;
  void SetNumberOfRows(int rows);
  void SetAllRowsFetched() { setAttributes(PartAttributesEnum::LastPacket); }
  void SetRowNotFound() { setAttributes(PartAttributesEnum::RowNotFound); }
  void SetResultSetClosed() { setAttributes(PartAttributesEnum::ResultSetClosed); }
};

// Parameter rows. Writers open one value at a time with addParameter, write its
// bytes at valueData() and complete it; a row becomes part of the part's data
// only when the caller commits it, so a row that met a full part leaves nothing.
class ParametersPart : public Part {
 public:
  enum AddResult : int { Added = 0, ValueOpen = 1, NoRoom = 2 };

  explicit ParametersPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ParametersPart(const Part& part) : Part(part.getRawPart()) {}
  virtual const unsigned char* GetDataPointer(unsigned& length) const;

  // Opens a value: type code and length prefix are written, room for the whole
  // value is checked first. The fourth flag is accepted and not used.
  int addParameter(const DataTypeCodeType& typeCode, std::uint32_t valueLength, bool forceLongPrefix, bool = false);
  // Where the open value's bytes go.
  [[nodiscard]] unsigned char* valueData() const { return rowStart() + m_rowOffset + m_pendingHeaderLength; }
  // The row offset moves past the open value.
  void completeValue() noexcept {
    m_rowOffset += m_pendingHeaderLength + m_pendingValueLength;
    clearPending();
  }
  void clearPending() noexcept {
    m_pendingHeaderLength = 0;
    m_pendingValueLength = 0;
  }
  // Takes the current row into the part's data and counts it; false (nothing
  // changed) when the row does not fit.
  bool commitRow();
  // Forgets the bytes of the current row.
  void discardRow() noexcept {
    m_rowOffset = 0;
    clearPending();
  }
  [[nodiscard]] unsigned char* rowStart() const { return getRawPart() != nullptr ? getWriteData() : nullptr; }
  [[nodiscard]] unsigned freeRoom() const { return getFreeBytes(); }

  std::uint32_t m_pendingHeaderLength = 0;
  std::uint32_t m_pendingValueLength = 0;
  std::uint32_t m_rowOffset = 0;
  std::uint32_t m_valueStart = 0;
  std::uint32_t m_valueLength = 0;
};

// A signed 32-bit word first, then parameter data.
class TableParameterPart : public ParametersPart {
 public:
  using ParametersPart::ParametersPart;
  const unsigned char* GetDataPointer(unsigned& length) const override;
};

}  // namespace Communication::Protocol
