// The DECIMAL parameter translator. Numbers go out as one decimal128 (BID,
// 16 bytes, coefficient without trailing zeros) under type code 5; the
// server applies the column's precision and scale. On a plain column a
// double or float keeps its binary value (DOUBLE, REAL) and a number text
// travels as text (STRING), so the server does the one rounding; an
// encrypted column gets the decimal: doubles rounded to 17 significant
// digits, floats to 7 fraction digits, texts parsed here.
#pragma once

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"

namespace VELQOR {

class Decimal;

namespace Conversion {

class DecimalTranslator : public Translator {
 public:
  DecimalTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                    TranslatorHost& item);
  ~DecimalTranslator() override;

  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const signed char& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const short& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const int& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const long long& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned char& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned short& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned int& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned long long& value,
                                WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const double& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const float& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const SQL_NUMERIC_STRUCT& value, int scale,
                                WriteLOB* lob) override;

  VELQOR_Retcode translateAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                     std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                     bool asciiOnly) override;
  VELQOR_Retcode translateUTF8Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                    std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) override;
  VELQOR_Retcode translateCESU8Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                     std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) override;
  VELQOR_Retcode translateUCS2BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                      bool terminate) override;
  VELQOR_Retcode translateUCS2LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                      bool terminate) override;
  VELQOR_Retcode translateUCS4BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                      bool terminate) override;
  VELQOR_Retcode translateUCS4LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                      bool terminate) override;

  VELQOR_Retcode translateDecimalInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                       std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                       WriteLOB* lob) override;
  VELQOR_Retcode translateIBMDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                           std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                           WriteLOB* lob) override;
  VELQOR_Retcode translateIntelDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                             std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                             WriteLOB* lob) override;
  VELQOR_Retcode translateQuvPacked_8_3_Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                              std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                              WriteLOB* lob) override;
  VELQOR_Retcode translateQuvPacked_15_3_Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                               std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                               WriteLOB* lob) override;
  VELQOR_Retcode translateQuvTimestampInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                            std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                            WriteLOB* lob) override;

  // One completed value of the given type code, plain or encrypted.
  VELQOR_Retcode addDataToParametersPart(Part& part, const unsigned char* bytes, std::size_t count,
                                         TranslatorHost& item, unsigned char typeCode);

 private:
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
