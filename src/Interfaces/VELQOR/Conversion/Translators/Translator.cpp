/*
 * Holds what the translators share: the column's type, length, flags, names and cipher, taken from
 * parameter or result set metadata, and default conversions that refuse. Both metadata
 * constructors first delegate to the one that stores the host item, then fill in the type data,
 * set up encryption and copy the names. A derived class overrides the conversions it supports; the
 * defaults here end in refuseConversion, which records the error and returns the failure code. For
 * a later result set, check compares the stored description with new metadata.
 */
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"

#include <cstring>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ClientErrorText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ResultDataIterator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

using Encoding = VELQOR_StringEncodingType::Encoding;

// Wider than the unbounded list in normalisedLength: the codes from 153 up count as LOBs here, yet
// keep their declared length there.
bool isLOBCode(unsigned char code) noexcept {
  switch (code) {
    case 25:
    case 26:
    case 27:
    case 31:
    case 32:
    case 51:
    case 53:
    case 153:
    case 154:
    case 155:
    case 159:
    case 160:
    case 179:
      return true;
    default:
      return false;
  }
}

// Length as the translator keeps it: LOBs unbounded, REAL and DOUBLE by
// their decimal precision, a negative length as 5000.
std::int32_t normalisedLength(unsigned char code, short length) noexcept {
  // The declared length is ignored for LOBs, REAL and DOUBLE. For other codes -1 becomes 5000,
  // while 0 and positive lengths stay as they are.
  switch (code) {
    case 25:
    case 26:
    case 27:
    case 31:
    case 32:
    case 51:
    case 53:
      return 0x7FFFFFFF;
    case 6:
      return 7;
    case 7:
      return 15;
    default:
      return length < 0 ? 5000 : length;
  }
}

const char* sqlName(std::uint8_t code) noexcept { return sqltype_tostr(static_cast<VELQOR_SQLType>(code)); }

}  // namespace

// The metadata constructors build on this one. It must store the item before their bodies run,
// because setUpEncryption asks that item for the cipher, and it leaves the names unset, which is
// how setName leaves a missing name.
Translator::Translator(TranslatorHost& item)
    : m_columnName(item.getTranslatorAllocator(), false),
      m_tableName(item.getTranslatorAllocator(), false),
      m_schemaName(item.getTranslatorAllocator(), false),
      m_columnLabel(item.getTranslatorAllocator(), false),
      m_item(&item) {}

Translator::Translator(std::uint32_t index, std::uint32_t outputIndex, const ParameterMetaDataView& metadata,
                       TranslatorHost& item)
    : Translator(item) {
  const auto& d = metadata.descriptor;
  typeCode = d.typeCode;
  fraction = d.fraction;
  length = normalisedLength(d.typeCode, d.length);
  setIsIntegralType();
  // Only the type code changes. The length above and the LOB flag below come from the descriptor's
  // own code, but 74, 75 and 13 are in neither special list, so the outcome is the same for all
  // three.
  if (item.getTranslatorSettings().spatialTypes == 0 && (typeCode == 74 || typeCode == 75)) {
    typeCode = 13;  // spatial values travel as VARBINARY
  }
  m_index = index;
  m_outputIndex = outputIndex;
  // Only the low three bits of the mode are kept. In the options, 0x02 marks a nullable column and
  // 0x20 an identity column, so 0x22 sets both flags.
  m_mode = d.mode & 7;
  m_nullable = (d.options & 0x02) != 0;
  m_identity = (d.options & 0x20) != 0;
  m_isLOB = isLOBCode(d.typeCode);
  // May throw. The delegated constructor has already finished by then, so C++ runs the destructor
  // and the members are released.
  setUpEncryption(metadata.encryptionInfo);
  // A parameter name is always taken as UTF-8; the cesu8Sql setting is consulted only for result
  // set names.
  setName(m_columnName, d.nameOffset, VELQOR_StringEncodingType::UTF8, metadata.part);
}

Translator::Translator(std::uint32_t index, const ResultSetMetaDataView& metadata, TranslatorHost& item)
    : Translator(item) {
  const auto& d = metadata.descriptor;
  typeCode = d.typeCode;
  fraction = d.fraction;
  length = normalisedLength(d.typeCode, d.length);
  setIsIntegralType();
  if (item.getTranslatorSettings().spatialTypes == 0 && (typeCode == 74 || typeCode == 75)) {
    typeCode = 13;
  }
  // A result column uses one index for both directions and a fixed mode, where a parameter takes
  // these from its arguments and its descriptor.
  m_index = index;
  m_outputIndex = index;
  m_mode = 4;
  m_nullable = (d.options & 0x02) != 0;
  m_identity = (d.options & 0x20) != 0;
  m_isLOB = isLOBCode(d.typeCode);
  setUpEncryption(metadata.encryptionInfo);
  // One choice covers all four names, so they share an encoding within a result set.
  const Encoding encoding =
      item.getTranslatorSettings().cesu8Sql ? VELQOR_StringEncodingType::CESU8 : VELQOR_StringEncodingType::UTF8;
  setName(m_columnName, d.columnNameOffset, encoding, metadata.part);
  setName(m_tableName, d.tableNameOffset, encoding, metadata.part);
  setName(m_schemaName, d.schemaNameOffset, encoding, metadata.part);
  setName(m_columnLabel, d.columnLabelOffset, encoding, metadata.part);
}

Translator::~Translator() = default;

// The lowest bit of the first byte decides: 0x03 asks for a cipher, 0x02 does not. With no
// information or a clear bit the function returns early and the column is handled as plain.
void Translator::setUpEncryption(const unsigned char* encryptionInfo) {
  if (encryptionInfo == nullptr || (encryptionInfo[0] & 0x01) == 0) {
    return;
  }
  // Without the column key the translator of an encrypted column is not
  // created: its values are never sent or read unencrypted.
  m_ownedCipher = m_item != nullptr ? m_item->getColumnCipher(encryptionInfo) : nullptr;
  if (!m_ownedCipher) {
    mion::tThrow(mion::exception(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_TRANSLATOR_NOT_CREATED()));
  }
  // A second, non-owning pointer to the same cipher. It stays valid only while m_ownedCipher holds
  // the object, so the two must be changed together.
  m_columnCipher = m_ownedCipher.get();
}

// Leaves the name untouched when there is no part, no offset or no text. Callers therefore need no
// test of their own, and sameName treats such a name as having length 0.
void Translator::setName(EncodedString& name, std::uint32_t offset, Encoding encoding,
                         const Communication::Protocol::MetadataPartBase* part) {
  if (part == nullptr || offset == Communication::Protocol::NoName) {
    return;
  }
  unsigned nameLength = 0;
  const unsigned char* text = part->getName(offset, nameLength);
  if (text != nullptr && nameLength != 0) {
    name.set(text, nameLength, encoding);
  }
}

// Mirrors setName: a name missing from the metadata has length 0 and so equals one that was never
// set. Only the bytes are compared, not the encoding.
bool Translator::sameName(const EncodedString& name, std::uint32_t offset,
                          const Communication::Protocol::MetadataPartBase* part) noexcept {
  unsigned nameLength = 0;
  const unsigned char* text =
      part != nullptr && offset != Communication::Protocol::NoName ? part->getName(offset, nameLength) : nullptr;
  // Covers a null text whatever length getName left behind. The length test below then keeps
  // memcmp from ever seeing that null pointer.
  if (text == nullptr) nameLength = 0;
  return name.length() == nameLength && (nameLength == 0 || std::memcmp(name.buffer(), text, nameLength) == 0);
}

// The cheap fields are compared first, and the chain stops at the first difference, so names are
// looked up in the part only when type, length, fraction and flags agree.
bool Translator::check(const ResultSetMetaDataView& metadata) const noexcept {
  const auto& d = metadata.descriptor;
  // Names and nullability too: a column renamed with its type kept is described anew.
  return typeCode == d.typeCode && length == std::int32_t(d.length) && fraction == d.fraction &&
         m_nullable == ((d.options & 0x02) != 0) && m_identity == ((d.options & 0x20) != 0) &&
         sameName(m_columnName, d.columnNameOffset, metadata.part) &&
         sameName(m_columnLabel, d.columnLabelOffset, metadata.part) &&
         sameName(m_tableName, d.tableNameOffset, metadata.part) &&
         sameName(m_schemaName, d.schemaNameOffset, metadata.part);
}

// A zero or negative buffer length is passed on as 0. Cast directly to the unsigned size, -1 would
// become a huge buffer.
#define QESA_NAME_GETTER(getter, member)                                                                              \
  VELQOR_Retcode Translator::getter(char* buffer, Encoding encoding, std::int64_t bufferLength,                       \
                                    std::int64_t* resultLength, const CodePage* codePage) const {                     \
    return member.convert(buffer, encoding, bufferLength > 0 ? std::size_t(bufferLength) : 0, resultLength, codePage, \
                          true);                                                                                      \
  }
QESA_NAME_GETTER(getTableName, m_tableName)
QESA_NAME_GETTER(getSchemaName, m_schemaName)
QESA_NAME_GETTER(getColumnName, m_columnName)
QESA_NAME_GETTER(getColumnLabelName, m_columnLabel)
#undef QESA_NAME_GETTER

VELQOR_Retcode Translator::getTableLiteralName(char*, Encoding, std::int64_t, std::int64_t*, const CodePage*) const {
  // Fails by return code alone; unlike the refusals further down, it records no error.
  return VELQOR_NOT_OK;
}

// Answers only through the length indicator. VELQOR_OK means that the test worked, not that a
// value is present.
VELQOR_Retcode Translator::isNull(ResultDataIterator& row, std::int64_t* lengthIndicator, TranslatorHost& item) {
  bool protocolError = false;
  const unsigned char* value = row.getColumnData(int(m_index), protocolError);
  // Looked at before the pointer, so a damaged row is reported as a protocol error and not as a
  // column without data.
  if (protocolError) {
    recordError(item, ERR_RESULTSET_PROTOCOL_ERROR);
    return VELQOR_NOT_OK;
  }
  if (value == nullptr) {
    recordError(item, ERR_NO_DATA_AT_COLUMN, int(m_index));
    return VELQOR_NOT_OK;
  }
  bool valueIsNull = false;
  // The overload that reads the null indicator can throw. The exception is turned into recorded
  // errors here, so the caller sees only a return code. No host type is involved in this test,
  // hence the "not set" type in the error text.
  try {
    valueIsNull = isNull(value, item);
  } catch (const mion::exception& e) {
    setBadNullIndicatorValueError(e, VELQOR_HOSTTYPE_NOT_SET, item);
    return VELQOR_NOT_OK;
  }
  // -1 is the ODBC mark for NULL. For any other value the indicator keeps what the caller had in
  // it, so a caller that wants to tell the two apart must preset it.
  if (valueIsNull && lengthIndicator != nullptr) {
    *lengthIndicator = -1;
  }
  return VELQOR_OK;
}

void Translator::setBadNullIndicatorValueError(const mion::exception& exception, VELQOR_HostType hostType,
                                               TranslatorHost& item) {
  // One error is recorded for each entry of the exception, so a chain of causes arrives as several
  // errors in the same order.
  for (auto it = exception.begin(); it != mion::exception::end(); ++it) {
    char text[60];
    // Clearing the first byte gives an empty reason if nothing is written. Zeroing the last one
    // ends a cut text, which leaves at most 59 characters.
    text[0] = 0;
    plainErrorText(it, text, sizeof text);
    text[sizeof text - 1] = 0;
    recordError(item, ERR_CONVERSION_FAILED_REASON, int(m_index), sqlName(typeCode), hosttype_tostr(hostType),
                static_cast<const char*>(text));
  }
}

// The fixed return value lets the defaults below return the call directly. The type named is the
// stored code, so a spatial column that travels as 13 is reported as 13.
VELQOR_Retcode Translator::refuseConversion(TranslatorHost& item, VELQOR_HostType hostType) const {
  recordError(item, ERR_CONVERSION_NOT_SUPPORTED, int(m_index), hosttype_tostr(hostType), sqlName(typeCode));
  return VELQOR_NOT_OK;
}

// Generates one refusing overload for each host value type. An override in a derived class hides
// the other overloads when called through that class, though calls through the base still reach
// them. The trace name must be a string literal, as it is joined to its neighbours, and is given
// separately because it can differ from the C++ type, as int64_t does from long long.
#define QESA_REFUSE_VALUE(T, host, traceName)                                                   \
  VELQOR_Retcode Translator::translateInput(Part&, TranslatorHost& item, const T&, WriteLOB*) { \
    QESA_TRANSLATOR_FRAME(item, "Translator::translateInput(" traceName ")");                   \
    return trace_return_1(refuseConversion(item, host), frame);                                 \
  }
QESA_REFUSE_VALUE(signed char, VELQOR_HOSTTYPE_INT1, "char")
QESA_REFUSE_VALUE(short, VELQOR_HOSTTYPE_INT2, "short")
QESA_REFUSE_VALUE(int, VELQOR_HOSTTYPE_INT4, "int")
QESA_REFUSE_VALUE(long long, VELQOR_HOSTTYPE_INT8, "int64_t")
QESA_REFUSE_VALUE(unsigned char, VELQOR_HOSTTYPE_UINT1, "unsigned char")
QESA_REFUSE_VALUE(unsigned short, VELQOR_HOSTTYPE_UINT2, "unsigned short")
QESA_REFUSE_VALUE(unsigned int, VELQOR_HOSTTYPE_UINT4, "unsigned int")
QESA_REFUSE_VALUE(unsigned long long, VELQOR_HOSTTYPE_UINT8, "uint64_t")
QESA_REFUSE_VALUE(double, VELQOR_HOSTTYPE_DOUBLE, "double")
QESA_REFUSE_VALUE(float, VELQOR_HOSTTYPE_FLOAT, "float")
QESA_REFUSE_VALUE(tagDATE_STRUCT, VELQOR_HOSTTYPE_DATE, "SQL_DATE_STRUCT")
QESA_REFUSE_VALUE(tagSQL_TIME_STRUCT, VELQOR_HOSTTYPE_TIME, "SQL_TIME_STRUCT")
QESA_REFUSE_VALUE(tagSQL_TIMESTAMP_STRUCT, VELQOR_HOSTTYPE_TIMESTAMP, "SQL_TIMESTAMP_STRUCT")
QESA_REFUSE_VALUE(GUID, VELQOR_HOSTTYPE_GUID, "GUID")
#undef QESA_REFUSE_VALUE

VELQOR_Retcode Translator::translateInput(Part&, TranslatorHost& item, const SQL_NUMERIC_STRUCT&, int, WriteLOB*) {
  // Written out by hand because this overload takes an extra int that the macro's signature lacks.
  QESA_TRANSLATOR_FRAME(item, "Translator::translateInput(SQL_NUMERIC_STRUCT)");
  return trace_return_1(refuseConversion(item, VELQOR_HOSTTYPE_NUMERIC), frame);
}

// The trace text is made from the method name itself, so the two cannot drift apart. Neither the
// data nor the length indicator is touched before the refusal.
#define QESA_REFUSE_BYTES(name, host)                                                                             \
  VELQOR_Retcode Translator::name(Part&, TranslatorHost& item, const unsigned char*, std::int64_t*, std::int64_t, \
                                  WriteLOB*) {                                                                    \
    QESA_TRANSLATOR_FRAME(item, "Translator::" #name);                                                            \
    return trace_return_1(refuseConversion(item, host), frame);                                                   \
  }
QESA_REFUSE_BYTES(translateDecimalInput, VELQOR_HOSTTYPE_DECIMAL)
QESA_REFUSE_BYTES(translateIBMDecFloatInput, VELQOR_HOSTTYPE_DECFLOAT_IBM)
QESA_REFUSE_BYTES(translateIntelDecFloatInput, VELQOR_HOSTTYPE_DECFLOAT_INTEL)
QESA_REFUSE_BYTES(translateQuvPacked_8_3_Input, VELQOR_HOSTTYPE_QUV_PACKED_8_3)
QESA_REFUSE_BYTES(translateQuvPacked_15_3_Input, VELQOR_HOSTTYPE_QUV_PACKED_15_3)
QESA_REFUSE_BYTES(translateQuvTimestampInput, VELQOR_HOSTTYPE_QUV_TIMESTAMP)
#undef QESA_REFUSE_BYTES

#define QESA_REFUSE_LOB(name, host)                                                                     \
  VELQOR_Retcode Translator::name(Part&, TranslatorHost& item, LOBData&, std::int64_t*, std::int64_t) { \
    QESA_TRANSLATOR_FRAME(item, "Translator::" #name);                                                  \
    return trace_return_1(refuseConversion(item, host), frame);                                         \
  }
QESA_REFUSE_LOB(translateBinaryLOBInput, VELQOR_HOSTTYPE_BLOB)
QESA_REFUSE_LOB(translateAsciiLOBInput, VELQOR_HOSTTYPE_ASCII_CLOB)
QESA_REFUSE_LOB(translateUCS2BELOBInput, VELQOR_HOSTTYPE_UCS2_CLOB_BE)
QESA_REFUSE_LOB(translateUCS2LELOBInput, VELQOR_HOSTTYPE_UCS2_CLOB_LE)
QESA_REFUSE_LOB(translateUTF8LOBInput, VELQOR_HOSTTYPE_UTF8_CLOB)
QESA_REFUSE_LOB(translateCESU8LOBInput, VELQOR_HOSTTYPE_CESU8_CLOB)
QESA_REFUSE_LOB(translateUTF16BELOBInput, VELQOR_HOSTTYPE_UTF16_CLOB_BE)
QESA_REFUSE_LOB(translateUTF16LELOBInput, VELQOR_HOSTTYPE_UTF16_CLOB_LE)
#undef QESA_REFUSE_LOB

VELQOR_Retcode Translator::translateTARQStreamInput(Part&, TranslatorHost& item, void*, std::int64_t*, std::int64_t) {
  // TARQStreamTranslator overrides this, so the refusal is met when a stream is bound to a
  // parameter of another type.
  QESA_TRANSLATOR_FRAME(item, "Translator::translateTARQStreamInput");
  return trace_return_1(refuseConversion(item, VELQOR_HOSTTYPE_TARQ_STREAM), frame);
}

ReadLOB* Translator::createReadLOB(ResultDataIterator&, TranslatorHost& item, std::int64_t, std::int64_t,
                                   std::int64_t) {
  // Here the conversion runs from column to host, so the SQL type is given first and the host side
  // second, the reverse of refuseConversion.
  recordError(item, ERR_CONVERSION_NOT_SUPPORTED, int(m_index), sqlName(typeCode), "LOB TYPE");
  return nullptr;
}

WriteLOB* Translator::createWriteLOB(Part&, VELQOR_HostType bindingHostType, TranslatorHost&, TranslatorHost& errors,
                                     std::int64_t, std::int64_t, bool& partFull, bool) {
  // Cleared so that the null result is not mistaken for a full part. The error goes to the
  // separate errors host, not to the first host argument.
  partFull = false;
  refuseConversion(errors, bindingHostType);
  return nullptr;
}

// The same refusal for a LOB created without a part, which is why no partFull is reported.
WriteLOB* Translator::createWriteLOB(VELQOR_HostType bindingHostType, TranslatorHost&, TranslatorHost& errors,
                                     std::int64_t, std::int64_t, bool) {
  refuseConversion(errors, bindingHostType);
  return nullptr;
}

void Translator::traceReadData(const unsigned char*, TranslatorHost&) {}

// The text goes into the error as given, so a caller must keep the value of an encrypted column
// out of it.
VELQOR_Retcode Translator::setParameterSizeTooLargeError(const String& text, TranslatorHost& item) {
  recordError(item, ERR_VALUE_TOO_LARGE_TEXT, int(m_index), text.c_str());
  return VELQOR_NOT_OK;
}

VELQOR_Retcode Translator::setParameterSizeTooLargeError(mion::basic_stringstream<char, mion::char_traits<char>>& text,
                                                         TranslatorHost& item) {
  // Takes the stream's content as a string of its own, which lives until the other overload has
  // recorded the error.
  const String written = text.str();
  return setParameterSizeTooLargeError(written, item);
}

}  // namespace Conversion
}  // namespace VELQOR
