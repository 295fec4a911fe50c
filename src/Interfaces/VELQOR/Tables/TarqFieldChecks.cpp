// The field descriptions of a table against the statement's metadata: each
// column claimed once, each field's TARQ type able to carry its column's SQL
// type, fields without a column of a type that has an initial value.

#include <cstdio>

#include "Interfaces/Foundation/Error/ErrorCode.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "Interfaces/VELQOR/Tables/TarqTypes.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"

namespace VELQOR {

namespace {

// The shift is done in 64 bits because codes pass 31: TYPCDAY is 36. A negative code would make
// the shift undefined, so callers holding a field's own type check its range first.
constexpr std::uint64_t bit(int type) { return std::uint64_t(1) << type; }

// Compatible TARQ types of an SQL type as a bit set over the type codes.
std::uint64_t compatibleTarqTypes(VELQOR_SQLType sqlType) {
  // The number types shared by the integer, decimal and DOUBLE columns; the cases below add to
  // them the date and time codes that fit the column's width.
  constexpr std::uint64_t integers =
      bit(TYPP) | bit(TYPFLOAT) | bit(TYPINT) | bit(TYPINT2) | bit(TYPINT1) | bit(TYPINT8);
  switch (int(sqlType)) {
    case 1:  // TINYINT
      // Narrower than the other integer columns: TYPINT is refused here, though SMALLINT takes it.
      return bit(TYPINT1);
    case 2:  // SMALLINT
      return integers | bit(TYPMIN) | bit(TYPCDAY);
    case 3:  // INT
      return integers | bit(TYPDAY) | bit(TYPSEC) | bit(TYPMONTH) | bit(TYPWEEK);
    case 4:  // BIGINT
      return integers | bit(TYPUTCL) | bit(TYPUTCS) | bit(TYPUTCM);
    case 5:   // DECIMAL
    case 76:  // FIXED16
    case 81:  // FIXED8
    case 82:  // FIXED12
      return integers | bit(TYPDECF16) | bit(TYPDECF34);
    case 7:  // DOUBLE
      return integers;
    case 9:   // VARCHAR1
    case 11:  // NVARCHAR
    case 35:  // VARCHAR2
    case 36:
      return bit(TYPC) | bit(TYPDATE) | bit(TYPTIME) | bit(TYPNUM) | bit(TYPCSTRING);
    case 13:  // VARBINARY
      return bit(TYPX) | bit(TYPXSTRING) | bit(TYPDECF16) | bit(TYPDECF34);
    case 14:  // DATE
    case 63:  // DAYDATE
      return bit(TYPDATE);
    case 15:  // TIME
    case 64:  // SECONDTIME
      return bit(TYPTIME);
    case 16:  // TIMESTAMP
    case 61:  // LONGDATE
      return bit(TYPUTCL);
    case 26:  // NCLOB
      return bit(TYPC) | bit(TYPCSTRING);
    case 27:  // BLOB
      return bit(TYPX) | bit(TYPXSTRING);
    default:
      // The empty set, so a column of a type not listed above fits no field.
      return 0;
  }
}

// INDEX is printed from 1, while the errors raised by the consistency check give the field's index
// from 0.
void traceDescriptor(ostream& os, const PlxItabDescriptor_v0_0& descriptor) {
  os << "PLX ITAB DESCRIPTOR:\n" << descriptor << "\n";
  os << "INDEX IS_BOX TARQ_TYPE         DEC   FSIZE  OFFSET COL_POS\n";
  for (unsigned j = 0; j < descriptor.fcnt; ++j) {
    const VELQOR_ItabFieldDescriptor& field = descriptor.fields[j];
    char line[160];
    std::snprintf(line, sizeof line, "%-5u %-6s %-17s %-5u %-6u %-6u %-6d \n", j + 1, field.isBox ? "TRUE" : "FALSE",
                  tarqTypeName(field.type), unsigned(field.decimals), field.fieldSize, field.offset,
                  field.columnPosition);
    os << line;
  }
  os.flush();
}

}  // namespace

// The names are indexed by code, so their order must follow the TarqType enum. The last entry, for
// TYPE_COUNT itself, is why 38 still has a name.
const char* tarqTypeName(std::int8_t type) noexcept {
  static const char* const names[] = {
      "TYPC",      "TYPDATE", "TYPP",       "TYPTIME",    "TYPX",       "TYPTABH", "TYPNUM",    "TYPFLOAT",
      "TYPINT",    "TYPINT2", "TYPINT1",    "TYPW",       "TYP1",       "TYP2",    "TYPSTRUC1", "TYPSTRUC2",
      "TYPREF",    "TYPOBJ1", "TYPOBJ2",    "TYPCSTRING", "TYPXSTRING", "TYPFREF", "TYPIREF",   "TYPDECF16",
      "TYPDECF34", "TYPBREF", "TYPBREFGEN", "TYPINT8",    "TYPDAY",     "TYPSEC",  "TYPUTCL",   "TYPUTCS",
      "TYPUTCM",   "TYPMIN",  "TYPMONTH",   "TYPWEEK",    "TYPCDAY",    "TYPnull", "TYPE_COUNT"};
  // Catches a code added without its name, but not two names in the wrong order.
  static_assert(sizeof names / sizeof names[0] == TYPE_COUNT + 1);
  return type >= 0 && type <= TYPE_COUNT ? names[type] : "UNKNOWN TARQ TYPE";
}

// The range test comes first because the shift in bit() needs a valid code. For example, SQL type
// 3 (INT) with TYPDAY (28) finds bit 28 set and passes, while SQL type 1 (TINYINT) has only bit 10
// and refuses it.
bool PreparedStatement::checkTarqTypeCompatibility(VELQOR_SQLType sqlType, std::int8_t tarqType) {
  return tarqType >= 0 && tarqType < TYPE_COUNT && (compatibleTarqTypes(sqlType) & bit(tarqType)) != 0;
}

// Takes the types that some SQL type accepts, and TYPBREF besides, which no column type accepts:
// such a field passes only without a column.
bool PreparedStatement::checkInitialTarqTypeSupported(std::int8_t tarqType) {
  constexpr std::uint64_t supported = bit(TYPC) | bit(TYPDATE) | bit(TYPP) | bit(TYPTIME) | bit(TYPX) | bit(TYPNUM) |
                                      bit(TYPFLOAT) | bit(TYPINT) | bit(TYPINT2) | bit(TYPINT1) | bit(TYPCSTRING) |
                                      bit(TYPXSTRING) | bit(TYPDECF16) | bit(TYPDECF34) | bit(TYPBREF) | bit(TYPINT8) |
                                      bit(TYPDAY) | bit(TYPSEC) | bit(TYPUTCL) | bit(TYPUTCS) | bit(TYPUTCM) |
                                      bit(TYPMIN) | bit(TYPMONTH) | bit(TYPWEEK) | bit(TYPCDAY);
  return tarqType >= 0 && tarqType < TYPE_COUNT && (supported & bit(tarqType)) != 0;
}

// Walks the fields once and stops at the first error, so initialFieldCount is complete only on
// VELQOR_OK. With three result columns and positions 0, -1, 2, 5, it marks columns 0 and 2, counts
// one initial field and skips the last. Column 1, which no field claims, is not reported.
VELQOR_Retcode PreparedStatement::checkTarqTargetFieldConsistency(const PlxItabDescriptor_v0_0& descriptor,
                                                                  std::uint16_t& initialFieldCount, bool isInsert) {
  ParameterMetaData* parameters = isInsert ? getParameterMetaData() : nullptr;
  // Missing metadata gives zero columns. Every field with a position is then skipped below, before
  // parameters or m_parseInfo would be dereferenced.
  const int columns =
      isInsert ? (parameters ? parameters->getParameterCount() : 0) : (m_parseInfo ? m_parseInfo->getColumnCount() : 0);
  // One mark per column, set once a field has claimed it.
  mion::vector<unsigned char> marks(getAllocator());
  try {
    marks.resize(std::size_t(columns), 0);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  if (ostream* os = statementSqlTrace(getConnectionTracer(), Trace::Info)) traceDescriptor(*os, descriptor);
  initialFieldCount = 0;
  for (unsigned j = 0; j < descriptor.fcnt; ++j) {
    const VELQOR_ItabFieldDescriptor& field = descriptor.fields[j];
    const int position = field.columnPosition;
    // A negative position means the field has no column. An insert refuses it; otherwise its type
    // must be one that has an initial value.
    if (position < 0) {
      if (isInsert) {
        m_error.setRuntimeError(*this, ERR_ITAB_INITIAL_FIELD, int(j));
        return VELQOR_NOT_OK;
      }
      if (!checkInitialTarqTypeSupported(field.type)) {
        // The code is reported as unsigned, so a type of -1 appears as 255 beside the name for
        // unknown types.
        m_error.setRuntimeError(*this, ERR_ITAB_UNSUPPORTED_TYPE, int(j), tarqTypeName(field.type),
                                int(std::uint8_t(field.type)));
        return VELQOR_NOT_OK;
      }
      ++initialFieldCount;
      continue;
    }
    // A field past the statement's columns is left to the server.
    if (position >= columns) continue;
    // Positions at or past the column count never get here, so two fields may share one of those
    // unnoticed.
    if (marks[std::size_t(position)] != 0) {
      m_error.setRuntimeError(*this, ERR_ITAB_COLUMN_REFERENCED_TWICE, position);
      return VELQOR_NOT_OK;
    }
    marks[std::size_t(position)] = 1;
    VELQOR_SQLType sqlType = VELQOR_SQLTYPE_UNKNOWN;
    if (isInsert) {
      // The descriptor counts columns from 0, the metadata from 1.
      sqlType = parameters->getParameterType(position + 1);
    } else if (const Conversion::Translator* column = m_parseInfo->getColumnTranslator(unsigned(position) + 1)) {
      sqlType = static_cast<VELQOR_SQLType>(column->typeCode);
    }
    // Comes after the claim check, so a second field on a column is reported as a duplicate even
    // when its type would not fit either.
    if (!checkTarqTypeCompatibility(sqlType, field.type)) {
      m_error.setRuntimeError(*this, ERR_ITAB_TYPES_INCOMPATIBLE, sqltype_tostr(sqlType), int(sqlType), position,
                              tarqTypeName(field.type), int(std::uint8_t(field.type)), int(j));
      return VELQOR_NOT_OK;
    }
  }
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::checkTarqTargetFieldConsistency(VELQOR_ItabDescriptor& descriptor) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), Trace::Info)) traceDescriptor(*os, descriptor);
  return VELQOR_OK;
}

}  // namespace VELQOR
