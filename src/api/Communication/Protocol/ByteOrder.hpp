#pragma once
// Byte-order conversion of option record values, used by the payload conversion
// of the option parts.

namespace Communication::Protocol {

class OptionsPartSwapper {
 public:
  // Convert the value of the record at `option` (bounded by `end`) and return
  // the start of the next record, or null when the walk ends there.
  static unsigned char* swapValueToNative(unsigned char* option, const unsigned char* end);
  static unsigned char* swapValueFromNative(unsigned char* option, const unsigned char* end);
};

}  // namespace Communication::Protocol
