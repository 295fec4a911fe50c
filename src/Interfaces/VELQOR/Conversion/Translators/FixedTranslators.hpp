// The FIXED16, FIXED12 and FIXED8 parameter translators: every host value
// becomes the integer value x 10^scale of the column (a column without scale
// uses 0), in 16, 12 or 8 little-endian bytes. Texts are cut to the scale,
// binary floating point rounds half away from zero; what does not fit the
// width is refused, never sent as 0 or cut. An encrypted column also checks
// the column precision, and never shows its values in messages.
#pragma once

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorOverrides.hpp"

namespace VELQOR {

class Fixed16;

namespace Conversion {

template <int Width, unsigned char Code>
class FixedTypeTranslator : public Translator {
 public:
  FixedTypeTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                      TranslatorHost& item);

  QESA_NUMBER_INPUT_OVERRIDES

  QESA_TEXT_INPUT_OVERRIDES

  QESA_DECIMAL_HOST_INPUT_OVERRIDES

  // The value in Width bytes as one completed parameter, plain or encrypted.
  VELQOR_Retcode addDataToParametersPart(Part& part, VELQOR_HostType hostType, const Fixed16& value,
                                         TranslatorHost& item);

 private:
  [[nodiscard]] int columnScale() const noexcept;
  // The narrowing test of FIXED12 and FIXED8; the error recorded on failure.
  bool fits(const Fixed16& value, VELQOR_HostType hostType, TranslatorHost& item);
  VELQOR_Retcode addValue(Part& part, TranslatorHost& item, const Fixed16& value, VELQOR_HostType hostType);
  VELQOR_Retcode addInteger(Part& part, TranslatorHost& item, bool isSigned, std::uint64_t bits,
                            VELQOR_HostType hostType);
  template <class F>
  VELQOR_Retcode addFloating(Part& part, TranslatorHost& item, F value, VELQOR_HostType hostType);
  // ErrorCode 9 for an overflow, else 12.
  VELQOR_Retcode refuseDecimal(TranslatorHost& item, VELQOR_Retcode code, VELQOR_HostType hostType);
  VELQOR_Retcode addPacked(Part& part, TranslatorHost& item, const unsigned char* data, std::uint32_t word,
                           VELQOR_HostType hostType);
  VELQOR_Retcode addDecFloat(Part& part, TranslatorHost& item, const unsigned char* data,
                             const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool ibm,
                             VELQOR_HostType hostType);
  VELQOR_Retcode addText(Part& part, TranslatorHost& item, const char* text, std::size_t length,
                         VELQOR_HostType hostType);
  template <int N>
  VELQOR_Retcode translateText(Part& part, TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                               std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);

  char m_separator;
};

#define QESA_FIXED_TRANSLATOR(Class, Width, Code)                                                \
  class Class : public FixedTypeTranslator<Width, Code> {                                        \
   public:                                                                                       \
    Class(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata, \
          TranslatorHost& item);                                                                 \
    ~Class() override;                                                                           \
  };
extern template class FixedTypeTranslator<16, 76>;
extern template class FixedTypeTranslator<12, 82>;
extern template class FixedTypeTranslator<8, 81>;
QESA_FIXED_TRANSLATOR(Fixed16Translator, 16, 76)
QESA_FIXED_TRANSLATOR(Fixed12Translator, 12, 82)
QESA_FIXED_TRANSLATOR(Fixed8Translator, 8, 81)
#undef QESA_FIXED_TRANSLATOR

}  // namespace Conversion
}  // namespace VELQOR
