#pragma once
// Result rows, output parameters and parameter data.

#include "api/Communication/Protocol/Part.hpp"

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

class ParametersPart : public Part {
 public:
  explicit ParametersPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ParametersPart(const Part& part) : Part(part.getRawPart()) {}
  virtual const unsigned char* GetDataPointer(unsigned& length) const;
};

// A signed 32-bit word first, then parameter data.
class TableParameterPart : public ParametersPart {
 public:
  using ParametersPart::ParametersPart;
  const unsigned char* GetDataPointer(unsigned& length) const override;
};

}  // namespace Communication::Protocol
