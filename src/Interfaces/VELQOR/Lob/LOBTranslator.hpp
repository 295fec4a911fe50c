// The translator of BLOB, CLOB and NCLOB columns and parameters. Output:
// makes the reader of a value's descriptor and delivers from it into binary
// and character buffers (the read host fetches the chunks). Input: a
// parameter row carries a 10-byte descriptor, the data follows behind the
// rows and in WRITELOB requests through the writer made here.
#pragma once

#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"

namespace VELQOR {
namespace Conversion {

class LOBTranslator : public Translator {
 public:
  LOBTranslator(std::uint32_t index, const ResultSetMetaDataView& metadata, TranslatorHost& item);
  LOBTranslator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                TranslatorHost& item);

  // A descriptor whose option byte has the null bit.
  bool isNull(const unsigned char* value, TranslatorHost& item) override;
  // The reader of the column's value in the iterator's current row; null for
  // a NULL value or with an error recorded.
  ReadLOB* createReadLOB(ResultDataIterator& row, TranslatorHost& item, std::int64_t rowNumber, std::int64_t rowOffset,
                         std::int64_t bindingType) override;

  VELQOR_Retcode appendBinaryOutput(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                    std::int64_t* lengthIndicator, TranslatorHost& item, std::int64_t& dataOffset,
                                    std::int64_t& position, ReadLOB* lob) override;
  VELQOR_Retcode appendAsciiOutput(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                   std::int64_t* lengthIndicator, bool terminate, bool sevenBit, TranslatorHost& item,
                                   std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob,
                                   unsigned int* codePage) override;
  VELQOR_Retcode appendUTF8Output(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                  std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                  std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob) override;
  VELQOR_Retcode appendCESU8Output(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                   std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                   std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob) override;
  VELQOR_Retcode appendUCS4LEOutput(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                    std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                    std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob) override;
  VELQOR_Retcode appendUCS4BEOutput(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                    std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                    std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob) override;
  VELQOR_Retcode appendUCS2Output(const unsigned char* data, char* buffer, bool littleEndian, std::int64_t bufferLength,
                                  std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                  std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob) override;

 private:
  // Characters of the reader's LOB in the encoding; binary LOBs refuse it.
  VELQOR_Retcode characterOutput(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                 std::int64_t& dataOffset, int encoding, bool terminate, bool sevenBit,
                                 VELQOR_HostType hostType, TranslatorHost& item, ReadLOB* lob);
};

}  // namespace Conversion
}  // namespace VELQOR
