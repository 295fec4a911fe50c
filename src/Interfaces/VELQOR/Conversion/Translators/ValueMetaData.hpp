// What the server described about one column or parameter value, as the
// translators and the output conversion options see it.
#pragma once

#include <cstdint>

namespace VELQOR {
namespace Conversion {

struct ValueMetaData {
  std::uint8_t typeCode = 0;   // wire type code
  std::int32_t length = 0;     // length or precision, normalised by the translator
  bool integral = false;       // false for character, binary and structure codes
  std::uint32_t fraction = 0;  // scale; 0x7fff marks a value without scale

  // Sets the integral flag from the type code.
  void setIsIntegralType() noexcept;
  // Expected wire bytes of one value, used to size fetches.
  [[nodiscard]] std::int64_t getEstimatedColumnSize() const noexcept;
};

}  // namespace Conversion
}  // namespace VELQOR
