// The output path of the translator base: one value of a LOB column or LOB
// output parameter into the application's buffer. getData checks the binding
// and the NULL value, translateOutput hands the rest to the operation of the
// host type, which only the LOB translator overrides; the base refuses them.

#include <cstring>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ResultDataIterator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// Takes the raw byte of a type code, so the LOB refusals at the end of the file can put the SQL
// type's name into their error text.
const char* sqlName(std::uint8_t code) noexcept { return sqltype_tostr(static_cast<VELQOR_SQLType>(code)); }

// The zero terminator a NULL value leaves in a character buffer: 0 for the
// host types without one (binary and CESU-8 among them).
std::int64_t terminatorWidth(VELQOR_HostType hostType) noexcept {
  // The result serves getData twice, as the number of bytes to clear and as the smallest buffer
  // that gets cleared. A UCS-2 buffer of 1 byte is therefore left alone, since 1 is less than 2.
  switch (hostType) {
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_ASCII_7BIT:
      return 1;
    case VELQOR_HOSTTYPE_UCS2_BE:
    case VELQOR_HOSTTYPE_UCS2_LE:
      return 2;
    case VELQOR_HOSTTYPE_UCS4_BE:
    case VELQOR_HOSTTYPE_UCS4_LE:
      return 4;
    // LOB host types land here too, so a NULL value leaves the application's LOB record unwritten
    // and is reported through the length indicator.
    default:
      return 0;
  }
}

// Two closed ranges of enumerators, so the answer depends on the order of the enumeration. The
// result picks the sign of the selector in translateOutput: a LOB host type outside both ranges
// would be looked up among the plain host types and find no case there.
bool isLOBHostType(VELQOR_HostType hostType) noexcept {
  return (hostType >= VELQOR_HOSTTYPE_BLOB && hostType <= VELQOR_HOSTTYPE_UCS2_CLOB_LE) ||
         (hostType >= VELQOR_HOSTTYPE_UTF16_CLOB_BE && hostType <= VELQOR_HOSTTYPE_CESU8_CLOB);
}

}  // namespace

// The order of the checks matters. The binding comes first, then the column and its NULL state,
// then the buffer pointer and the offset, and the conversion last. A NULL value returns before the
// buffer is checked, so it can be fetched with a null buffer. Without a row the column and NULL
// steps are skipped and value stays null on its way to translateOutput, which also gets the
// reader.
VELQOR_Retcode Translator::getData(ResultDataIterator* row, void* buffer, std::int64_t* lengthIndicator,
                                   std::int64_t bufferLength, const Parameter& binding, std::int64_t& offset,
                                   std::int64_t& dataOffset, TranslatorHost& item, ReadLOB* reader) {
  QESA_TRANSLATOR_FRAME(item, "Translator::getData");
  // Runs before a bufferLength of -1 is replaced, so the trace shows the length as the caller
  // passed it. The length indicator is printed as an address, not as the number it points to.
  if (frame.isReturnTraceable() &&
      TraceFlags::isTraceFlagLevelEnabled(frame.getTracer()->getTraceLevelWord(), Trace::Debug, Trace::DebugLevel)) {
    if (auto* os = frame.getTracer()->getStream()) {
      *os << "lengthindicator=" << static_cast<const void*>(lengthIndicator) << "\noffset=" << offset
          << "\ndataoffset=" << dataOffset << "\ndatalength=" << bufferLength << "\n";
    }
  }
  const VELQOR_HostType hostType = binding.getHostType();
  // Tested before anything else is done with the binding, because the later steps all choose their
  // behaviour by host type.
  if (hostType == VELQOR_HOSTTYPE_NOT_SET) {
    recordError(item, ERR_PARAMETER_NOT_BOUND, int(m_index));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // -1 asks for the length stored in the binding. A length of 0 is kept as it is, and for a host
  // type that is not a LOB it makes a null buffer acceptable further down.
  if (bufferLength == -1) bufferLength = binding.getBytesLength();
  const unsigned char* value = nullptr;
  if (row != nullptr) {
    bool protocolError = false;
    value = row->getColumnData(int(m_outputIndex), protocolError);
    // A null pointer has two causes, and protocolError, which starts as false, tells them apart: a
    // malformed result set, or no data at this column. A NULL value is neither of these; it
    // arrives as a non-null pointer that isNull judges.
    if (value == nullptr) {
      if (protocolError) {
        recordError(item, ERR_RESULTSET_PROTOCOL_ERROR);
      } else {
        recordError(item, ERR_NO_DATA_AT_COLUMN, int(m_index));
      }
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    bool valueIsNull = false;
    // An override of isNull may throw when it meets an indicator it cannot accept. Caught here,
    // the exception becomes an error on the item and does not reach the application.
    try {
      valueIsNull = isNull(value, item);
    } catch (const mion::exception& e) {
      setBadNullIndicatorValueError(e, hostType, item);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    // NULL ends the call with VELQOR_OK, and neither offset is touched. The indicator is optional,
    // so it is tested before the write.
    if (valueIsNull) {
      if (lengthIndicator != nullptr) *lengthIndicator = Parameter::NullData;
      const std::int64_t width = terminatorWidth(hostType);
      // The terminator is written only if the binding asks for one and it fits whole. With UCS-4
      // and a bufferLength of 10 the first 4 bytes become zero; with a bufferLength of 3 nothing
      // is written.
      if (buffer != nullptr && binding.isTerminate() && width != 0 && bufferLength >= width) {
        std::memset(buffer, 0, std::size_t(width));
      }
      return trace_return_1(VELQOR_OK, frame);
    }
  }
  // Worked out once, because the pointer check, the offset check and the dispatch must agree on
  // it.
  const bool lobHostType = isLOBHostType(hostType);
  // A LOB host type's record is written whatever its length says.
  if (buffer == nullptr && (bufferLength != 0 || lobHostType)) {
    // A null buffer with length 0 gets past this check for plain host types, so an operation may
    // be called with nowhere to write. For a LOB host type it never does, because translateOutput
    // dereferences the buffer as a LOBData record.
    recordError(item, ERR_PARAMETER_NULL_POINTER, int(m_index));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // A handle starts at the value's beginning: no piecewise reads (a negative position is as far off).
  if (lobHostType && static_cast<std::uint64_t>(offset) > 1) {
    // Offsets 0 and 1 pass and 2 is refused. The unsigned cast turns -1 into 18446744073709551615,
    // so the single comparison with 1 catches negative offsets as well.
    recordError(item, ERR_PIECEWISE_READ_NOT_ALLOWED, int(m_index));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // Covers the throw in translateOutput's default branch, and the same exception type if it comes
  // out of an operation. Other exception types pass through to the caller.
  try {
    return trace_return_1(translateOutput(lobHostType, value, buffer, bufferLength, lengthIndicator, item,
                                          binding.isTerminate(), hostType, reader, offset, dataOffset),
                          frame);
  } catch (const mion::invalid_argument&) {
    recordError(item, ERR_INVALID_HOST_TYPE, hosttype_tostr(hostType), int(m_index));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
}

// Expects the checks of getData to be done, above all the non-null buffer for LOB host types. The
// append operations get offset and dataOffset, while the LOB operations get no offset, since a
// handle starts at the beginning of the value.
VELQOR_Retcode Translator::translateOutput(bool lobHostType, const unsigned char* value, void* buffer,
                                           std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                           TranslatorHost& item, bool terminate, VELQOR_HostType hostType,
                                           ReadLOB* reader, std::int64_t& offset, std::int64_t& dataOffset) {
  QESA_TRANSLATOR_FRAME(item, "Translator::translateOutput");
  char* out = static_cast<char*>(buffer);
  VELQOR_Retcode rc;
  // Negating LOB host types gives them labels of their own in one switch. The flag and the host
  // type have to match: a LOB type passed with lobHostType false is looked up as a positive number
  // and falls to the default.
  switch (lobHostType ? -int(hostType) : int(hostType)) {
    // Binary output has no terminator, so terminate is not passed on.
    case VELQOR_HOSTTYPE_BINARY:
      rc = appendBinaryOutput(value, out, bufferLength, lengthIndicator, item, dataOffset, offset, reader);
      break;
    // Both ASCII host types share one operation, and the flag after terminate tells it whether the
    // host is the 7-bit one. The optional last pointer is not used on this path.
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_ASCII_7BIT:
      rc = appendAsciiOutput(value, out, bufferLength, lengthIndicator, terminate,
                             hostType == VELQOR_HOSTTYPE_ASCII_7BIT, item, dataOffset, offset, reader, nullptr);
      break;
    case VELQOR_HOSTTYPE_UTF8:
      rc = appendUTF8Output(value, out, bufferLength, lengthIndicator, terminate, item, dataOffset, offset, reader);
      break;
    case VELQOR_HOSTTYPE_CESU8:
      rc = appendCESU8Output(value, out, bufferLength, lengthIndicator, terminate, item, dataOffset, offset, reader);
      break;
    // UCS-2 passes its byte order as a flag to one operation, whereas UCS-4 has an operation for
    // each byte order.
    case VELQOR_HOSTTYPE_UCS2_BE:
    case VELQOR_HOSTTYPE_UCS2_LE:
      rc = appendUCS2Output(value, out, hostType == VELQOR_HOSTTYPE_UCS2_LE, bufferLength, lengthIndicator, terminate,
                            item, dataOffset, offset, reader);
      break;
    case VELQOR_HOSTTYPE_UCS4_BE:
      rc = appendUCS4BEOutput(value, out, bufferLength, lengthIndicator, terminate, item, dataOffset, offset, reader);
      break;
    case VELQOR_HOSTTYPE_UCS4_LE:
      rc = appendUCS4LEOutput(value, out, bufferLength, lengthIndicator, terminate, item, dataOffset, offset, reader);
      break;
    // From here on the buffer is a LOBData record and not a run of characters, so bufferLength and
    // terminate have no part in the call.
    case -VELQOR_HOSTTYPE_BLOB:
      rc = translateBinaryLOBOutput(value, *static_cast<LOBData*>(buffer), lengthIndicator, item, dataOffset, reader);
      break;
    case -VELQOR_HOSTTYPE_ASCII_CLOB:
      rc = translateAsciiLOBOutput(value, *static_cast<LOBData*>(buffer), lengthIndicator, item, dataOffset, reader);
      break;
    case -VELQOR_HOSTTYPE_UTF8_CLOB:
      rc = translateUTF8LOBOutput(value, *static_cast<LOBData*>(buffer), lengthIndicator, item, dataOffset, reader);
      break;
    case -VELQOR_HOSTTYPE_UCS2_CLOB_BE:
    case -VELQOR_HOSTTYPE_UCS2_CLOB_LE:
      rc = translateUCS2LOBOutput(value, *static_cast<LOBData*>(buffer), hostType == VELQOR_HOSTTYPE_UCS2_CLOB_LE,
                                  lengthIndicator, item, dataOffset, reader);
      break;
    // Also reached by LOB host types without a negated label above, such as
    // VELQOR_HOSTTYPE_CESU8_CLOB. getData turns the exception into ERR_INVALID_HOST_TYPE with the
    // host type's name.
    default:
      mion::tThrow(mion::invalid_argument(__FILE__, __LINE__));
  }
  // Truncation and a request for more data are normal results of reading in pieces, so they count
  // with VELQOR_OK. Any other code gets the value traced, and rc itself is returned unchanged.
  if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC && rc != VELQOR_NEED_DATA) {
    Tracer* tracer = item.getTranslatorTracer();
    // The null test has to come first, as isTraced is called on the pointer. The relaxed load is
    // enough because the flag only decides whether to trace and guards no other data.
    if (tracer != nullptr && g_isAnyTracingEnabled.load(std::memory_order_relaxed) && tracer->isTraced(Trace::Sql)) {
      traceReadData(value, item);
    }
  }
  return trace_return_1(rc, frame);
}

// --- the base operations: only the LOB translator reads values this way ---

bool Translator::isNull(const unsigned char*, TranslatorHost& item) {
  // The base never looks at the value and reports it as not NULL, so getData goes on to the
  // conversion and its refusal.
  QESA_TRANSLATOR_FRAME(item, "Translator::isNull");
  return trace_return_1(false, frame);
}

// Makes one refusing member. The parameter list travels as __VA_ARGS__ because it contains commas,
// and it must name its host parameter item, since the body uses that name. The other parameters
// stay unnamed: buffer, length indicator and offsets are left as they were.
#define QESA_REFUSE_APPEND_OUTPUT(Name, ...)                            \
  VELQOR_Retcode Translator::Name(__VA_ARGS__) {                        \
    QESA_TRANSLATOR_FRAME(item, "Translator::" #Name);                  \
    recordError(item, ERR_PIECEWISE_READ_NOT_ALLOWED, int(getIndex())); \
    return trace_return_1(VELQOR_NOT_OK, frame);                        \
  }
// Each list has to repeat the declaration in the class exactly, or the definition matches no
// member. The refusals return VELQOR_NOT_OK, so translateOutput takes its tracing branch after
// them.
QESA_REFUSE_APPEND_OUTPUT(appendBinaryOutput, const unsigned char*, char*, std::int64_t, std::int64_t*,
                          TranslatorHost& item, std::int64_t&, std::int64_t&, ReadLOB*)
QESA_REFUSE_APPEND_OUTPUT(appendAsciiOutput, const unsigned char*, char*, std::int64_t, std::int64_t*, bool, bool,
                          TranslatorHost& item, std::int64_t&, std::int64_t&, ReadLOB*, unsigned int*)
QESA_REFUSE_APPEND_OUTPUT(appendUTF8Output, const unsigned char*, char*, std::int64_t, std::int64_t*, bool,
                          TranslatorHost& item, std::int64_t&, std::int64_t&, ReadLOB*)
QESA_REFUSE_APPEND_OUTPUT(appendCESU8Output, const unsigned char*, char*, std::int64_t, std::int64_t*, bool,
                          TranslatorHost& item, std::int64_t&, std::int64_t&, ReadLOB*)
QESA_REFUSE_APPEND_OUTPUT(appendUCS4LEOutput, const unsigned char*, char*, std::int64_t, std::int64_t*, bool,
                          TranslatorHost& item, std::int64_t&, std::int64_t&, ReadLOB*)
QESA_REFUSE_APPEND_OUTPUT(appendUCS4BEOutput, const unsigned char*, char*, std::int64_t, std::int64_t*, bool,
                          TranslatorHost& item, std::int64_t&, std::int64_t&, ReadLOB*)
QESA_REFUSE_APPEND_OUTPUT(appendUCS2Output, const unsigned char*, char*, bool, std::int64_t, std::int64_t*, bool,
                          TranslatorHost& item, std::int64_t&, std::int64_t&, ReadLOB*)
#undef QESA_REFUSE_APPEND_OUTPUT

// No handle is made: the record names none.
#define QESA_REFUSE_LOB_OUTPUT(Name, HostType, ...)                                                                \
  VELQOR_Retcode Translator::Name(__VA_ARGS__) {                                                                   \
    QESA_TRANSLATOR_FRAME(item, "Translator::" #Name);                                                             \
    lob.lob = nullptr;                                                                                             \
    recordError(item, ERR_CONVERSION_NOT_SUPPORTED, int(getIndex()), sqlName(typeCode), hosttype_tostr(HostType)); \
    return trace_return_1(VELQOR_NOT_OK, frame);                                                                   \
  }
QESA_REFUSE_LOB_OUTPUT(translateBinaryLOBOutput, VELQOR_HOSTTYPE_BLOB, const unsigned char*, LOBData& lob,
                       std::int64_t*, TranslatorHost& item, std::int64_t, ReadLOB*)
QESA_REFUSE_LOB_OUTPUT(translateAsciiLOBOutput, VELQOR_HOSTTYPE_ASCII_CLOB, const unsigned char*, LOBData& lob,
                       std::int64_t*, TranslatorHost& item, std::int64_t, ReadLOB*)
QESA_REFUSE_LOB_OUTPUT(translateUCS2LOBOutput,
                       littleEndian ? VELQOR_HOSTTYPE_UCS2_CLOB_LE : VELQOR_HOSTTYPE_UCS2_CLOB_BE, const unsigned char*,
                       LOBData& lob, bool littleEndian, std::int64_t*, TranslatorHost& item, std::int64_t, ReadLOB*)
QESA_REFUSE_LOB_OUTPUT(translateUTF8LOBOutput, VELQOR_HOSTTYPE_UTF8_CLOB, const unsigned char*, LOBData& lob,
                       std::int64_t*, TranslatorHost& item, std::int64_t, ReadLOB*)
#undef QESA_REFUSE_LOB_OUTPUT

}  // namespace Conversion
}  // namespace VELQOR
