// The DECIMAL parameter translator. Numbers go out as one decimal128 (BID,
// 16 bytes, coefficient without trailing zeros) under type code 5; the
// server applies the column's precision and scale. On a plain column a
// double or float keeps its binary value (DOUBLE, REAL) and a number text
// travels as text (STRING), so the server does the one rounding; an
// encrypted column gets the decimal: doubles rounded to 17 significant
// digits, floats to 7 fraction digits, texts parsed here.
#pragma once

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorOverrides.hpp"

namespace VELQOR {

class Decimal;

namespace Conversion {

class DecimalTranslator : public Translator {
 public:
  DecimalTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                    TranslatorHost& item);
  ~DecimalTranslator() override;

  QESA_NUMBER_INPUT_OVERRIDES

  QESA_TEXT_INPUT_OVERRIDES

  QESA_DECIMAL_HOST_INPUT_OVERRIDES

  // Byte-encoded number texts, which a plain column sends unread.
  DirectInput directInput(VELQOR_HostType host) const noexcept override;

  // One completed value of the given type code, plain or encrypted.
  VELQOR_Retcode addDataToParametersPart(Part& part, const unsigned char* bytes, std::size_t count,
                                         TranslatorHost& item, unsigned char typeCode);

 private:
  static bool writeText(const Translator& translator, Part& part, const unsigned char* data,
                        const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  // writeText for the texts its short way leaves.
  static bool writeMeasuredText(const Translator& translator, Part& part, const unsigned char* data,
                                const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  VELQOR_Retcode addDecimal(Part& part, TranslatorHost& item, Decimal value);
  VELQOR_Retcode addInteger(Part& part, TranslatorHost& item, bool negative, unsigned long long magnitude);
  template <class F>
  VELQOR_Retcode addFloating(Part& part, TranslatorHost& item, F value, VELQOR_HostType hostType);
  VELQOR_Retcode addPacked(Part& part, TranslatorHost& item, const unsigned char* data, std::uint32_t word,
                           VELQOR_HostType hostType);
  VELQOR_Retcode addDecFloat(Part& part, TranslatorHost& item, const unsigned char* data,
                             const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool ibm,
                             VELQOR_HostType hostType);
  // A number text: sent as STRING on a plain column, parsed on an encrypted one.
  VELQOR_Retcode addText(Part& part, TranslatorHost& item, const char* text, std::size_t length,
                         VELQOR_HostType hostType);
  template <int N>
  VELQOR_Retcode translateText(Part& part, TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                               std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);

  char m_separator;
};

}  // namespace Conversion
}  // namespace VELQOR
