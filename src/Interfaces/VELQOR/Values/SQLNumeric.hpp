// The ODBC numeric structure filled from the library's decimal value.
#pragma once

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"

namespace VELQOR {
namespace SQLNumeric {

// Precision byte min(precision, 38) first, recorded only. Scale 0x7fff keeps
// the value's own exponent (-127 to 128); any other scale must fit a signed
// byte. The value is rounded half even to that scale (VELQOR_DATA_TRUNC when
// digits went); VELQOR_OVERFLOW when the scale or the rescaled coefficient
// does not fit, sign and value bytes then unwritten.
VELQOR_Retcode decimalToNumeric(SQL_NUMERIC_STRUCT& numeric, const Decimal& value, int precision, int scale) noexcept;

// Parses blanks, one sign, digits and one "." into precision 38, scale = the
// fraction digits kept (at most 38 digits in all; later fraction digits are
// dropped). VELQOR_NOT_OK for an empty text or no number, VELQOR_OVERFLOW for
// more than 38 integer digits.
VELQOR_Retcode asciiStringToNumeric(SQL_NUMERIC_STRUCT& numeric, const char* text) noexcept;

// The structure's value: the 16-byte magnitude, sign byte 0 or 2 negative,
// the scale the structure's own when scale is 32767; trailing zero digits of
// the coefficient removed. 3 when the magnitude needs more than 113 bits or
// a given scale lies outside -6144 to 6143, else 0.
int numericToDecimal(Decimal& value, const SQL_NUMERIC_STRUCT& numeric, int scale) noexcept;

}  // namespace SQLNumeric
}  // namespace VELQOR
