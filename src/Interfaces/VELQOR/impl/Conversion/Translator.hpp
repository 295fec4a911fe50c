// The conversion object of one statement parameter or result column. It keeps
// the metadata the server described and answers every conversion with a
// refusal (ErrorCode 14, nothing written, VELQOR_NOT_OK); the translators of
// the concrete wire types override the operations their type supports.
// Translators come from the factory (create) and are owned by the statement's
// parse information, which gives them back with release().
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/impl/Conversion/ClientErrorText.hpp"
#include "Interfaces/VELQOR/impl/Conversion/TranslatorHost.hpp"
#include "Interfaces/VELQOR/impl/Conversion/ValueMetaData.hpp"
#include "Interfaces/VELQOR/impl/HostRecords.hpp"
#include "Interfaces/VELQOR/impl/VELQOR_HostType.hpp"
#include "Interfaces/VELQOR/impl/error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/impl/support/EncodedString.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/sstream.hpp"

namespace Communication::Protocol {
class ParametersPart;
class WriteLOBRequestPart;
class StreamDataPart;
}  // namespace Communication::Protocol

namespace VELQOR {

class ResultDataIterator;
class Parameter;
class LOBData;
class TARQStreamHandle;

namespace Conversion {

class ReadLOB;
class WriteLOB;

// One descriptor of a metadata part with what lies beside it: the
// column-encryption information (flag byte, then the 16-byte key id) or null,
// and the part, whose names area is read only through its bounded lookup.
template <class Descriptor>
struct MetaDataView {
  Descriptor descriptor{};
  const unsigned char* encryptionInfo = nullptr;
  const Communication::Protocol::MetadataPartBase* part = nullptr;
};
using ParameterMetaDataView = MetaDataView<Communication::Protocol::ParameterMetaData>;
using ResultSetMetaDataView = MetaDataView<Communication::Protocol::ResultSetMetaData>;

// The translator class the factory chooses for a type code and mode.
enum class TranslatorClass {
  Unsupported,
  Plain,
  TinyInt,
  SmallInt,
  Int,
  BigInt,
  Decimal,
  Real,
  Double,
  String,
  Alphanum,
  Binary,
  Date,
  Time,
  Timestamp,
  LOB,
  Boolean,
  TARQStream,
  TARQStruct,
  Longdate,
  Seconddate,
  Daydate,
  Secondtime,
  Fixed16,
  Fixed8,
  Fixed12
};

class Translator : public ValueMetaData {
 public:
  using Part = Communication::Protocol::ParametersPart;
  using String = mion::basic_string<char, mion::char_traits<char>>;

  // An empty translator: type code 0, mode 1, no names.
  explicit Translator(TranslatorHost& item);
  // A statement parameter.
  Translator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
             TranslatorHost& item);
  // A result column: output index = index, mode 4.
  Translator(std::uint32_t index, const ResultSetMetaDataView& metadata, TranslatorHost& item);
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;
  virtual ~Translator();

  // --- factory ---
  // A column translator; never null.
  static Translator* create(std::uint32_t index, const ResultSetMetaDataView& metadata, TranslatorHost& item);
  // A parameter translator; null (ErrorCode 84 recorded) for an unsupported type code.
  static Translator* create(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                            TranslatorHost& item);
  static Translator* createInputParameterTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                                    const ParameterMetaDataView& metadata, TranslatorHost& item);
  static Translator* createInputOutputParameterTranslator(std::uint32_t index, std::uint32_t outputIndex,
                                                          const ParameterMetaDataView& metadata, TranslatorHost& item);
  // Which class serves a parameter of this type code and mode (1 IN, else
  // INOUT/OUT) at this data format version; a column of any non-LOB code
  // gets a plain translator.
  [[nodiscard]] static TranslatorClass parameterClass(unsigned char typeCode, unsigned char mode,
                                                      std::int32_t dataFormatVersion) noexcept;
  // Destroys a factory-made translator and gives its memory back.
  static void release(Translator* translator, mion::allocator& allocator) noexcept;

  // --- metadata ---
  [[nodiscard]] bool check(const ResultSetMetaDataView& metadata) const noexcept;
  VELQOR_Retcode getTableName(char* buffer, VELQOR_StringEncodingType::Encoding encoding, std::int64_t bufferLength,
                              std::int64_t* length, const CodePage* codePage) const;
  VELQOR_Retcode getSchemaName(char* buffer, VELQOR_StringEncodingType::Encoding encoding, std::int64_t bufferLength,
                               std::int64_t* length, const CodePage* codePage) const;
  VELQOR_Retcode getColumnName(char* buffer, VELQOR_StringEncodingType::Encoding encoding, std::int64_t bufferLength,
                               std::int64_t* length, const CodePage* codePage) const;
  VELQOR_Retcode getColumnLabelName(char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                    std::int64_t bufferLength, std::int64_t* length, const CodePage* codePage) const;
  // Always VELQOR_NOT_OK.
  VELQOR_Retcode getTableLiteralName(char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                     std::int64_t bufferLength, std::int64_t* length, const CodePage* codePage) const;
  [[nodiscard]] bool isIntegralType() const noexcept { return integral && !m_isLOB; }
  [[nodiscard]] std::uint32_t getIndex() const noexcept { return m_index; }
  [[nodiscard]] std::uint32_t getOutputIndex() const noexcept { return m_outputIndex; }
  [[nodiscard]] std::uint8_t getMode() const noexcept { return m_mode; }
  [[nodiscard]] bool isNullable() const noexcept { return m_nullable; }
  [[nodiscard]] bool isLOB() const noexcept { return m_isLOB; }
  [[nodiscard]] bool isIdentity() const noexcept { return m_identity; }

  // --- NULL test of a result value ---
  // False in the base: only LOB descriptors carry a NULL flag of their own.
  virtual bool isNull(const unsigned char* value, TranslatorHost& item);
  // The translator's column in the current row of the iterator: -1 into the
  // length indicator when NULL. NOT_OK with ErrorCode 59 (protocol error),
  // 130 (no value) or 34 (the NULL test raised).
  VELQOR_Retcode isNull(ResultDataIterator& row, std::int64_t* lengthIndicator, TranslatorHost& item);
  // One ErrorCode 34 entry per error of the exception's chain.
  void setBadNullIndicatorValueError(const mion::exception& exception, VELQOR_HostType hostType, TranslatorHost& item);

  // --- output path: refused in the base; the LOB translator overrides them ---
  virtual VELQOR_Retcode appendBinaryOutput(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                            std::int64_t* lengthIndicator, TranslatorHost& item,
                                            std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob);
  virtual VELQOR_Retcode appendAsciiOutput(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                           std::int64_t* lengthIndicator, bool terminate, bool sevenBit,
                                           TranslatorHost& item, std::int64_t& dataOffset, std::int64_t& position,
                                           ReadLOB* lob, unsigned int* codePage);
  virtual VELQOR_Retcode appendUTF8Output(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                          std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                          std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob);
  virtual VELQOR_Retcode appendCESU8Output(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                           std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                           std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob);
  virtual VELQOR_Retcode appendUCS4LEOutput(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                            std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                            std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob);
  virtual VELQOR_Retcode appendUCS4BEOutput(const unsigned char* data, char* buffer, std::int64_t bufferLength,
                                            std::int64_t* lengthIndicator, bool terminate, TranslatorHost& item,
                                            std::int64_t& dataOffset, std::int64_t& position, ReadLOB* lob);
  virtual VELQOR_Retcode appendUCS2Output(const unsigned char* data, char* buffer, bool littleEndian,
                                          std::int64_t bufferLength, std::int64_t* lengthIndicator, bool terminate,
                                          TranslatorHost& item, std::int64_t& dataOffset, std::int64_t& position,
                                          ReadLOB* lob);
  virtual VELQOR_Retcode translateBinaryLOBOutput(const unsigned char* data, LOBData& lob,
                                                  std::int64_t* lengthIndicator, TranslatorHost& item, std::int64_t row,
                                                  ReadLOB* reader);
  virtual VELQOR_Retcode translateAsciiLOBOutput(const unsigned char* data, LOBData& lob, std::int64_t* lengthIndicator,
                                                 TranslatorHost& item, std::int64_t row, ReadLOB* reader);
  virtual VELQOR_Retcode translateUCS2LOBOutput(const unsigned char* data, LOBData& lob, bool littleEndian,
                                                std::int64_t* lengthIndicator, TranslatorHost& item, std::int64_t row,
                                                ReadLOB* reader);
  virtual VELQOR_Retcode translateUTF8LOBOutput(const unsigned char* data, LOBData& lob, std::int64_t* lengthIndicator,
                                                TranslatorHost& item, std::int64_t row, ReadLOB* reader);

  // --- input dispatch ---
  // One row's bound value into the part: NULL and DEFAULT indicators here,
  // every other value through the operation of its host type. rowSize 0 is
  // column-wise binding; scale goes to the numeric-structure input only.
  VELQOR_Retcode translateInput(Part& part, const Parameter& binding, TranslatorHost& item, std::int64_t row,
                                std::int64_t rowSize, std::int32_t scale, bool lobObjects);
  // The NULL type code of the binding as one value; never leaves a value open.
  VELQOR_Retcode translateNullInput(Part& part, const Parameter& binding, TranslatorHost& item);
  virtual VELQOR_Retcode translateDefaultInput(Part& part, const Parameter& binding, TranslatorHost& item);
  void setInputParameterConversionNotSupportedError(const Parameter& binding, TranslatorHost& item) const;
  void setInputParameterConversionNotSupportedError(VELQOR_HostType hostType, TranslatorHost& item) const;

  // --- character and binary input: refused in the base, but for the three
  // parameters-part appends of ASCII and UCS-2 text, which write a STRING value ---
  using WriteLOBPart = Communication::Protocol::WriteLOBRequestPart;
  virtual VELQOR_Retcode translateBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                              std::int64_t* lengthIndicator, std::int64_t bufferLength);
  virtual VELQOR_Retcode appendBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                           std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                           std::int64_t& position, WriteLOB* lob, bool final);
  virtual VELQOR_Retcode appendBinaryInput(WriteLOBPart& part, TranslatorHost& item, const unsigned char* data,
                                           std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                           std::int64_t& position, WriteLOB* lob);
  virtual VELQOR_Retcode translateAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                             std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                             bool sevenBit);
  virtual VELQOR_Retcode appendAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                          std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                          bool sevenBit, std::int64_t& position, WriteLOB* lob, bool final);
  virtual VELQOR_Retcode appendAsciiInput(WriteLOBPart& part, TranslatorHost& item, const unsigned char* data,
                                          std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                          bool sevenBit, std::int64_t& position, WriteLOB* lob);
#define QESA_CHARACTER_INPUT_OPERATIONS(Name)                                                                          \
  virtual VELQOR_Retcode translate##Name##Input(Part& part, TranslatorHost& item, const unsigned char* data,           \
                                                std::int64_t* lengthIndicator, std::int64_t bufferLength,              \
                                                bool terminate);                                                       \
  virtual VELQOR_Retcode append##Name##Input(Part& part, TranslatorHost& item, const unsigned char* data,              \
                                             std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate, \
                                             std::int64_t& position, WriteLOB* lob, bool final);                       \
  virtual VELQOR_Retcode append##Name##Input(WriteLOBPart& part, TranslatorHost& item, const unsigned char* data,      \
                                             std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate, \
                                             std::int64_t& position, WriteLOB* lob);
  QESA_CHARACTER_INPUT_OPERATIONS(UCS2BE)
  QESA_CHARACTER_INPUT_OPERATIONS(UCS2LE)
  virtual VELQOR_Retcode translateUCS4LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                              std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  virtual VELQOR_Retcode translateUCS4BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                              std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  QESA_CHARACTER_INPUT_OPERATIONS(UTF8)
  QESA_CHARACTER_INPUT_OPERATIONS(CESU8)
#undef QESA_CHARACTER_INPUT_OPERATIONS

  // Host text in ASCII (N 1), UCS-2 BE (2) or LE (3) as one CESU-8 value of
  // typeCode: opened (or, with append, extended: the value must have been
  // opened with the long prefix), written straight into the part, finished
  // on request. checkTrailingBlanks refuses a value that should have lost its
  // trailing blanks (ErrorCode 207, the value left open).
  template <int N>
  VELQOR_Retcode addCharacterData(Part& part, TranslatorHost& item, unsigned char typeCode, const unsigned char* begin,
                                  const unsigned char* end, bool finish, bool append, bool forceLongPrefix,
                                  bool checkTrailingBlanks);
  // True (ErrorCode 207 recorded) when blanks should have been removed and
  // the written value still ends in one. The diagnostic names the value's
  // position and lengths, never its bytes.
  bool checkTrailingBlanksChopped(TranslatorHost& item, const unsigned char* written, std::uint64_t count,
                                  std::uint64_t sourceBytes, bool sevenBit);

  // --- typed input: refused unless a concrete translator converts the host type ---
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const signed char& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const short& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const int& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const long long& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned char& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned short& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned int& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const unsigned long long& value,
                                        WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const double& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const float& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagDATE_STRUCT& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagSQL_TIME_STRUCT& value,
                                        WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const tagSQL_TIMESTAMP_STRUCT& value,
                                        WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const SQL_NUMERIC_STRUCT& value, int scale,
                                        WriteLOB* lob);
  virtual VELQOR_Retcode translateInput(Part& part, TranslatorHost& item, const GUID& value, WriteLOB* lob);
  virtual VELQOR_Retcode translateDecimalInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                               std::int64_t* lengthIndicator, std::int64_t bufferLength, WriteLOB* lob);
  virtual VELQOR_Retcode translateIBMDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                   std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                   WriteLOB* lob);
  virtual VELQOR_Retcode translateIntelDecFloatInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                     std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                     WriteLOB* lob);
  virtual VELQOR_Retcode translateQuvPacked_8_3_Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                                      std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                      WriteLOB* lob);
  virtual VELQOR_Retcode translateQuvPacked_15_3_Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                                       std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                       WriteLOB* lob);
  virtual VELQOR_Retcode translateQuvTimestampInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                                    std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                    WriteLOB* lob);
  virtual VELQOR_Retcode translateBinaryLOBInput(Part& part, TranslatorHost& item, LOBData& lob,
                                                 std::int64_t* lengthIndicator, std::int64_t bufferLength);
  virtual VELQOR_Retcode translateAsciiLOBInput(Part& part, TranslatorHost& item, LOBData& lob,
                                                std::int64_t* lengthIndicator, std::int64_t bufferLength);
  virtual VELQOR_Retcode translateUCS2BELOBInput(Part& part, TranslatorHost& item, LOBData& lob,
                                                 std::int64_t* lengthIndicator, std::int64_t bufferLength);
  virtual VELQOR_Retcode translateUCS2LELOBInput(Part& part, TranslatorHost& item, LOBData& lob,
                                                 std::int64_t* lengthIndicator, std::int64_t bufferLength);
  virtual VELQOR_Retcode translateUTF8LOBInput(Part& part, TranslatorHost& item, LOBData& lob,
                                               std::int64_t* lengthIndicator, std::int64_t bufferLength);
  virtual VELQOR_Retcode translateCESU8LOBInput(Part& part, TranslatorHost& item, LOBData& lob,
                                                std::int64_t* lengthIndicator, std::int64_t bufferLength);
  virtual VELQOR_Retcode translateUTF16BELOBInput(Part& part, TranslatorHost& item, LOBData& lob,
                                                  std::int64_t* lengthIndicator, std::int64_t bufferLength);
  virtual VELQOR_Retcode translateUTF16LELOBInput(Part& part, TranslatorHost& item, LOBData& lob,
                                                  std::int64_t* lengthIndicator, std::int64_t bufferLength);
  virtual VELQOR_Retcode translateTARQStreamInput(Part& part, TranslatorHost& item, void* data,
                                                  std::int64_t* lengthIndicator, std::int64_t bufferLength);

  // --- LOB hooks: only the LOB translator creates readers and writers ---
  virtual ReadLOB* createReadLOB(ResultDataIterator& row, TranslatorHost& item, std::int64_t rowNumber,
                                 std::int64_t rowOffset, std::int64_t bindingType);
  virtual WriteLOB* createWriteLOB(Part& part, VELQOR_HostType bindingHostType, TranslatorHost& item,
                                   TranslatorHost& errors, std::int64_t row, std::int64_t rowStride, bool& partFull,
                                   bool final);
  virtual WriteLOB* createWriteLOB(VELQOR_HostType bindingHostType, TranslatorHost& item, TranslatorHost& errors,
                                   std::int64_t row, std::int64_t rowStride, bool final);

  // --- helpers ---
  [[nodiscard]] virtual std::uint32_t getAlignedStreamRowSize() const { return 0; }
  // TARQ stream exchange: refused unless the stream translator serves it.
  virtual VELQOR_Retcode putTARQStream(Communication::Protocol::StreamDataPart& part, const Parameter& binding,
                                       TranslatorHost& item, const TARQStreamHandle& stream, unsigned long reserved);
  virtual VELQOR_Retcode getTARQStream(Communication::Protocol::StreamDataPart& part, const Parameter& binding,
                                       TranslatorHost& item, const TARQStreamHandle& stream, int& rows);
  [[nodiscard]] virtual bool getChopBlanksOnInput() const { return false; }
  virtual void traceReadData(const unsigned char* data, TranslatorHost& item);
  // ErrorCode 73 with the translator's index and the text.
  virtual VELQOR_Retcode setParameterSizeTooLargeError(const String& text, TranslatorHost& item);
  // Hands the text written so far to the string form, so overriding that one serves both.
  virtual VELQOR_Retcode setParameterSizeTooLargeError(mion::basic_stringstream<char, mion::char_traits<char>>& text,
                                                       TranslatorHost& item);

 protected:
  // Records ErrorCode 14 naming the host type and this translator's SQL type.
  VELQOR_Retcode refuseConversion(TranslatorHost& item, VELQOR_HostType hostType) const;
  template <class... Args>
  void recordError(TranslatorHost& item, ErrorCode code, Args... args) const {
    char text[ClientErrorText::MaxLength + 1];
    const internal::ErrorData& row = ClientErrorText::format(text, code, args...);
    item.addClientError(row.errorCode, row.nativeCode, row.sqlState, text);
  }

 private:
  void setName(EncodedString& name, std::uint32_t offset, VELQOR_StringEncodingType::Encoding encoding,
               const Communication::Protocol::MetadataPartBase* part);
  void setUpEncryption(const unsigned char* encryptionInfo);

  EncodedString m_columnName;
  EncodedString m_tableName;
  EncodedString m_schemaName;
  EncodedString m_columnLabel;
  std::uint32_t m_index = 0;
  std::uint32_t m_outputIndex = 0;
  std::uint8_t m_mode = 1;
  bool m_nullable = false;
  bool m_isLOB = false;
  bool m_identity = false;
  TranslatorHost* m_item;
};

// Byte length of UCS-2 host data from its indicator (-3: up to the first zero
// unit); false for any other negative indicator. With chopBlanks trailing
// U+0020 units go.
bool ucs2_datalength(const unsigned char* data, const std::int64_t* lengthIndicator, std::int64_t bufferLength,
                     std::int64_t& result, bool terminate, bool chopBlanks, bool littleEndian);

}  // namespace Conversion
}  // namespace VELQOR
