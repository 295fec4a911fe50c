// Character values (CESU-8 text) into the character host types. All
// character wire codes share the NVARCHAR instances (code 11); ALPHANUM from
// data format version 4 has instances of its own (code 55) that differ only
// in how the text is taken out of the value.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

// Moves cursor and length to the character at the 1-based position (below 2:
// unchanged). VELQOR_NO_DATA_FOUND when the text ends before it; a malformed
// sequence on the way raises ErrorCode 33.
VELQOR_Retcode advanceStringValueToPosition(std::int64_t position, void*& cursor, std::int64_t& length,
                                            const ConversionOptions& options);

template <int TypeCode>
struct TypeCodeTraits;

template <>
struct TypeCodeTraits<11> {
  static VELQOR_Retcode advanceToPosition(std::int64_t position, void*& cursor, std::int64_t& length,
                                          const ConversionOptions& options) {
    return advanceStringValueToPosition(position, cursor, length, options);
  }
};

template <>
struct TypeCodeTraits<55> {
  static constexpr int ScratchSize = 128;
  // The text of an ALPHANUM value: the bytes behind the flag byte, or for a
  // numeric value (flag bit 7) its digits right-aligned in flag & 0x7F
  // characters, zero-filled in scratch. Null for a NULL value.
  static const unsigned char* getDataAndLength(const DatabaseValue& value, const ConversionOptions& options,
                                               std::int64_t& length, std::uint8_t* scratch);
};

#define QESA_STRING_CONVERTER(code, host)                                                                 \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options)
QESA_STRING_CONVERTER(11, VELQOR_HOSTTYPE_ASCII);
QESA_STRING_CONVERTER(11, VELQOR_HOSTTYPE_UTF8);
QESA_STRING_CONVERTER(11, VELQOR_HOSTTYPE_CESU8);
QESA_STRING_CONVERTER(11, VELQOR_HOSTTYPE_UCS2_BE);
QESA_STRING_CONVERTER(11, VELQOR_HOSTTYPE_UCS2_LE);
QESA_STRING_CONVERTER(11, VELQOR_HOSTTYPE_UCS4_BE);
QESA_STRING_CONVERTER(11, VELQOR_HOSTTYPE_UCS4_LE);
QESA_STRING_CONVERTER(55, VELQOR_HOSTTYPE_ASCII);
QESA_STRING_CONVERTER(55, VELQOR_HOSTTYPE_UCS2_BE);
QESA_STRING_CONVERTER(55, VELQOR_HOSTTYPE_UCS2_LE);
QESA_STRING_CONVERTER(55, VELQOR_HOSTTYPE_UCS4_BE);
QESA_STRING_CONVERTER(55, VELQOR_HOSTTYPE_UCS4_LE);
#undef QESA_STRING_CONVERTER

}  // namespace Conversion
}  // namespace VELQOR
