// The translator of a binary parameter (BINARY, VARBINARY, BSTRING and the
// spatial codes ST_GEOMETRY and ST_POINT, which travel as VARBINARY). Binary
// host data is the value, whole or in pieces; character host data is read as
// hexadecimal text, two digits per byte. An encrypted column's value is
// checked against the column length and encrypted; its pieces are refused,
// and a spatial column is never encrypted.
#pragma once

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorOverrides.hpp"

namespace VELQOR {
namespace Conversion {

class BinaryTranslator : public Translator {
 public:
  BinaryTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                   TranslatorHost& item);
  ~BinaryTranslator() override;

  VELQOR_Retcode translateBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength) override;
  VELQOR_Retcode appendBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                   std::int64_t* lengthIndicator, std::int64_t bufferLength, std::int64_t& offset,
                                   WriteLOB* lob, bool forceLongPrefix) override;

  // Hexadecimal text: blanks around the digits are ignored, anything else
  // (a prefix, a sign, inner blanks, a non-ASCII character) is ErrorCode 36.
  QESA_TEXT_INPUT_OVERRIDES

  // One finished value, plain under the (spatial-mapped) type code or encrypted.
  VELQOR_Retcode addDataToParametersPart(Part& part, const void* data, std::size_t length, TranslatorHost& item);
  [[nodiscard]] bool isSpatialType() const noexcept { return typeCode == 74 || typeCode == 75; }
  [[nodiscard]] static unsigned char switchSpatialType(unsigned char code) noexcept {
    return code == 74 || code == 75 ? 13 : code;
  }

 private:
  VELQOR_Retcode addBinaryValue(Part& part, TranslatorHost& item, const unsigned char* data, std::int64_t length);
  template <int N>
  VELQOR_Retcode translateHexText(Part& part, TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                                  std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  // The hex digits of the text (blanks around them allowed) as bytes; ErrorCode 36 for any other character.
  template <int N>
  VELQOR_Retcode convertHexText(TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                                std::size_t length, String& bytes);
  template <int N>
  void setStringConversionError(TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* begin,
                                const unsigned char* end);
};

}  // namespace Conversion
}  // namespace VELQOR
