/*
 * Translates server type numbers into what an application is told about a value, and into the host
 * type used to move that value through a buffer. Each map is one switch over integers and keeps no
 * state, so the calls need no order, but the switches must agree. The native type that
 * velqorToKINTARType reports is in the numbering that kintarToVELQORHostType and isLobType read,
 * while velqorToVELQORHostType goes from the raw server number to a host type in one step. A new
 * server type therefore needs a case in several switches.
 */
#include "Interfaces/kintar/impl/TypeMaps.hpp"

#include <cstdio>

#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"
#include "Interfaces/kintar/impl/Records.hpp"

namespace kintar {

namespace {

// Max size reported for spatial values, and for variable-length binaries whose declared length is
// 0.
constexpr std::uint64_t UNBOUNDED = 2147483647;

void unhandledType(std::int32_t sqlType, ErrorState& state) {
  char message[128];
  std::snprintf(message, sizeof message, "Internal error: Unhandled VELQOR Type '%d'.", sqlType);
  state.set(message, ErrorState::INTERFACE_ERROR, nullptr);
}

// A plain cast with no lookup: it relies on the DT_ enumerators having the same numbers as the
// server types.
kintar_native_type native(std::int32_t sqlType) noexcept { return static_cast<kintar_native_type>(sqlType); }

// Any charset other than UTF-8 and UCS2 falls to ASCII, so a new charset needs its own branch here
// and in characterLobHost.
VELQOR_HostType characterHost(KINTARCharset charset) noexcept {
  return charset == CharsetUtf8   ? VELQOR_HOSTTYPE_UTF8
         : charset == CharsetUcs2 ? VELQOR_HOSTTYPE_UCS2_LE
                                  : VELQOR_HOSTTYPE_ASCII;
}

// Same choice as characterHost, for LOBs. convertBlobTypeToNoneBlobType turns each of these
// results back into its plain counterpart, so a host type added here needs a case there.
VELQOR_HostType characterLobHost(KINTARCharset charset) noexcept {
  return charset == CharsetUtf8   ? VELQOR_HOSTTYPE_UTF8_CLOB
         : charset == CharsetUcs2 ? VELQOR_HOSTTYPE_UCS2_CLOB_LE
                                  : VELQOR_HOSTTYPE_ASCII_CLOB;
}

}  // namespace

bool velqorToKINTARType(std::int32_t sqlType, std::int32_t length, TypeDescription& d, ErrorState& state) {
  // The max size set from length below is an input to the cases that follow: they pass it on, add
  // to it or replace it. It must be set before the switch.
  d.nativeType = native(sqlType);
  // Sign-extended: a negative length stays negative as a 64-bit pattern.
  d.maxSize = static_cast<std::uint64_t>(static_cast<std::int64_t>(length));
  // Takes maxSize by value, so a case can compute it from d.maxSize before that field is
  // overwritten.
  auto set = [&](kintar_data_type kind, std::int32_t nativeType, std::uint64_t maxSize) {
    d.kind = kind;
    d.nativeType = native(nativeType);
    d.maxSize = maxSize;
  };
  switch (sqlType) {
    case VELQOR_SQLTYPE_TINYINT:
    case VELQOR_SQLTYPE_BOOLEAN:
      set(A_UVAL8, sqlType, 1);
      break;
    case VELQOR_SQLTYPE_SMALLINT:
      set(A_VAL16, sqlType, 2);
      break;
    case VELQOR_SQLTYPE_INT:
      set(A_VAL32, sqlType, 4);
      break;
    case VELQOR_SQLTYPE_BIGINT:
      set(A_VAL64, sqlType, 8);
      break;
    // A declared length of 10 gives a max size of 13.
    case VELQOR_SQLTYPE_DECIMAL:
      // Room for every value of the column as text: sign, a zero before the
      // point when all digits are fraction, and the point.
      set(A_STRING, sqlType, d.maxSize + 3);
      break;
    case VELQOR_SQLTYPE_REAL:
    case VELQOR_SQLTYPE_DOUBLE:
      set(A_DOUBLE, sqlType, 8);
      break;
    case VELQOR_SQLTYPE_CHAR:
    case VELQOR_SQLTYPE_VARCHAR1:
    case VELQOR_SQLTYPE_STRING:
    case VELQOR_SQLTYPE_VARCHAR2:
    case VELQOR_SQLTYPE_ALPHANUM:
    case VELQOR_SQLTYPE_NCHAR:
    case VELQOR_SQLTYPE_NVARCHAR:
    case VELQOR_SQLTYPE_NSTRING:
    case VELQOR_SQLTYPE_SHORTTEXT:
    case VELQOR_SQLTYPE_CLOB:
    case VELQOR_SQLTYPE_NCLOB:
    case VELQOR_SQLTYPE_TEXT:
    case VELQOR_SQLTYPE_BINTEXT:
      set(A_STRING, sqlType, d.maxSize);
      break;
    // Reported as VARCHAR2, not as 36, which has no DT_ enumerator: kintarToVELQORHostType would
    // send 36 to its default and pick ASCII even on a UTF-8 connection. 37 becomes NVARCHAR for
    // the same reason.
    case 36:
      set(A_STRING, VELQOR_SQLTYPE_VARCHAR2, d.maxSize);
      break;
    case 37:
      set(A_STRING, VELQOR_SQLTYPE_NVARCHAR, d.maxSize);
      break;
    // Locators are described as BINTEXT, so isLobType accepts them and a string buffer gets a
    // character LOB host type. The DT_ locator numbers themselves appear in neither switch.
    case VELQOR_SQLTYPE_LOCATOR:
    case VELQOR_SQLTYPE_NLOCATOR:
      set(A_STRING, VELQOR_SQLTYPE_BINTEXT, d.maxSize);
      break;
    case VELQOR_SQLTYPE_BINARY:
    case VELQOR_SQLTYPE_BSTRING:
    case VELQOR_SQLTYPE_BLOB:
      set(A_BINARY, sqlType, d.maxSize);
      break;
    // Only a length of exactly 0 means no bound: 0 gives 2147483647, 16 stays 16. The fixed-size
    // BINARY above keeps a 0 as it is.
    case VELQOR_SQLTYPE_VARBINARY:
    case 38:
      set(A_BINARY, VELQOR_SQLTYPE_VARBINARY, length == 0 ? UNBOUNDED : d.maxSize);
      break;
    // From here to SECONDDATE the size is that of the text form and the declared length is
    // ignored: 10 for a date, 8 for a time, 19 for both with a separator (10 + 1 + 8), and 29
    // where a fraction of a second may follow.
    case VELQOR_SQLTYPE_DATE:
    case VELQOR_SQLTYPE_DAYDATE:
      set(A_STRING, sqlType, 10);
      break;
    case VELQOR_SQLTYPE_TIME:
    case VELQOR_SQLTYPE_SECONDTIME:
      set(A_STRING, sqlType, 8);
      break;
    case VELQOR_SQLTYPE_TIMESTAMP:
    case VELQOR_SQLTYPE_LONGDATE:
      set(A_STRING, sqlType, 29);
      break;
    case VELQOR_SQLTYPE_SECONDDATE:
      set(A_STRING, sqlType, 19);
      break;
    case VELQOR_SQLTYPE_ST_GEOMETRY:
    case VELQOR_SQLTYPE_ST_POINT:
      set(A_BINARY, sqlType, UNBOUNDED);
      break;
    default:
      // Replaces the cast number set at the top; kind is left untouched and maxSize still holds
      // the length.
      d.nativeType = DT_NOTYPE;
      unhandledType(sqlType, state);
      return false;
  }
  return true;
}

// The kind decides; nativeType matters only for A_BINARY and A_STRING. Whether a numeric kind
// suits the native type is not checked here: A_VAL32 gives INT4 even for a DT_DECIMAL. The kind
// comes as an integer because an application may have stored any number in its record.
bool kintarToVELQORHostType(std::int32_t kind, std::int32_t nativeType, KINTARCharset charset, VELQOR_HostType& host,
                            ErrorState& state) {
  switch (kind) {
    // Only these three types use the LOB host type; any other type bound as bytes, a DT_CLOB
    // included, gets plain BINARY.
    case A_BINARY:
      host = nativeType == DT_BLOB || nativeType == DT_ST_GEOMETRY || nativeType == DT_ST_POINT
                 ? VELQOR_HOSTTYPE_BLOB
                 : VELQOR_HOSTTYPE_BINARY;
      return true;
    case A_STRING:
      switch (nativeType) {
        case DT_CHAR:
        case DT_VARCHAR1:
        case DT_NCHAR:
        case DT_NVARCHAR:
        case DT_STRING:
        case DT_NSTRING:
        case DT_VARCHAR2:
        case DT_SHORTTEXT:
        case DT_ALPHANUM:
          host = characterHost(charset);
          return true;
        case DT_CLOB:
        case DT_NCLOB:
        case DT_TEXT:
        case DT_BINTEXT:
          host = characterLobHost(charset);
          return true;
        // Also reached by numbers and binary types bound as text, such as DT_INT or DT_BLOB, so
        // A_STRING gets a host type for every native type.
        default:
          // Decimals, dates and times travel as ASCII text whatever the charset.
          host = VELQOR_HOSTTYPE_ASCII;
          return true;
      }
    case A_DOUBLE:
      host = VELQOR_HOSTTYPE_DOUBLE;
      return true;
    // The kinds count bits and the host types count bytes: A_VAL64 pairs with INT8, while A_VAL8
    // pairs with INT1.
    case A_VAL64:
      host = VELQOR_HOSTTYPE_INT8;
      return true;
    case A_UVAL64:
      host = VELQOR_HOSTTYPE_UINT8;
      return true;
    case A_VAL32:
      host = VELQOR_HOSTTYPE_INT4;
      return true;
    case A_UVAL32:
      host = VELQOR_HOSTTYPE_UINT4;
      return true;
    case A_VAL16:
      host = VELQOR_HOSTTYPE_INT2;
      return true;
    case A_UVAL16:
      host = VELQOR_HOSTTYPE_UINT2;
      return true;
    case A_VAL8:
      host = VELQOR_HOSTTYPE_INT1;
      return true;
    case A_UVAL8:
      host = VELQOR_HOSTTYPE_UINT1;
      return true;
    case A_FLOAT:
      host = VELQOR_HOSTTYPE_FLOAT;
      return true;
    // A_INVALID ends here too. The host is overwritten, so a caller does not keep a stale type
    // after a failure.
    default: {
      char message[64];
      std::snprintf(message, sizeof message, "Invalid KINTAR Type '%d'.", kind);
      state.set(message, ErrorState::INTERFACE_ERROR, nullptr);
      host = VELQOR_HOSTTYPE_NOT_SET;
      return false;
    }
  }
}

// For the types handled here the result matches velqorToKINTARType followed by
// kintarToVELQORHostType, so a column reads the same whether bound with its described kind or not.
// Keep the three in step when changing a case.
bool velqorToVELQORHostType(std::int32_t sqlType, KINTARCharset charset, VELQOR_HostType& host, ErrorState& state) {
  switch (sqlType) {
    case VELQOR_SQLTYPE_TINYINT:
    case VELQOR_SQLTYPE_BOOLEAN:
      host = VELQOR_HOSTTYPE_UINT1;
      return true;
    case VELQOR_SQLTYPE_SMALLINT:
      host = VELQOR_HOSTTYPE_INT2;
      return true;
    case VELQOR_SQLTYPE_INT:
      host = VELQOR_HOSTTYPE_INT4;
      return true;
    case VELQOR_SQLTYPE_BIGINT:
      host = VELQOR_HOSTTYPE_INT8;
      return true;
    // A REAL is widened to DOUBLE, in line with the A_DOUBLE kind and 8 bytes it is described
    // with.
    case VELQOR_SQLTYPE_REAL:
    case VELQOR_SQLTYPE_DOUBLE:
      host = VELQOR_HOSTTYPE_DOUBLE;
      return true;
    case VELQOR_SQLTYPE_CHAR:
    case VELQOR_SQLTYPE_VARCHAR1:
    case VELQOR_SQLTYPE_NCHAR:
    case VELQOR_SQLTYPE_NVARCHAR:
    case VELQOR_SQLTYPE_STRING:
    case VELQOR_SQLTYPE_NSTRING:
    case VELQOR_SQLTYPE_VARCHAR2:
    // The raw numbers 36, 37 and 38 must be listed here, since this switch sees the server's type
    // before any replacement by velqorToKINTARType.
    case 36:
    case 37:
    case VELQOR_SQLTYPE_SHORTTEXT:
    case VELQOR_SQLTYPE_ALPHANUM:
      host = characterHost(charset);
      return true;
    case VELQOR_SQLTYPE_BINARY:
    case VELQOR_SQLTYPE_VARBINARY:
    case VELQOR_SQLTYPE_BSTRING:
    case 38:
      host = VELQOR_HOSTTYPE_BINARY;
      return true;
    case VELQOR_SQLTYPE_DECIMAL:
    case VELQOR_SQLTYPE_DATE:
    case VELQOR_SQLTYPE_TIME:
    case VELQOR_SQLTYPE_TIMESTAMP:
    case VELQOR_SQLTYPE_LONGDATE:
    case VELQOR_SQLTYPE_SECONDDATE:
    case VELQOR_SQLTYPE_DAYDATE:
    case VELQOR_SQLTYPE_SECONDTIME:
      host = VELQOR_HOSTTYPE_ASCII;
      return true;
    case VELQOR_SQLTYPE_CLOB:
    case VELQOR_SQLTYPE_NCLOB:
    case VELQOR_SQLTYPE_TEXT:
    case VELQOR_SQLTYPE_BINTEXT:
      host = characterLobHost(charset);
      return true;
    case VELQOR_SQLTYPE_BLOB:
    case VELQOR_SQLTYPE_ST_GEOMETRY:
    case VELQOR_SQLTYPE_ST_POINT:
      host = VELQOR_HOSTTYPE_BLOB;
      return true;
    default:
      unhandledType(sqlType, state);
      host = VELQOR_HOSTTYPE_NOT_SET;
      return false;
  }
}

VELQOR_HostType convertBlobTypeToNoneBlobType(VELQOR_HostType host) noexcept {
  switch (host) {
    case VELQOR_HOSTTYPE_BLOB:
      return VELQOR_HOSTTYPE_BINARY;
    case VELQOR_HOSTTYPE_ASCII_CLOB:
      return VELQOR_HOSTTYPE_ASCII;
    case VELQOR_HOSTTYPE_UTF8_CLOB:
      return VELQOR_HOSTTYPE_UTF8;
    case VELQOR_HOSTTYPE_UCS2_CLOB_LE:
      return VELQOR_HOSTTYPE_UCS2_LE;
    // Host types that are not LOBs pass unchanged, so a caller need not test first and a second
    // call changes nothing.
    default:
      return host;
  }
}

// Expects the native type as velqorToKINTARType reports it: a raw DT_LOCATOR answers false, its
// reported BINTEXT true. These are the types for which kintarToVELQORHostType can choose a LOB
// host type, so the two lists must change together.
bool isLobType(std::int32_t nativeType) noexcept {
  switch (nativeType) {
    case DT_CLOB:
    case DT_NCLOB:
    case DT_BLOB:
    case DT_TEXT:
    case DT_BINTEXT:
    case DT_ST_GEOMETRY:
    case DT_ST_POINT:
      return true;
    default:
      return false;
  }
}

}  // namespace kintar
