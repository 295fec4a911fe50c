/*
 * Turns host type and SQL type codes into display names by direct lookup in two constant tables,
 * whose position is the code itself. Both lookups check the code against the table size first and
 * fall back to one shared text, so a caller can't tell a gap in a table from a code beyond its
 * end. The results point to string literals: they stay valid for as long as the library is loaded
 * and must not be freed.
 */
#include "Interfaces/VELQOR/Values/DataTypes.hpp"

namespace VELQOR {

namespace {

// Fills the gaps in both tables, so that each later name keeps its index and no entry is null.
constexpr const char* Unknown = "UNKNOWN";

// Indexed by host type 0..44; 100 is handled apart.
const char* const HostTypeNames[] = {"*** NOT SET ***",
                                     "BINARY",
                                     "ASCII",
                                     Unknown,
                                     "UTF8",
                                     "UINT1",
                                     "INT1",
                                     "UINT2",
                                     "INT2",
                                     "UINT4",
                                     "INT4",
                                     "UINT8",
                                     "INT8",
                                     "DOUBLE",
                                     "FLOAT",
                                     "DATE",
                                     "TIME",
                                     "TIMESTAMP",
                                     "NUMERIC",
                                     "GUID",
                                     "UCS2 (BE)",
                                     "UCS2 (LE)",
                                     "BLOB",
                                     "ASCII CLOB",
                                     "UTF8 CLOB",
                                     "UCS2 CLOB (BE)",
                                     "UCS2 CLOB (LE)",
                                     "TARQ STREAM",
                                     "RAW HEX",
                                     "DECIMAL",
                                     "PACKED(8,3)",
                                     "PACKED(15,3)",
                                     "QUVTIMESTAMP",
                                     Unknown,
                                     "DECFLOAT(IBM)",
                                     Unknown,
                                     Unknown,
                                     "CESU8",
                                     Unknown,
                                     Unknown,
                                     Unknown,
                                     "UCS4 BE",
                                     "UCS4 LE",
                                     "DECFLOAT(INTEL)",
                                     "TARQ ITAB"};
// Catches a name added or dropped, which would shift those after it, but not two names swapped:
// count the position when editing. DECFLOAT(INTEL), for one, must stay at 43 and TARQ ITAB at 44.
static_assert(sizeof(HostTypeNames) / sizeof(HostTypeNames[0]) == 45);

// Indexed by wire type code 0..82. Code 8 has no SQL type name.
const char* const SqlTypeNames[] = {
    "NULL",        "TINYINT",     "SMALLINT",  "INT",       "BIGINT",      "DECIMAL",      "REAL",
    "DOUBLE",      Unknown,       "VARCHAR1",  "NCHAR",     "NVARCHAR",    "BINARY",       "VARBINARY",
    "DATE",        "TIME",        "TIMESTAMP", "TIME_TZ",   "TIME_LTZ",    "TIMESTAMP_TZ", "TIMESTAMP_LTZ",
    "INTERVAL_YM", "INTERVAL_DS", "ROWID",     "UROWID",    "CLOB",        "NCLOB",        "BLOB",
    "BOOLEAN",     "STRING",      "NSTRING",   "LOCATOR",   "NLOCATOR",    "BSTRING",      "DECIMAL_DIGIT_ARRAY",
    "VARCHAR2",    Unknown,       Unknown,     Unknown,     Unknown,       Unknown,        Unknown,
    Unknown,       Unknown,       Unknown,     "TABLE",     Unknown,       Unknown,        "TARQSTREAM",
    "TARQSTRUCT",  Unknown,       "TEXT",      "SHORTTEXT", "BINTEXT",     Unknown,        "ALPHANUM",
    Unknown,       Unknown,       Unknown,     Unknown,     Unknown,       "LONGDATE",     "SECONDDATE",
    "DAYDATE",     "SECONDTIME",  Unknown,     Unknown,     Unknown,       Unknown,        Unknown,
    Unknown,       Unknown,       Unknown,     Unknown,     "ST_GEOMETRY", "ST_POINT",     "FIXED16",
    "TARQ_ITAB",   Unknown,       Unknown,     Unknown,     "FIXED8",      "FIXED12"};
// Rows hold seven names, so a row starts at a multiple of 7: TARQSTRUCT opens the eighth row and
// has code 49, and FIXED12 ends the table at 82.
static_assert(sizeof(SqlTypeNames) / sizeof(SqlTypeNames[0]) == 83);

}  // namespace

const char* hosttype_tostr(VELQOR_HostType type) noexcept {
  // As unsigned, a negative value becomes a very large one, so the single upper bound check below
  // covers both ends of the table.
  const auto value = static_cast<unsigned>(type);
  // Must come before the table lookup: the value lies past the last index, 44, and would otherwise
  // come out as UNKNOWN.
  if (value == VELQOR_HOSTTYPE_USERDEFINED) {
    return "USERDEFINED";
  }
  return value < sizeof(HostTypeNames) / sizeof(HostTypeNames[0]) ? HostTypeNames[value] : Unknown;
}

const char* sqltype_tostr(VELQOR_SQLType type) noexcept {
  const auto value = static_cast<unsigned>(type);
  // Code 82 still reads the table and gives FIXED12, while 83 is out of range and gives UNKNOWN,
  // the same text that code 8 finds inside the table.
  return value < sizeof(SqlTypeNames) / sizeof(SqlTypeNames[0]) ? SqlTypeNames[value] : Unknown;
}

}  // namespace VELQOR
