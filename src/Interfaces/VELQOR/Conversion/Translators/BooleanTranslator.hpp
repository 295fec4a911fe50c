// The BOOLEAN parameter translator: every host value becomes the one wire
// byte 0 FALSE, 1 UNKNOWN or 2 TRUE. Numbers are TRUE unless their integer
// part is zero; texts (and binary bytes) are the words TRUE, FALSE, UNKNOWN
// or any prefix of them, 1 and 0, the empty text UNKNOWN. An encrypted
// column sends UNKNOWN as its encrypted NULL.
#pragma once

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorOverrides.hpp"

namespace VELQOR {

class Decimal;

namespace Conversion {

class BooleanTranslator : public Translator {
 public:
  static constexpr unsigned char False = 0;
  static constexpr unsigned char Unknown = 1;
  static constexpr unsigned char True = 2;

  BooleanTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                    TranslatorHost& item);
  ~BooleanTranslator() override;

  QESA_NUMBER_INPUT_OVERRIDES

  VELQOR_Retcode translateBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength) override;
  QESA_TEXT_INPUT_OVERRIDES

  QESA_DECIMAL_HOST_INPUT_OVERRIDES

  // The wire byte as one completed parameter, plain or encrypted.
  VELQOR_Retcode addDataToParametersPart(Part& part, unsigned char value, VELQOR_HostType hostType,
                                         TranslatorHost& item);
  // The word a text stands for; ErrorCode 37 when it is none.
  VELQOR_Retcode convertCESU8StringValueToBoolean(const char* text, std::size_t length, unsigned char& value,
                                                  TranslatorHost& item);

 private:
  VELQOR_Retcode addNumber(Part& part, TranslatorHost& item, bool nonZero, VELQOR_HostType hostType);
  VELQOR_Retcode addDecimal(Part& part, TranslatorHost& item, const Decimal& value, VELQOR_HostType hostType);
  VELQOR_Retcode addPacked(Part& part, TranslatorHost& item, const unsigned char* data, std::uint32_t word,
                           VELQOR_HostType hostType);
  VELQOR_Retcode addDecFloat(Part& part, TranslatorHost& item, const unsigned char* data,
                             const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool ibm,
                             VELQOR_HostType hostType);
  VELQOR_Retcode addWord(Part& part, TranslatorHost& item, const unsigned char* data, std::size_t length,
                         VELQOR_HostType hostType);
  template <int N>
  VELQOR_Retcode translateText(Part& part, TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                               std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
};

}  // namespace Conversion
}  // namespace VELQOR
