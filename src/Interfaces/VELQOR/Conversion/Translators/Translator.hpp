// The conversion object of one statement parameter or result column. It keeps
// the metadata the server described and answers every conversion with a
// refusal (ErrorCode 14, nothing written, VELQOR_NOT_OK); the translators of
// the concrete wire types override the operations their type supports.
// Translators come from the factory (create) and are owned by the statement's
// parse information, which gives them back with release().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ClientErrorText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorHost.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ValueMetaData.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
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

class Decimal;
class ResultDataIterator;
class Parameter;
class TARQStreamHandle;

namespace Conversion {

class ReadLOB;
class WriteLOB;
class ColumnCipher;
struct DecimalInput;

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
  // The column description still describes this translator: type, length,
  // fraction, nullability, identity and the four names.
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

  // --- output path of LOB columns and LOB output parameters ---
  // One read of the value into the binding's buffer. row: the row data
  // standing on the value's row (the translator's output index finds it), or
  // null to go on from the reader alone. bufferLength -1 takes the binding's
  // byte width. offset: the 1-based read position, 0 where the reader
  // stands (a LOB host type reads from 0 or 1 only); dataOffset: what this
  // read delivered so far. A NULL value: -1 and, into a character buffer
  // bound to be terminated, its terminator. NEED_DATA: the reader wants its
  // next chunk before the call is repeated without row data. Refusals:
  // ErrorCode 68, 59, 130, 34, 86, 101 and 69 (a host type without output).
  VELQOR_Retcode getData(ResultDataIterator* row, void* buffer, std::int64_t* lengthIndicator,
                         std::int64_t bufferLength, const Parameter& binding, std::int64_t& offset,
                         std::int64_t& dataOffset, TranslatorHost& item, ReadLOB* reader);
  // The operation of the host type (LOB host types with lobHostType: the
  // buffer is a LOBData record); mion::invalid_argument for any other.
  VELQOR_Retcode translateOutput(bool lobHostType, const unsigned char* value, void* buffer, std::int64_t bufferLength,
                                 std::int64_t* lengthIndicator, TranslatorHost& item, bool terminate,
                                 VELQOR_HostType hostType, ReadLOB* reader, std::int64_t& offset,
                                 std::int64_t& dataOffset);
  // Refused in the base; the LOB translator overrides them.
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
  // A writer of one host type into this translator's wire type that takes
  // the usual value whole: the bytes at value (indicator null, a length or
  // the terminator search's) straight into the part. False, with nothing
  // written or recorded, for any value it leaves to the general dispatch,
  // which then answers exactly as without it; so always for a null value
  // address and for any other indicator (NULL, DEFAULT, at execute).
  using DirectInput = bool (*)(const Translator& translator, Part& part, const unsigned char* value,
                               const std::int64_t* indicator, std::int64_t bufferLength, bool terminate);
  // What the dispatch decides from the binding and this translator alone,
  // before any value: chosen once per binding and kept while neither changes.
  struct InputRoute {
    VELQOR_HostType host = VELQOR_HOSTTYPE_NOT_SET;
    // The binding's values are LOB object records, 16 bytes apart column-wise.
    bool lobObjectRow = false;
    // Tried first by the row fill while no trace is on (writeDirect); null: the general dispatch only.
    DirectInput direct = nullptr;
  };
  [[nodiscard]] InputRoute inputRoute(const Parameter& binding, bool lobObjects) const noexcept;
  // The route a caller keeps for the binding's rows, with the direct writer.
  [[nodiscard]] InputRoute keptInputRoute(const Parameter& binding) const noexcept;
  // The direct writer for a host type into this translator's plain column; null in the base.
  [[nodiscard]] virtual DirectInput directInput(VELQOR_HostType host) const noexcept;
  // The dispatch with a route this binding and translator gave.
  VELQOR_Retcode translateInput(Part& part, const Parameter& binding, const InputRoute& route, TranslatorHost& item,
                                std::int64_t row, std::int64_t rowSize, std::int32_t scale);
  // The NULL type code of the binding as one value; never leaves a value open.
  VELQOR_Retcode translateNullInput(Part& part, const Parameter& binding, TranslatorHost& item);
  virtual VELQOR_Retcode translateDefaultInput(Part& part, const Parameter& binding, TranslatorHost& item);
  // --- data at execute: one piece of the current value ---
  // Into the PARAMETERS part of the pending EXECUTE: NULL or DEFAULT
  // (nullOrDefault set), a whole value (integral set) or a fragment appended
  // to the open value. offset is the caller's per-value continuation mark (-1:
  // the piece continues the value that ends the row); final forces the
  // 4-byte length form. BUFFER_FULL when the part has no room; NO_DATA_FOUND
  // for an empty LOB piece (nothing written).
  VELQOR_Retcode putData(Part& part, const void* data, std::int64_t* lengthIndicator, const Parameter& binding,
                         std::int64_t& offset, bool& nullOrDefault, bool& integral, TranslatorHost& item,
                         std::uint32_t numericScale, WriteLOB* lob, bool final);
  // Into a WRITELOB request after the EXECUTE: a piece of a LOB value through
  // the WRITELOB forms of the append operations. NULL and DEFAULT are refused
  // for every host type; NO_DATA_FOUND for an empty piece (nothing called).
  VELQOR_Retcode putData(Communication::Protocol::WriteLOBRequestPart& part, const void* data,
                         std::int64_t* lengthIndicator, const Parameter& binding, std::int64_t& offset,
                         TranslatorHost& item, WriteLOB* lob);
  void setInputParameterConversionNotSupportedError(const Parameter& binding, TranslatorHost& item) const;
  void setInputParameterConversionNotSupportedError(VELQOR_HostType hostType, TranslatorHost& item) const;

  // --- character and binary input into a WRITELOB part: refused but by the LOB translator ---
  using WriteLOBPart = Communication::Protocol::WriteLOBRequestPart;
  virtual VELQOR_Retcode appendBinaryInput(WriteLOBPart& part, TranslatorHost& item, const unsigned char* data,
                                           std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                           std::int64_t& position, WriteLOB* lob);
  virtual VELQOR_Retcode appendAsciiInput(WriteLOBPart& part, TranslatorHost& item, const unsigned char* data,
                                          std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                          bool sevenBit, std::int64_t& position, WriteLOB* lob);
#define QESA_WRITELOB_TEXT_INPUT(Name)                                                                                 \
  virtual VELQOR_Retcode append##Name##Input(WriteLOBPart& part, TranslatorHost& item, const unsigned char* data,      \
                                             std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate, \
                                             std::int64_t& position, WriteLOB* lob);
  QESA_WRITELOB_TEXT_INPUT(UCS2BE)
  QESA_WRITELOB_TEXT_INPUT(UCS2LE)
  QESA_WRITELOB_TEXT_INPUT(UTF8)
  QESA_WRITELOB_TEXT_INPUT(CESU8)
#undef QESA_WRITELOB_TEXT_INPUT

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

  // --- character and binary input (host types 1, 2, 4, 20, 21, 33, 37, 41, 42) ---
  // Whole values: data, length indicator (may be null), bound buffer length,
  // terminate flag; pieces of data at execute add the caller's offset (-1:
  // the piece continues the value that ends the row), the LOB writer and the
  // force-long-prefix flag. Refused with ErrorCode 14 unless overridden.
  virtual VELQOR_Retcode translateBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                              std::int64_t* lengthIndicator, std::int64_t bufferLength);
  virtual VELQOR_Retcode appendBinaryInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                           std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                           std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix);
  virtual VELQOR_Retcode translateAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                             std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                             bool asciiOnly);
  virtual VELQOR_Retcode appendAsciiInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                          std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                          bool asciiOnly, std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix);
  virtual VELQOR_Retcode translateUCS2BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                              std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  virtual VELQOR_Retcode appendUCS2BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                           std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                           std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix);
  virtual VELQOR_Retcode translateUCS2LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                              std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  virtual VELQOR_Retcode appendUCS2LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                           std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                           std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix);
  virtual VELQOR_Retcode translateUCS4LEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                              std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  virtual VELQOR_Retcode translateUCS4BEInput(Part& part, TranslatorHost& item, const unsigned char* data,
                                              std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  virtual VELQOR_Retcode translateUTF8Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                            std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  virtual VELQOR_Retcode appendUTF8Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                         std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                         std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix);
  virtual VELQOR_Retcode translateCESU8Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                             std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate);
  virtual VELQOR_Retcode appendCESU8Input(Part& part, TranslatorHost& item, const unsigned char* data,
                                          std::int64_t* lengthIndicator, std::int64_t bufferLength, bool terminate,
                                          std::int64_t& offset, WriteLOB* lob, bool forceLongPrefix);

  // --- character value writers: every plain character value ends here as CESU-8 under STRING ---
  // Bytes that already are CESU-8, copied unchanged; a new value, or with
  // append a further piece of the value that ends the row.
  VELQOR_Retcode fastAddCharacterData(Part& part, TranslatorHost& item, const unsigned char* data, std::int64_t length,
                                      VELQOR_HostType hostType, bool finish, bool append, bool forceLongPrefix);
  VELQOR_Retcode fastAdd7BitData(Part& part, TranslatorHost& item, unsigned char typeCode, const unsigned char* data,
                                 std::int64_t length, VELQOR_HostType hostType, bool finish, bool append,
                                 bool forceLongPrefix);
  VELQOR_Retcode fastAddCESU8Data(Part& part, TranslatorHost& item, const unsigned char* data, std::int64_t length,
                                  bool finish, bool append, bool forceLongPrefix);
  // Host text in encoding N (1 ASCII, 2/3 UCS-2 BE/LE, 4 UTF-8, 8/9 UCS-4
  // BE/LE) decoded and written as CESU-8. Malformed text (a stray or missing
  // UTF-8 byte, a code point above U+10FFFF, an unpaired surrogate, a cut
  // unit) is ErrorCode 33, nothing written. With pieceEdges a surrogate pair
  // may be split between two UCS-2 pieces.
  template <int N>
  VELQOR_Retcode addCharacterData(Part& part, TranslatorHost& item, unsigned char typeCode, const unsigned char* data,
                                  std::size_t length, bool finish, bool append, bool forceLongPrefix, bool check,
                                  bool pieceEdges = false);
  // ErrorCode 207 when trailing blanks were to be removed; asked only of a
  // written value that ends in a blank. True when it fired.
  bool checkTrailingBlanksChopped(TranslatorHost& item, const unsigned char* written, std::size_t length, bool all7Bit);

  // --- client-side encryption hooks ---
  static constexpr unsigned char MARKER_NullValue = 0x00;
  static constexpr unsigned char MARKER_NonNullValue = 0x01;
  [[nodiscard]] bool mustEncryptData() const noexcept { return m_columnCipher != nullptr; }
  [[nodiscard]] bool dataIsEncrypted() const noexcept { return m_columnCipher != nullptr; }
  // 1 randomized (plaintext behind a marker byte), 2 deterministic; 0 without cipher.
  [[nodiscard]] int getEncryptionType() const noexcept;
  // Opens a value of type code 90 holding the cipher text; the caller completes it.
  VELQOR_Retcode encryptAndAddData(Part& part, TranslatorHost& item, const void* plaintext, std::size_t length);
  VELQOR_Retcode putRandomEncryptedNullValue(Part& part, const char* hostTypeName, TranslatorHost& item);
  VELQOR_Retcode putDeterministicEncryptedNullValue(Part& part, const char* hostTypeName, TranslatorHost& item);
  // A result value of an encrypted column (its length prefix first): the
  // cipher output behind the prefix and its length; null and 0 for a NULL.
  [[nodiscard]] const unsigned char* getEncryptedData(const unsigned char* value) const noexcept;
  [[nodiscard]] std::size_t getEncryptedDataLength(const unsigned char* value) const noexcept;
  // The plaintext of a result value; false with ErrorCode 177/178 recorded.
  bool decryptData(const unsigned char* value, std::vector<unsigned char>& plaintext, TranslatorHost& item);

  // --- range errors of the numeric translators: ErrorCode 34 ---
  // The value is named in the text unless the column is encrypted; then
  // only its length is.
  void setNumberOutOfRangeError(TranslatorHost& item, VELQOR_HostType hostType, long long value);
  void setNumberOutOfRangeError(TranslatorHost& item, VELQOR_HostType hostType, unsigned long long value);
  void setNumberOutOfRangeError(TranslatorHost& item, VELQOR_HostType hostType, double value);
  void setNumberOutOfRangeError(TranslatorHost& item, VELQOR_HostType hostType, const char* text);
  void setNumberOutOfRangeError(TranslatorHost& item, VELQOR_HostType hostType, const Decimal& value);
  // Host text of the types 2, 4, 37 (bytes unchanged) and 20, 21, 41, 42
  // (converted) as one CESU-8 string; false with ErrorCode 33 recorded for
  // another host type or text that does not convert.
  bool createCESU8StringFromString(VELQOR_HostType hostType, const unsigned char* data, std::size_t length,
                                   String& result, TranslatorHost& item);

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
                                       TranslatorHost& item, const TARQStreamHandle& stream, int& status);
  // A TARQ ITAB parameter only marks its place (the byte 77); its rows travel with the table exchange.
  VELQOR_Retcode translateTarqItabInput(Part& part, const Parameter& binding, TranslatorHost& item);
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
  // Room for n bytes of a character value: behind a new STRING header, or at
  // the row's end for a further piece; out is where they go. BUFFER_FULL, or
  // NOT_OK with ErrorCode 33 (a value still open) or 32 (a piece that cannot
  // join, named by pieceHostType) recorded.
  VELQOR_Retcode reserveCharacterBytes(Part& part, TranslatorHost& item, unsigned char typeCode, std::uint32_t length,
                                       VELQOR_HostType hostType, VELQOR_HostType pieceHostType, bool append,
                                       bool forceLongPrefix, unsigned char*& out);
  // The length of bound host text as found: ErrorCode 71 for a refused
  // indicator, 67 for a negative length or one of 2 GiB or more, 40 for
  // bytes to be read through a null address.
  VELQOR_Retcode checkTextLength(TranslatorHost& item, bool known, const unsigned char* data, std::int64_t length,
                                 VELQOR_HostType hostType);
  // One finished value of an encrypted column, behind the presence marker
  // when asked, as a completed value of type code 90.
  VELQOR_Retcode addEncryptedValue(Part& part, TranslatorHost& item, const void* data, std::size_t length, bool marked);
  // ErrorCode 73 for an encrypted value: its length, never its bytes.
  void setEncryptedValueTooLargeError(TranslatorHost& item, std::size_t length);
  // OK for a decoded decimal input, else NOT_OK with its error recorded.
  VELQOR_Retcode reportDecimalInput(TranslatorHost& item, const DecimalInput& input, VELQOR_HostType hostType,
                                    std::int64_t bufferLength);
  // The SQL type name of this translator's wire type code, for messages.
  [[nodiscard]] const char* sqlTypeName() const noexcept {
    return sqltype_tostr(static_cast<VELQOR_SQLType>(typeCode));
  }
  // The connection's tracer for method frames; null when the item has none.
  [[nodiscard]] Tracer* tracerOf(const TranslatorHost& item) const noexcept { return item.getTranslatorTracer(); }
  // The column cipher of an encrypted column; not owned, set by whoever
  // created it for this translator.
  void setColumnCipher(ColumnCipher* cipher) noexcept { m_columnCipher = cipher; }

 private:
  [[gnu::always_inline]] VELQOR_Retcode dispatchInput_(Part& part, const Parameter& binding, const InputRoute& route,
                                                       TranslatorHost& item, std::int64_t row, std::int64_t rowSize,
                                                       std::int32_t scale);
  void setName(EncodedString& name, std::uint32_t offset, VELQOR_StringEncodingType::Encoding encoding,
               const Communication::Protocol::MetadataPartBase* part);
  // The part names at offset the bytes held in name (no name: an empty one).
  [[nodiscard]] static bool sameName(const EncodedString& name, std::uint32_t offset,
                                     const Communication::Protocol::MetadataPartBase* part) noexcept;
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
  ColumnCipher* m_columnCipher = nullptr;
  std::shared_ptr<ColumnCipher> m_ownedCipher;  // the cipher the host made for this column
};

}  // namespace Conversion
}  // namespace VELQOR
