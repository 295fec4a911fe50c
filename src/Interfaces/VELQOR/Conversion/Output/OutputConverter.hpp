// The converter template: one instance per pair of wire type code and host
// type, reached only through DataConversion. Each family source defines its
// instances as explicit specialisations and declares them in its header.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Conversion/Output/ConversionTypes.hpp"

namespace VELQOR {
namespace Conversion {

template <int TypeCode, int HostType>
VELQOR_Retcode convertDatabaseToHostValue(const DatabaseValue& value, HostValue& host,
                                          const ConversionOptions& options);

// The bytes of a variable-length value behind its length prefix.
struct ValueBytes {
  const unsigned char* data = nullptr;
  std::int64_t length = 0;
};

inline void setLengthIndicator(HostValue& host, std::int64_t length) noexcept {
  if (host.lengthIndicator != nullptr) {
    *host.lengthIndicator = length;
  }
}

// Raises ErrorCode 33 for a length prefix 248-254.
[[noreturn]] void raiseInvalidLengthPrefix(const ConversionOptions& options);

// Reads the length prefix (or takes DatabaseValue::length for a value
// without one). A NULL value sets the length indicator to -1 and answers
// false. A first byte 248-254 raises ErrorCode 33. Inline: every character
// and binary value passes here, and the caller keeps the bytes in registers.
[[nodiscard]] inline bool takeVariableValue(const DatabaseValue& value, HostValue& host,
                                            const ConversionOptions& options, ValueBytes& bytes) {
  const unsigned char* p = value.data;
  const unsigned char first = p[0];
  if (first == 0xFF) {
    setLengthIndicator(host, -1);
    return false;
  }
  if (!options.valueHasLengthPrefix) {
    bytes.data = p;
    bytes.length = value.length;
    return true;
  }
  if (first <= 245) {
    bytes.data = p + 1;
    bytes.length = first;
  } else if (first == 246) {
    bytes.data = p + 3;
    bytes.length = std::int64_t(p[1]) | std::int64_t(p[2]) << 8;
  } else if (first == 247) {
    bytes.data = p + 5;
    bytes.length = std::int64_t(std::uint32_t(p[1]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]) << 16 |
                                std::uint32_t(p[4]) << 24);
  } else {
    raiseInvalidLengthPrefix(options);
  }
  return true;
}

// Drops trailing blanks (0x20) when the options ask for it.
inline void chopTrailingBlanks(ValueBytes& bytes, const ConversionOptions& options) noexcept {
  if (options.chopBlanks) {
    while (bytes.length > 0 && bytes.data[bytes.length - 1] == 0x20) {
      --bytes.length;
    }
  }
}

// Room of the host buffer; a negative size counts as none.
[[nodiscard]] inline std::int64_t hostRoom(const HostValue& host) noexcept { return host.size > 0 ? host.size : 0; }

}  // namespace Conversion
}  // namespace VELQOR
