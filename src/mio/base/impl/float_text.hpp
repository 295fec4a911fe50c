// Floating-point values to and from text without any locale: the decimal
// point is always '.', and no grouping or blanks are produced or skipped.
#pragma once

#include <cstddef>

namespace mion {

// Up to ndigit significant digits of |value| (at most len - 1), cut and never
// rounded, zero-terminated, so that value = 0.D1D2... * 10^decpt; sign is 1
// when the sign bit is set. The digits come from a 64-bit source scaled in
// double arithmetic, which carries 15 to 17 of them: fewer come back when
// more are asked for. Zero gives "0" with decpt 0. NaNs give "QNaN" or "SNaN", infinities "Infinity" (or
// "Inf" when len is 8 or less), both with decpt 0. Returns buf, or null when
// len is below 2 (below 5 for NaNs and infinities).
char* ecvt_r(double value, int ndigit, int* decpt, int* sign, char* buf, std::size_t len);

// Display text of value with ndigit significant digits: fixed notation
// (123.500000000) when the point falls inside the digits, else "0."
// followed by the digits and an exponent (0.12340000000e-2), or one digit,
// the point, the rest and an exponent (1.50000000000e+13); the exponent
// mark stands on the last digit when the buffer allows all of them. Zero
// gives 0.0 and -0.0. Returns buf (always terminated within len), or null
// when ndigit is below 2 or the text cannot fit.
char* dtoa(double value, int ndigit, char* buf, std::size_t len);

// Decimal text [sign] digits [. digits] [e|E [sign|blank] digits] to a
// number. At most 15 significant digits are used; text that is not a number
// gives 0; values below 1e-307 give +0, from 1e309 on infinity.
double strtod(const char* text);
float strtof(const char* text);
long double strtold(const char* text);

}  // namespace mion
