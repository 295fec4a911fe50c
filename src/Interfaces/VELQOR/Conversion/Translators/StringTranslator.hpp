// The translator of a character parameter (type codes 8-11, 29, 30, 35, 52,
// 55). Whatever the column's character type, a value travels as CESU-8 text
// under STRING (29): host text is re-encoded, numbers, decimals and dates are
// written as text, binary host data is sent as the text's bytes. FLOAT and
// DOUBLE values of a plain column travel as REAL and DOUBLE values.
//
// An encrypted column's value is checked against the column length in
// characters and handed to the column cipher; its pieces (data at execute)
// are refused. Values of encrypted columns never appear in error texts.
#pragma once

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorOverrides.hpp"

namespace VELQOR {
namespace Conversion {

class StringTranslator : public Translator {
 public:
  // The flags are the connection's CHOPBLANKS, CHOPBLANKSINPUT and
  // SPACEOPTION at creation; the last argument is accepted and not used.
  StringTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                   bool chopBlanks, bool chopBlanksOnInput, bool spaceOption, TranslatorHost& item, bool unused);
  ~StringTranslator() override;

  QESA_TEXT_INPUT_OVERRIDES

  // Pieces: offset -1 continues the value that ends the row.
  VELQOR_Retcode appendAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                  std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                  bool asciiOnly, std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix) override;
  VELQOR_Retcode appendUTF8Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                 std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                 std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix) override;
  VELQOR_Retcode appendCESU8Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                  std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                  std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix) override;
  VELQOR_Retcode appendUCS2LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                   std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                   std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix) override;
  VELQOR_Retcode appendUCS2BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                   std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                   std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix) override;

  // Numbers: integers as their decimal text; FLOAT and DOUBLE raw on a
  // plain column, as their shortest text on an encrypted one.
  QESA_NUMBER_INPUT_OVERRIDES

  // Dates and times as their ODBC texts, binary host data as the text's bytes.
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagDATE_STRUCT& value, WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagSQL_TIME_STRUCT& value,
                                WriteLOB* lob) override;
  VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagSQL_TIMESTAMP_STRUCT& value,
                                WriteLOB* lob) override;
  VELQOR_Retcode translateBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength) override;

  // Decimals as fixed-point text (decimal floating point and numeric
  // structures of more than 512 characters in the simple scientific form).
  QESA_DECIMAL_HOST_INPUT_OVERRIDES

  [[nodiscard]] bool getChopBlanksOnInput() const override { return chopBlanksOnInput; }

  // Seven-bit ASCII and UTF-8 text: its bytes are its CESU-8.
  DirectInput directInput(VELQOR_HostType host) const noexcept override;

  // One finished value: plain, or checked against the column length in
  // characters and encrypted.
  VELQOR_Retcode addDataToParametersPart(Part& part, unsigned char typeCode, const void* data, std::size_t length,
                                         TranslatorHost& item);
  // Well-formed CESU-8 (a zero byte is a character).
  [[nodiscard]] static bool binaryIsValid(const unsigned char* data, std::size_t length) noexcept;

 protected:
  bool chopBlanks;
  bool chopBlanksOnInput;
  bool spaceOption;

 private:
  template <int N>
  static bool writeSevenBitText(const Translator& translator, Part& part, const unsigned char* data,
                                const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  // writeSevenBitText for the texts its short way leaves.
  template <int N>
  static bool writeMeasuredSevenBitText(const Translator& translator, Part& part, const unsigned char* data,
                                        const std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  template <int N>
  VELQOR_Retcode translateText(Part& part, TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                               std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                               bool asciiOnly);
  template <int N>
  VELQOR_Retcode appendText(Part& part, TranslatorHost& item, VELQOR_HostType hostType, const unsigned char* data,
                            std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate, bool asciiOnly,
                            std::int64_t offset, bool forceLongPrefix);
  template <class V>
  VELQOR_Retcode addIntegerText(Part& part, TranslatorHost& item, V value);
  template <class V>
  VELQOR_Retcode addFloatingPoint(Part& part, TranslatorHost& item, V value, VELQOR_HostType hostType);
  VELQOR_Retcode addDecimalText(Part& part, TranslatorHost& item, const Decimal& value, VELQOR_HostType hostType,
                                bool fixedOnly);
  VELQOR_Retcode addPackedInput(Part& part, TranslatorHost& item, const unsigned char* data, std::uint32_t word,
                                VELQOR_HostType hostType);
  VELQOR_Retcode addDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                  const std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                  VELQOR_HostType hostType);
};

// An output or input-output ALPHANUM parameter: a string translator in all.
class AlphanumTranslator : public StringTranslator {
 public:
  using StringTranslator::StringTranslator;
  ~AlphanumTranslator() override;
};

}  // namespace Conversion
}  // namespace VELQOR
