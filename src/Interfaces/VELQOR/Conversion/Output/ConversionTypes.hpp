// The three records every output conversion takes: the database value as it
// lies in the reply, the application's buffer, and the options the caller
// builds on its stack for each value.
#pragma once

#include <cstdint>

namespace VELQOR {
namespace Conversion {

struct ValueMetaData;

struct DatabaseValue {
  // First byte of the value: its length prefix for variable-length types.
  const unsigned char* data = nullptr;
  // Byte length; read only when the value carries no length prefix.
  std::uint32_t length = 0;
};

struct HostValue {
  void* data = nullptr;
  std::int64_t size = 0;                    // bytes
  std::int64_t* lengthIndicator = nullptr;  // delivered length, -1 for NULL
  // Bytes a text converter wrote when it cut a value before a character
  // that did not fit (whole characters only, no terminator counted); -1 when
  // it did not say. The indicator keeps the whole length either way.
  std::int64_t delivered = -1;
};

struct ConversionOptions {
  bool nullTerminate = false;
  bool chopBlanks = false;
  std::int64_t readOffset = 0;  // 1-based position of a piecewise read; 0 and 1 start at the beginning
  bool compactDecimal = false;
  bool valueHasLengthPrefix = true;  // cleared while a decrypted value is converted
  bool tarqTimeFormat = false;
  bool emptyTimestampIsNull = true;
  bool isoTimestampOutput = false;
  std::int64_t rowIndex = 0;
  const ValueMetaData* columnMetaData = nullptr;
  std::int32_t columnIndex = 0;  // named in every error message
  std::int32_t typeCode = 0;
  std::int32_t hostType = 0;
  std::int32_t sqlMode = 2;
  std::int32_t dataFormatVersion = 1;
};

}  // namespace Conversion
}  // namespace VELQOR
