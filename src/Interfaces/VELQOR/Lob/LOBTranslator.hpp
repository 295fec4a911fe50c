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
  // The same from the row's column dataColumn (an output parameter's place
  // in the OUTPUTPARAMETERS row); the reader keeps this translator's index.
  ReadLOB* createReadLOBAt(ResultDataIterator& row, int dataColumn, TranslatorHost& item, std::int64_t rowNumber);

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

  // A LOB host type: a handle of the reader's value, kept by the item's LOB
  // output host, goes into the application's record.
  VELQOR_Retcode translateBinaryLOBOutput(const unsigned char* data, LOBData& lob, std::int64_t* lengthIndicator,
                                          TranslatorHost& item, std::int64_t dataOffset, ReadLOB* reader) override;
  VELQOR_Retcode translateAsciiLOBOutput(const unsigned char* data, LOBData& lob, std::int64_t* lengthIndicator,
                                         TranslatorHost& item, std::int64_t dataOffset, ReadLOB* reader) override;
  VELQOR_Retcode translateUCS2LOBOutput(const unsigned char* data, LOBData& lob, bool littleEndian,
                                        std::int64_t* lengthIndicator, TranslatorHost& item, std::int64_t dataOffset,
                                        ReadLOB* reader) override;
  VELQOR_Retcode translateUTF8LOBOutput(const unsigned char* data, LOBData& lob, std::int64_t* lengthIndicator,
                                        TranslatorHost& item, std::int64_t dataOffset, ReadLOB* reader) override;

  // Input: the descriptor and the data come from the writer made next, so the
  // value entry points of plain host buffers write nothing.
  VELQOR_Retcode translateBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength) override;
  VELQOR_Retcode translateAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                     std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                     bool asciiOnly) override;
  VELQOR_Retcode translateUCS2BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                      bool terminate) override;
  VELQOR_Retcode translateUCS2LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                      bool terminate) override;
  VELQOR_Retcode translateUCS4LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                      bool terminate) override;
  VELQOR_Retcode translateUCS4BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                      bool terminate) override;
  VELQOR_Retcode translateUTF8Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                    std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) override;
  VELQOR_Retcode translateCESU8Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                     std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate) override;

  // A LOB host type as input: the copy of another LOB (indicator -8), which
  // the writer made next reads, or a new LOB the application writes through
  // the handle the execute puts into the bound record.
  VELQOR_Retcode translateBinaryLOBInput(Part& part, TranslatorHost& item, LOBData& lob, std::int64_t* lengthIndicator,
                                         std::int64_t row) override;
  VELQOR_Retcode translateAsciiLOBInput(Part& part, TranslatorHost& item, LOBData& lob, std::int64_t* lengthIndicator,
                                        std::int64_t row) override;
  VELQOR_Retcode translateUCS2BELOBInput(Part& part, TranslatorHost& item, LOBData& lob, std::int64_t* lengthIndicator,
                                         std::int64_t row) override;
  VELQOR_Retcode translateUCS2LELOBInput(Part& part, TranslatorHost& item, LOBData& lob, std::int64_t* lengthIndicator,
                                         std::int64_t row) override;
  VELQOR_Retcode translateUTF8LOBInput(Part& part, TranslatorHost& item, LOBData& lob, std::int64_t* lengthIndicator,
                                       std::int64_t row) override;

  // A piece at execute goes to the parameter's writer, which the caller then
  // moves into the WRITELOB part.
  VELQOR_Retcode appendBinaryInput(WriteLOBPart& part, TranslatorHost& item, const unsigned char* data,
                                   std::int64_t* lengthIndicator, std::int64_t bufferLength, std::int64_t& position,
                                   WriteLOB* lob) override;
  VELQOR_Retcode appendAsciiInput(WriteLOBPart& part, TranslatorHost& item, const unsigned char* data,
                                  std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                  bool sevenBit, std::int64_t& position, WriteLOB* lob) override;
#define QESA_LOB_WRITELOB_TEXT_INPUT(Name)                                                                     \
  VELQOR_Retcode append##Name##Input(WriteLOBPart& part, TranslatorHost& item, const unsigned char* data,      \
                                     std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate, \
                                     std::int64_t& position, WriteLOB* lob) override;
  QESA_LOB_WRITELOB_TEXT_INPUT(UCS2BE)
  QESA_LOB_WRITELOB_TEXT_INPUT(UCS2LE)
  QESA_LOB_WRITELOB_TEXT_INPUT(UTF8)
  QESA_LOB_WRITELOB_TEXT_INPUT(CESU8)
#undef QESA_LOB_WRITELOB_TEXT_INPUT

  // The writer of the binding's value in the 0-based row, its descriptor in
  // the row being built; null with full set when the part has no room, null
  // with an error recorded otherwise. The caller owns the writer.
  WriteLOB* createWriteLOB(Part& part, const Parameter& binding, TranslatorHost& item, std::int64_t row,
                           std::uint64_t rowSize, bool& full, bool isLastRowLob);
  // The type code a LOB of this translator is written as.
  [[nodiscard]] unsigned char writerTypeCode(VELQOR_HostType hostType) const noexcept;

  // The dispatcher's line after a delivery that failed: LOB values are not shown.
  void traceReadData(const unsigned char* data, TranslatorHost& item) override;

 private:
  // makeHandle, then the record in the debug trace.
  VELQOR_Retcode handleOutput(LOBData& lob, std::int64_t* lengthIndicator, TranslatorHost& item, ReadLOB* reader,
                              VELQOR_HostType hostType);
  VELQOR_Retcode makeHandle(LOBData& lob, std::int64_t* lengthIndicator, TranslatorHost& item, ReadLOB* reader,
                            VELQOR_HostType hostType);
  VELQOR_Retcode translateLOBInput(TranslatorHost& item, std::int64_t* lengthIndicator) const;
  // Hands a piece to the writer; the writer's own terminate flag and host type rule.
  VELQOR_Retcode pieceToWriter(TranslatorHost& item, const unsigned char* data, std::int64_t* lengthIndicator,
                               WriteLOB* lob) const;
  // Characters of the reader's LOB in the encoding; binary LOBs refuse it.
  VELQOR_Retcode characterOutput(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                 std::int64_t& dataOffset, int encoding, bool terminate, bool sevenBit,
                                 VELQOR_HostType hostType, TranslatorHost& item, ReadLOB* lob);
};

}  // namespace Conversion
}  // namespace VELQOR
