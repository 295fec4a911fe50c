#pragma once
// One wire type code byte; bit 0x80 marks a NULL value in parameter data.

#include "api/Communication/Protocol/ProtocolEnums.hpp"

namespace Communication::Protocol {

struct DataTypeCodeType {
  unsigned char code;
  constexpr DataTypeCodeType(unsigned char c = 0) : code(c) {}                             // NOLINT: implicit by design
  constexpr DataTypeCodeType(DataTypeCodeEnum c) : code(static_cast<unsigned char>(c)) {}  // NOLINT
  constexpr bool isNull() const { return (code & 0x80u) != 0; }
  constexpr unsigned char baseCode() const { return static_cast<unsigned char>(code & 0x7Fu); }
  // False only for the variable-length (length-prefixed) codes.
  bool isFixedLength() const { return InputValueLengths.bytes[code] >= 0; }
  // Bytes of a fixed-length parameter value behind the type code; 0 for a
  // code without value bytes (NULL-marked codes included).
  int getInputValueLength() const { return InputValueLengths.bytes[code] < 0 ? 0 : InputValueLengths.bytes[code]; }

  // Per code: the bytes of a fixed-length value, -1 for a length-prefixed
  // one. A table, filled at compile time: every parameter value asks.
  struct LengthTable {
    signed char bytes[256];
  };
  static const LengthTable InputValueLengths;
};

}  // namespace Communication::Protocol
