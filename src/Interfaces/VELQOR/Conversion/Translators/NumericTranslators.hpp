// The integer parameter translators: one template over the natural value
// type T and the wire type code, instantiated for TINYINT (unsigned 8-bit,
// code 1) and SMALLINT (signed 16-bit, code 2). Every host value - integer,
// floating point, number text in any encoding, packed and floating decimal,
// numeric structure - is checked against T's range, fraction digits are cut
// towards zero, and the value is written as the type code and T's bytes
// (little-endian), or encrypted for an encrypted column. NaN, infinity and
// values out of range are errors, never sent.
#pragma once

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorOverrides.hpp"

namespace VELQOR {
namespace Conversion {

template <class T, unsigned char Code>
class GenericNumericTranslator : public Translator {
 public:
  GenericNumericTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                           TranslatorHost& item);

  QESA_NUMBER_INPUT_OVERRIDES

  // Number texts: blanks, a sign, digits with one "." or ",", an exponent.
  QESA_TEXT_INPUT_OVERRIDES

  QESA_DECIMAL_HOST_INPUT_OVERRIDES

  // Integer hosts into an integer column: the value in range, as is.
  DirectInput directInput(VELQOR_HostType host) const noexcept override;

  // The value's bytes (plain or encrypted) as one completed parameter.
  VELQOR_Retcode addDataToParametersPart(Part& part, T value, VELQOR_HostType hostType, TranslatorHost& item);
  // A value read from text; the null flag ("UNKNOWN" into TINYINT) writes NULL.
  virtual VELQOR_Retcode addDataToParametersPartString(Part& part, T value, bool isNull, VELQOR_HostType hostType,
                                                       TranslatorHost& item) = 0;

  // The integer a number text stands for, fraction digits cut and the
  // exponent applied; ErrorCode 39 or 34 recorded when it has none in T.
  VELQOR_Retcode convertStringToInteger(VELQOR_HostType hostType, const char* text, std::size_t length, T& value,
                                        TranslatorHost& item);
  // DOUBLE and REAL: the nearest value of T; ErrorCode 39, or 34 beyond T's range.
  VELQOR_Retcode convertStringToFloating(VELQOR_HostType hostType, const char* text, std::size_t length, T& value,
                                         TranslatorHost& item);

 protected:
  bool usePresenceMarker = true;

 private:
  template <class W>
  VELQOR_Retcode addNumber(Part& part, TranslatorHost& item, W value, VELQOR_HostType hostType);
  // The widened host number as T: ErrorCode 34 beyond T's range.
  template <class W>
  VELQOR_Retcode convertNumber(TranslatorHost& item, W value, T& natural, VELQOR_HostType hostType);
  template <int N>
  VELQOR_Retcode translateText(Part& part, TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                               std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  VELQOR_Retcode addDecimal(Part& part, TranslatorHost& item, const Decimal& value, VELQOR_HostType hostType);
  VELQOR_Retcode addPacked(Part& part, TranslatorHost& item, const unsigned char* data, std::uint32_t word,
                           VELQOR_HostType hostType);
  void setInvalidNumberArgumentError(TranslatorHost& item, VELQOR_HostType hostType, const char* text,
                                     std::size_t length);
};

class TinyIntTranslator : public GenericNumericTranslator<unsigned char, 1> {
 public:
  TinyIntTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                    TranslatorHost& item);
  ~TinyIntTranslator() override;
  VELQOR_Retcode addDataToParametersPartString(Part& part, unsigned char value, bool isNull, VELQOR_HostType hostType,
                                               TranslatorHost& item) override;
};

class SmallIntTranslator : public GenericNumericTranslator<short, 2> {
 public:
  SmallIntTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                     TranslatorHost& item);
  ~SmallIntTranslator() override;
  VELQOR_Retcode addDataToParametersPartString(Part& part, short value, bool isNull, VELQOR_HostType hostType,
                                               TranslatorHost& item) override;
};

extern template class GenericNumericTranslator<unsigned char, 1>;
extern template class GenericNumericTranslator<short, 2>;
extern template class GenericNumericTranslator<int, 3>;
extern template class GenericNumericTranslator<long long, 4>;
extern template class GenericNumericTranslator<float, 6>;
extern template class GenericNumericTranslator<double, 7>;

// INT (code 3), BIGINT (4), REAL (6) and DOUBLE (7): the same frame; REAL and
// DOUBLE round to nearest where the integers cut, and take the text of any
// finite number.
#define QESA_PLAIN_NUMERIC_TRANSLATOR(Class, T, Code)                                                        \
  class Class : public GenericNumericTranslator<T, Code> {                                                   \
   public:                                                                                                   \
    Class(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,             \
          TranslatorHost& item);                                                                             \
    ~Class() override;                                                                                       \
    VELQOR_Retcode addDataToParametersPartString(Part& part, T value, bool isNull, VELQOR_HostType hostType, \
                                                 TranslatorHost& item) override;                             \
  };
QESA_PLAIN_NUMERIC_TRANSLATOR(IntTranslator, int, 3)
QESA_PLAIN_NUMERIC_TRANSLATOR(BigIntTranslator, long long, 4)
QESA_PLAIN_NUMERIC_TRANSLATOR(RealTranslator, float, 6)
QESA_PLAIN_NUMERIC_TRANSLATOR(DoubleTranslator, double, 7)
#undef QESA_PLAIN_NUMERIC_TRANSLATOR

}  // namespace Conversion
}  // namespace VELQOR
