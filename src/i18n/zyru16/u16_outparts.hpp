// The optional parts of one conversion of the 16-bit printf family, each parsed
// from the text after "%" in order: flags, width, precision, length modifier.
// Each parse returns the units it consumed. The functions of the parts, of the
// conversion character and its text, and of the conversion are exported under
// their C names.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "i18n/zyru16/u16_unit.hpp"

struct OutputFlags {
  int leftJustified;    // -
  int signConversion;   // +
  int space;            // blank
  int alternativeForm;  // #
  int zero;             // 0
};

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {
void OutputFlagsCtor(OutputFlags* flags);
void OutputFlagsXtor(OutputFlags* flags);
// -1 on a sixth flag character; a repeated flag other than - ends the flags.
int OutputFlags_parse(OutputFlags* flags, const ZYR_UTF16* text);
void OutputFlags_switchOnLeftJustifiedFlag(OutputFlags* flags);
void OutputFlags_switchOnSignConversionFlag(OutputFlags* flags);
void OutputFlags_switchOnSpaceFlag(OutputFlags* flags);
void OutputFlags_switchOnAlternativeFormFlag(OutputFlags* flags);
void OutputFlags_switchOnZeroFlag(OutputFlags* flags);
int OutputFlags_isLeftJustifiedFlag(const OutputFlags* flags);
int OutputFlags_isSignConversionFlag(const OutputFlags* flags);
int OutputFlags_isSpaceFlag(const OutputFlags* flags);
int OutputFlags_isAlternativeFormFlag(const OutputFlags* flags);
int OutputFlags_isZeroFlag(const OutputFlags* flags);
}  // extern "C"

// Positional arguments are not supported: nothing sets the last three fields.
struct FieldWidth {
  int width;  // -1 when not given
  int isStatic;
  int argumentPosition;
  int argumentValue;
};

extern "C" {
void FieldWidthCtor(FieldWidth* width);
void FieldWidthXtor(FieldWidth* width);
// Digits 1-9 first, or * taking the next int argument.
int FieldWidth_parse(FieldWidth* width, const ZYR_UTF16* text, va_list* arguments);
int FieldWidth_isDefined(const FieldWidth* width);
int FieldWidth_getValue(const FieldWidth* width);
int FieldWidth_isStatic(const FieldWidth* width);
void FieldWidth_setArgumentPosition(FieldWidth* width, int position);
void FieldWidth_setArgumentValue(FieldWidth* width, int value);
}  // extern "C"

struct OutputPrecision {
  int precision;  // -1 when not given
};

extern "C" {
void OutputPrecisionCtor(OutputPrecision* precision);
void OutputPrecisionXtor(OutputPrecision* precision);
// After a point: digits, or * taking the next int argument (negative: not given); a bare point is 0.
int OutputPrecision_parse(OutputPrecision* precision, const ZYR_UTF16* text, va_list* arguments);
int OutputPrecision_getValue(const OutputPrecision* precision);
}  // extern "C"

struct LengthModifier {
  int kind;  // 0 none, 2 hh, 4 h, 8 l, 16 ll, 32 j, 64 z, 128 t, 256 L
};

extern "C" {
void LengthModifierCtor(LengthModifier* modifier);
void LengthModifierXtor(LengthModifier* modifier);
int LengthModifier_parse(LengthModifier* modifier, const ZYR_UTF16* text);
int LengthModifier_isCharValue(const LengthModifier* modifier);
int LengthModifier_isShortValue(const LengthModifier* modifier);
int LengthModifier_isLongValue(const LengthModifier* modifier);
int LengthModifier_isLongLongValue(const LengthModifier* modifier);
int LengthModifier_isLongLong(const LengthModifier* modifier);
int LengthModifier_isIntMaxValue(const LengthModifier* modifier);
int LengthModifier_isSizeValue(const LengthModifier* modifier);
int LengthModifier_isPrtDiffValue(const LengthModifier* modifier);
int LengthModifier_isLongDoubleValue(const LengthModifier* modifier);
int LengthModifier_isLongLongI64Value(const LengthModifier* modifier);
}  // extern "C"

// The conversion character and its text (owned, from malloc; the destructor frees it).
struct OutputConversionSpec {
  ZYR_UTF16 symbol;
  ZYR_UTF16* convertedValue;
  std::size_t convertedValueSize;
  int negative;
  int* writeCountPointer;  // for n
};

extern "C" {
void OutputConversionSpecCtor(OutputConversionSpec* directive);
void OutputConversionSpecXtor(OutputConversionSpec* directive);
// 1 and stored for a valid conversion character, else 0.
int OutputConversionSpec_setSymbol(OutputConversionSpec* directive, ZYR_UTF16 symbol);
int OutputConversionSpec_isValidSymbol__(ZYR_UTF16 symbol);
int OutputConversionSpec_isValid(const OutputConversionSpec* directive);
ZYR_UTF16 OutputConversionSpec_getSymbol(const OutputConversionSpec* directive);
int OutputConversionSpec_isNegative(const OutputConversionSpec* directive);
// Conversions that take a sign and an alternative-form prefix: A E F G X a d e f g i o u x.
int OutputConversionSpec_isNumber(const OutputConversionSpec* directive);
const ZYR_UTF16* OutputConversionSpec_getConvertedValue(const OutputConversionSpec* directive);
std::size_t OutputConversionSpec_getConvertedValueSize(const OutputConversionSpec* directive);
int* OutputConversionSpec_getWriteCountPointer(const OutputConversionSpec* directive);
// The digits of value in base 2-36, with the leading zeros the precision asks for (for o with
// the alternative form, one fewer: its prefix counts). 0, or -1 for a bad base or no memory.
int OutputConversionSpec_itoa__(OutputConversionSpec* directive, unsigned long long value, int base, int upperCase,
                                int precision, int alternativeForm);

struct LengthModifier;
// The text of the conversion character, without sign or fill; sets the negative flag.
void OutputConversionSpec_toString(OutputConversionSpec* directive, const LengthModifier* modifier, int alternative,
                                   int precision, va_list* arguments);
}  // extern "C"

extern const ZYR_UTF16 itoa_printf_lower_digits[];
extern const ZYR_UTF16 itoa_printf_upper_digits[];

struct OutputStream;

// One conversion of the format: its parts, its text, the sign and the fill (blanks or
// zeros to add; none when not positive).
struct OutputConversion {
  OutputFlags flags;
  FieldWidth fieldWidth;
  OutputPrecision outputPrecision;
  LengthModifier lengthModifier;
  OutputConversionSpec directive;
  ZYR_UTF16 sign;
  int signLength;
  int fill;

  // The engine's steps behind the functions below.
  bool IsNumber() const;
  long Parse(const ZYR_UTF16* start, va_list* arguments);
  static long Unknown(const ZYR_UTF16* start, ZYR_UTF16 unit);
  void ToString(va_list* arguments);
  bool HasPrefix() const;
  long Output(OutputStream& out, int strict);
};

extern "C" {
void OutputConversionCtor(OutputConversion* conversion);
void OutputConversionXtor(OutputConversion* conversion);
// The text after "%": units consumed, or -1 for an unknown conversion (reported).
long OutputConversion_parse(OutputConversion* conversion, const ZYR_UTF16* text, va_list* arguments);
void OutputConversion_toString(OutputConversion* conversion, va_list* arguments);
// Units written, or -1.
long OutputConversion_output(OutputConversion* conversion, OutputStream* out, int strict);
void OutputConversion_setArgs(OutputConversion* conversion);
}  // extern "C"
#pragma GCC visibility pop
