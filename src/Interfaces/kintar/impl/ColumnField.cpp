#include "Interfaces/kintar/impl/ColumnField.hpp"

#include <cstring>

namespace {

// LOB columns have no precision.
bool hasPrecision(std::int32_t sqlType) noexcept {
  switch (sqlType) {
    case VELQOR_SQLTYPE_CLOB:
    case VELQOR_SQLTYPE_NCLOB:
    case VELQOR_SQLTYPE_BLOB:
    case VELQOR_SQLTYPE_LOCATOR:
    case VELQOR_SQLTYPE_NLOCATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

namespace kintar {

VELQOR_StringEncodingType::Encoding encodingOf(KINTARCharset charset) noexcept {
  switch (charset) {
    case CharsetAscii:
      return VELQOR_StringEncodingType::Ascii;
    case CharsetUcs2:
      return VELQOR_StringEncodingType::UCS2Swapped;
    default:
      return VELQOR_StringEncodingType::UTF8;
  }
}

}  // namespace kintar

void kintar_field::SetName(NameType type, VELQOR::VELQOR_ResultSetMetaData& metadata, int column,
                           kintar::KINTARCharset charset) {
  using Getter = VELQOR_Retcode (VELQOR::VELQOR_ResultSetMetaData::*)(int, char*, VELQOR_StringEncodingType::Encoding,
                                                                      long long, long long*) const;
  static constexpr Getter getters[] = {
      &VELQOR::VELQOR_ResultSetMetaData::getSchemaName, &VELQOR::VELQOR_ResultSetMetaData::getTableName,
      &VELQOR::VELQOR_ResultSetMetaData::getColumnLabel, &VELQOR::VELQOR_ResultSetMetaData::getColumnName};
  char* name = names[type];
  long long length = 0;
  const VELQOR_Retcode rc = (metadata.*getters[type])(column, name, kintar::encodingOf(charset), NameSize, &length);
  if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC) {
    std::memset(name, 0, NameSize);
  }
}

bool kintar_field::describe(VELQOR::VELQOR_ResultSetMetaData& metadata, int column, kintar::KINTARCharset charset,
                            kintar::ErrorState& state) {
  *this = kintar_field{};
  columnNumber = column;
  sqlType = metadata.getColumnType(column);
  kintar::TypeDescription description;
  if (!kintar::velqorToKINTARType(sqlType, metadata.getColumnLength(column), description, state)) {
    return false;
  }
  kind = description.kind;
  nativeType = description.nativeType;
  maxSize = description.maxSize;
  precision = hasPrecision(sqlType) ? static_cast<std::uint16_t>(metadata.getPrecision(column)) : 0;
  scale = static_cast<std::uint16_t>(metadata.getScale(column));
  nullable = metadata.isNullable(column);
  for (NameType type : {Schema, Table, Label, ColumnName}) {
    SetName(type, metadata, column, charset);
  }
  return true;
}

void kintar_field::fillColumnInfo(kintar_column_info& info) const noexcept {
  std::memset(&info, 0, sizeof info);
  info.name = names[Label];
  info.column_name = names[ColumnName];
  info.type = kind;
  info.native_type = nativeType;
  info.precision = precision;
  info.scale = scale;
  info.max_size = maxSize;
  info.nullable = nullable;
  info.table_name = names[Table];
  info.owner_name = names[Schema];
}
