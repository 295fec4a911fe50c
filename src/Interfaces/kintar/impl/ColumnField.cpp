/*
 * Describes a result column and manages the memory its values are fetched into. describe fills the
 * record from the metadata, bind may attach the application's buffer, and prepareFetchBuffers then
 * picks the host type and allocates what one row set needs. After a fetch, firstIndicator and
 * valueBufferSize turn the first row's raw length into the size of a full read. isBound decides
 * who owns binding->buffer, so a binding has to be freed before that flag is changed.
 */
#include "Interfaces/kintar/impl/ColumnField.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Bytes per character of the UCS-4 text a widened placeholder takes.
constexpr std::uint64_t Ucs4Width = 4;

bool isBinary(kintar_native_type nativeType) noexcept {
  switch (nativeType) {
    case DT_BINARY:
    case DT_VARBINARY:
    case DT_BLOB:
    case DT_BSTRING:
    case DT_ST_GEOMETRY:
    case DT_ST_POINT:
      return true;
    default:
      return false;
  }
}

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

void kintar_field::readName(NameType type, VELQOR::VELQOR_ResultSetMetaData& metadata, int column,
                            kintar::KINTARCharset charset, char (&name)[NameSize]) {
  using Getter = VELQOR_Retcode (VELQOR::VELQOR_ResultSetMetaData::*)(int, char*, VELQOR_StringEncodingType::Encoding,
                                                                      long long, long long*) const;
  // Indexed by NameType, so the order has to stay Schema, Table, Label, ColumnName.
  static constexpr Getter getters[] = {
      &VELQOR::VELQOR_ResultSetMetaData::getSchemaName, &VELQOR::VELQOR_ResultSetMetaData::getTableName,
      &VELQOR::VELQOR_ResultSetMetaData::getColumnLabel, &VELQOR::VELQOR_ResultSetMetaData::getColumnName};
  // describedAs compares whole buffers with memcmp, so the bytes behind the terminator must be
  // zero and not left over.
  std::memset(name, 0, NameSize);
  long long length = 0;
  const VELQOR_Retcode rc = (metadata.*getters[type])(column, name, kintar::encodingOf(charset), NameSize, &length);
  // A name cut to the buffer is kept; after another failure whatever was written is wiped, so that
  // two failed reads compare equal.
  if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC) {
    std::memset(name, 0, NameSize);
  }
}

void kintar_field::SetName(NameType type, VELQOR::VELQOR_ResultSetMetaData& metadata, int column,
                           kintar::KINTARCharset charset) {
  readName(type, metadata, column, charset, names[type]);
}

// The reset drops the pointers without freeing them, so buffers or a binding still held would
// leak. On false the record keeps only the column number, SQL type and length.
bool kintar_field::describe(VELQOR::VELQOR_ResultSetMetaData& metadata, int column, kintar::KINTARCharset charset,
                            kintar::ErrorState& state) {
  *this = kintar_field{};
  columnNumber = column;
  sqlType = metadata.getColumnType(column);
  describedLength = metadata.getColumnLength(column);
  kintar::TypeDescription description;
  if (!kintar::velqorToKINTARType(sqlType, describedLength, description, state)) {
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

bool kintar_field::describedAs(VELQOR::VELQOR_ResultSetMetaData& metadata, int column, kintar::KINTARCharset charset,
                               bool withNames) const {
  const std::int32_t type = metadata.getColumnType(column);
  // The values pass through the same casts and the same LOB rule as in describe. A scale of -1,
  // for instance, is held as 65535 and would never match if compared uncast.
  if (type != sqlType || metadata.getColumnLength(column) != describedLength ||
      (hasPrecision(type) ? static_cast<std::uint16_t>(metadata.getPrecision(column)) : 0) != precision ||
      static_cast<std::uint16_t>(metadata.getScale(column)) != scale) {
    return false;
  }
  // Nullability and names are read only when the reply described the result
  // anew (each a locked call, a name a conversion too): a column renamed with
  // its type kept is described anew then.
  if (!withNames) return true;
  if (metadata.isNullable(column) != nullable) return false;
  char name[NameSize];
  for (NameType kind : {ColumnName, Label, Table, Schema}) {
    readName(kind, metadata, column, charset, name);
    // strcmp would not do here: UCS-2 text has zero bytes inside, so it could stop after the first
    // character.
    if (std::memcmp(name, names[kind], NameSize) != 0) return false;
  }
  return true;
}

void kintar_field::fillColumnInfo(kintar_column_info& info) const noexcept {
  std::memset(&info, 0, sizeof info);
  // The pointers lead into this record's own arrays, so they hold only as long as the record lives
  // and show new text once it is described again.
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

bool kintar_field::bind(const kintar_data_value* value, bool beforeExecute, mion::allocator& allocator) {
  if (value == nullptr) {
    // Has to come before isBound is cleared: freeBinding reads the flag, and with 0 it would
    // deallocate the application's buffer.
    freeBinding(allocator);
    isBound = 0;
    boundBeforeExecute = 0;
    return true;
  }
  // A record already bound by the application is overwritten in place. One of the statement's own
  // goes first together with its buffer, whose pointer the copy below would lose. Only the record
  // is copied, so the application's buffer and arrays must stay valid while bound.
  if (binding == nullptr || !isBound) {
    freeBinding(allocator);
    binding = static_cast<kintar_data_value*>(allocator.allocateNoThrow(sizeof(kintar_data_value)));
    if (binding == nullptr) return false;
  }
  *binding = *value;
  isBound = 1;
  boundBeforeExecute = beforeExecute ? 1 : 0;
  return true;
}

// The pointer moves, and the source is cleared so that its FreeMembers can't free the record a
// second time. A binding already held here would be overwritten unfreed.
void kintar_field::takeBinding(kintar_field& from) noexcept {
  if (!from.isBound || from.binding == nullptr) return;
  binding = from.binding;
  isBound = 1;
  boundBeforeExecute = from.boundBeforeExecute;
  from.binding = nullptr;
  from.isBound = 0;
}

void kintar_field::freeBinding(mion::allocator& allocator) noexcept {
  if (binding == nullptr) return;
  if (!isBound && binding->buffer != nullptr) allocator.deallocate(binding->buffer);
  allocator.deallocate(binding);
  binding = nullptr;
}

void kintar_field::FreeMembers(mion::allocator& allocator) noexcept {
  if (placeholder != nullptr) allocator.deallocate(placeholder);
  placeholder = nullptr;
  if (indicators != nullptr) allocator.deallocate(indicators);
  indicators = nullptr;
  freeBinding(allocator);
  isBound = 0;
  elementSize = 0;
  pieces.release(allocator);
}

bool kintar_field::prepareFetchBuffers(std::uint32_t rows, kintar::KINTARCharset charset, mion::allocator& allocator,
                                       kintar::ErrorState& state) {
  const bool applicationBound = isBound && binding != nullptr;
  if (applicationBound) {
    if (!kintar::kintarToVELQORHostType(kintar::kindOf(*binding), nativeType, charset, hostType, state)) return false;
    hostType = kintar::convertBlobTypeToNoneBlobType(hostType);
  } else {
    if (!kintar::velqorToVELQORHostType(sqlType, charset, hostType, state)) return false;
    // LOB columns are read as plain values until the statement can hand out LOB handles.
    hostType = kintar::convertBlobTypeToNoneBlobType(hostType);
  }
  // At least one row, since firstIndicator reads element 0.
  rows = std::max(rows, std::uint32_t(1));
  if (indicators != nullptr) allocator.deallocate(indicators);
  indicators = static_cast<std::int64_t*>(allocator.allocateNoThrow(sizeof(std::int64_t) * rows));
  if (placeholder != nullptr) allocator.deallocate(placeholder);
  // usesPlaceholder tests this pointer, so a column bound since the last call must not keep the
  // old one.
  placeholder = nullptr;
  elementSize = 0;
  placeholderHostType = VELQOR_HOSTTYPE_NOT_SET;
  if (!applicationBound) {
    // The same ten characters of room either way, so the same values warn of truncation.
    const bool widened = hostType == VELQOR_HOSTTYPE_ASCII && isText(nativeType);
    placeholderHostType = widened ? VELQOR_HOSTTYPE_UCS4_LE : hostType;
    // A widened column with 3 rows takes 40 * 3 = 120 bytes, any other 10 * 3 = 30.
    elementSize = widened ? PlaceholderSize * Ucs4Width : PlaceholderSize;
    placeholder = static_cast<unsigned char*>(allocator.allocateNoThrow(elementSize * rows));
  }
  if (indicators == nullptr || (!applicationBound && placeholder == nullptr)) {
    state.setOutOfMemory();
    return false;
  }
  std::fill(indicators, indicators + rows, std::int64_t(-1));
  return true;
}

std::int64_t kintar_field::firstIndicator() const noexcept {
  if (indicators == nullptr) return -1;
  const std::int64_t indicator = indicators[0];
  // The two host types differ only for a widened placeholder. There 12 bytes of UCS-4 give 12 / 4
  // = 3; zero and negative indicators pass through unchanged.
  const bool widened = usesPlaceholder() && placeholderHostType != hostType;
  return widened && indicator > 0 ? indicator / std::int64_t(Ucs4Width) : indicator;
}

VELQOR::VELQOR_ColumnIndicators kintar_field::shownIndicators(std::uint32_t rows) noexcept {
  VELQOR::VELQOR_ColumnIndicators shown;
  if (!isBound || binding == nullptr) return shown;
  shown.nullFlags = binding->is_null;
  firstLength = 0;
  // With several rows and no length array, no lengths are reported. For one row the address of
  // firstLength is handed out, so this record must not move before the fill.
  shown.lengths = binding->length != nullptr ? binding->length : rows <= 1 ? &firstLength : nullptr;
  shown.text = binding->type == A_STRING ? static_cast<char*>(binding->buffer) : nullptr;
  shown.size = static_cast<std::int64_t>(binding->buffer_size);
  // UCS-2 text ends in a zero unit.
  shown.terminatorSize = hostType == VELQOR_HOSTTYPE_UCS2_LE || hostType == VELQOR_HOSTTYPE_UCS2_BE ? 2 : 1;
  // Only firstIndicator reads the indicators back.
  shown.firstIndicatorOnly = true;
  return shown;
}

std::uint64_t kintar_field::terminatorSize(kintar::KINTARCharset charset) noexcept {
  return charset == kintar::CharsetAscii ? 1 : 2;
}

// Decides both the widening in prepareFetchBuffers and the bytes per character in valueBufferSize,
// so a type added here changes both.
bool kintar_field::isText(kintar_native_type nativeType) noexcept {
  switch (nativeType) {
    case DT_CHAR:
    case DT_VARCHAR1:
    case DT_NCHAR:
    case DT_NVARCHAR:
    case DT_CLOB:
    case DT_NCLOB:
    case DT_STRING:
    case DT_NSTRING:
    case DT_VARCHAR2:
    case DT_TEXT:
    case DT_SHORTTEXT:
    case DT_BINTEXT:
    case DT_ALPHANUM:
      return true;
    default:
      return false;
  }
}

// For a text column of kind A_STRING and length 5, ASCII gives 5 + 1 = 6 bytes, UCS-2 5 * 2 + 2 =
// 12 and UTF-8 5 * 4 + 2 = 22. A length of -1 counts as 0, and the result is at least 1.
std::uint64_t kintar_field::valueBufferSize(kintar::KINTARCharset charset, std::int64_t length) const noexcept {
  std::uint64_t size = length > 0 ? std::uint64_t(length) : 0;
  const bool text = isText(nativeType);
  if (!text && !isBinary(nativeType)) size = std::max(size, maxSize + 1);
  if (text && charset == kintar::CharsetUtf8) size *= 4;
  if (text && charset == kintar::CharsetUcs2) size *= 2;
  if (kind == A_STRING) size += terminatorSize(charset);
  return std::max(size, std::uint64_t(1));
}
