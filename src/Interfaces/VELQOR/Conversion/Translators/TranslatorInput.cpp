// The input side of the translator base: finding a row's bound value and
// handing it to the operation of its host type, and NULL values. The WRITELOB
// forms of the text appends and the stream hooks of the base refuse.

#include <cstring>

#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// Gives the SQL type name for error texts; the translator keeps its type as a plain byte code, so
// it is cast to the enum first.
const char* sqlName(std::uint8_t code) noexcept { return sqltype_tostr(static_cast<VELQOR_SQLType>(code)); }

// Tells which host types may arrive with a null data pointer and still be valid. dispatchInput_
// asks this only after the address came out null; for a host type outside this list a null address
// is refused at once.
bool isByteBufferHostType(VELQOR_HostType type) noexcept {
  switch (type) {
    case VELQOR_HOSTTYPE_BINARY:
    case VELQOR_HOSTTYPE_ASCII:
    case VELQOR_HOSTTYPE_UTF8:
    case VELQOR_HOSTTYPE_UCS2_BE:
    case VELQOR_HOSTTYPE_UCS2_LE:
    case VELQOR_HOSTTYPE_ASCII_7BIT:
    case VELQOR_HOSTTYPE_UCS4_BE:
    case VELQOR_HOSTTYPE_UCS4_LE:
      return true;
    default:
      return false;
  }
}

// Host types that name a LOB object by themselves. VELQOR_HOSTTYPE_BINARY is left out because it
// can mean plain bytes or a LOB object; inputRoute settles that from the column type and the
// caller's flag.
bool isLOBObjectHostType(VELQOR_HostType type) noexcept {
  switch (type) {
    case VELQOR_HOSTTYPE_BLOB:
    case VELQOR_HOSTTYPE_ASCII_CLOB:
    case VELQOR_HOSTTYPE_UTF8_CLOB:
    case VELQOR_HOSTTYPE_UCS2_CLOB_BE:
    case VELQOR_HOSTTYPE_UCS2_CLOB_LE:
    case VELQOR_HOSTTYPE_UTF16_CLOB_BE:
    case VELQOR_HOSTTYPE_UTF16_CLOB_LE:
    case VELQOR_HOSTTYPE_CESU8_CLOB:
      return true;
    default:
      return false;
  }
}

// The LOB object record a LOB host type binds, one per row.
LOBData& lobAt(const unsigned char* address) noexcept {
  // The const is cast away because the LOB operations take the record by non-const reference,
  // while row addresses travel through the dispatch as const bytes.
  return *reinterpret_cast<LOBData*>(const_cast<unsigned char*>(address));
}

// Reads the caller's memory in place as a T, without a copy or a length check, so T must be the
// exact C type that belongs to the bound host type.
template <class T>
const T& valueAt(const unsigned char* address) noexcept {
  return *reinterpret_cast<const T*>(address);
}

}  // namespace

// ----------------------------------------------------------------- dispatch

Translator::InputRoute Translator::inputRoute(const Parameter& binding, bool lobObjects) const noexcept {
  // Works out what is the same for every row of a binding, so it can be computed once and reused.
  // A BINARY binding counts as a LOB object only if the column is a LOB, the caller passes
  // lobObjects, and the type code is 25, 26 or 27; otherwise it stays a byte buffer.
  InputRoute route;
  route.host = binding.getHostType();
  // LOB objects lie 16 bytes apart column-wise, whatever the buffer length says.
  route.lobObjectRow =
      isLOBObjectHostType(route.host) || (route.host == VELQOR_HOSTTYPE_BINARY && isLOB() && lobObjects &&
                                          (typeCode == 25 || typeCode == 26 || typeCode == 27));
  return route;
}

// Builds a route the caller can hold across rows. It passes lobObjects as false, so a BINARY
// binding on a type 25 column is treated here as bytes, while a host type such as UTF8_CLOB is
// still a LOB object row.
Translator::InputRoute Translator::keptInputRoute(const Parameter& binding) const noexcept {
  InputRoute route = inputRoute(binding, false);
  // A direct operation is looked up only where neither LOB objects nor encryption are involved,
  // since both need the full path. dispatchInput_ never looks at route.direct; using it is up to
  // the holder of the route.
  if (!route.lobObjectRow && !mustEncryptData()) route.direct = directInput(route.host);
  return route;
}

// The base offers no direct operation for any host type, which leaves the route to the general
// dispatch.
Translator::DirectInput Translator::directInput(VELQOR_HostType) const noexcept { return nullptr; }

// One copy in each entry: a caller without a kept route pays no second call.
inline VELQOR_Retcode Translator::dispatchInput_(Part& part, const Parameter& binding, const InputRoute& route,
                                                 TranslatorHost& item, std::int64_t row, std::int64_t rowSize,
                                                 std::int32_t scale) {
  const VELQOR_HostType host = route.host;
  // Checked before any address is computed: without a host type there is nothing to interpret the
  // binding by.
  if (host == VELQOR_HOSTTYPE_NOT_SET) {
    recordError(item, ERR_PARAMETER_NOT_BOUND, int(getIndex()));
    return VELQOR_NOT_OK;
  }
  // Zero means column-wise binding. A negative row size is mapped to 0 too, because casting it
  // would give a huge unsigned stride: -8 becomes 0, 24 stays 24. Indicator and data are located
  // with the same stride.
  const std::uint64_t stride = rowSize > 0 ? std::uint64_t(rowSize) : 0;
  std::int64_t* indicator = binding.indicatorAt(row, stride);
  // The indicator is examined before the data address, so a row marked default or NULL needs no
  // data pointer at all. Without an indicator a row can be neither.
  if (indicator != nullptr) {
    if (*indicator == Parameter::DefaultParameter) return translateDefaultInput(part, binding, item);
    if (*indicator == Parameter::NullData) return translateNullInput(part, binding, item);
  }

  const bool lobObjectRow = route.lobObjectRow;
  const unsigned char* value = nullptr;
  // Column-wise LOB objects are located here and not by the binding, with a fixed step of 16
  // bytes: row 3 lies 48 bytes after the base. A null base stays null, as adding the offset would
  // hide it from the check below. Row-wise bindings and those bound by address take the other
  // branch.
  if (lobObjectRow && !binding.isBoundByAddress() && stride == 0) {
    auto* base = static_cast<unsigned char*>(binding.getData());
    value = base != nullptr ? base + 16 * row : nullptr;
  } else {
    value = binding.dataAt(row, stride);
  }
  const std::int64_t width = binding.getBytesLength();

  // A null address is accepted only for byte buffers that need no bytes now: the indicator says 0,
  // or announces data at execution. Without an indicator, the width must be 0 and the value not
  // terminated, because a terminated value would have to be scanned for its end. For example, UTF8
  // with indicator 0 goes on as an empty string, while UTF8 with indicator 5 is an error, as is
  // INT4 with any indicator that reaches this point.
  if (value == nullptr) {
    bool goesOn = false;
    if (isByteBufferHostType(host)) {
      const bool empty = indicator != nullptr ? *indicator == 0 : (width == 0 && !binding.isTerminate());
      goesOn = empty || (indicator != nullptr && Parameter::isDataAtExecute(*indicator));
    }
    if (!goesOn) {
      recordError(item, ERR_PARAMETER_NULL_POINTER, int(getIndex()));
      return VELQOR_NOT_OK;
    }
  }

  // A BINARY binding does not say which kind of LOB it holds, so the column's type code picks the
  // operation. inputRoute marks such rows only for codes 25, 26 and 27, which leaves 27 for the
  // default branch.
  if (lobObjectRow && host == VELQOR_HOSTTYPE_BINARY) {
    switch (typeCode) {
      case 25:
        return translateAsciiLOBInput(part, item, lobAt(value), indicator, row);
      case 26:
        return translateUTF8LOBInput(part, item, lobAt(value), indicator, row);
      default:
        return translateBinaryLOBInput(part, item, lobAt(value), indicator, row);
    }
  }

  // Only the character operations receive the terminate flag; binary data has no terminator, so
  // its length must come from the indicator or the width.
  const bool terminate = binding.isTerminate();
  switch (host) {
    case VELQOR_HOSTTYPE_BINARY:
      return translateBinaryInput(part, item, value, indicator, width);
    case VELQOR_HOSTTYPE_ASCII:
      return translateAsciiInput(part, item, value, indicator, width, terminate, false);
    case VELQOR_HOSTTYPE_ASCII_7BIT:
      // Shares the ASCII operation; the last argument is what tells 7-bit input from the plain
      // ASCII case above.
      return translateAsciiInput(part, item, value, indicator, width, terminate, true);
    case VELQOR_HOSTTYPE_UTF8:
      return translateUTF8Input(part, item, value, indicator, width, terminate);
    case VELQOR_HOSTTYPE_CESU8:
      return translateCESU8Input(part, item, value, indicator, width, terminate);
    case VELQOR_HOSTTYPE_UCS2_BE:
      return translateUCS2BEInput(part, item, value, indicator, width, terminate);
    case VELQOR_HOSTTYPE_UCS2_LE:
      return translateUCS2LEInput(part, item, value, indicator, width, terminate);
    case VELQOR_HOSTTYPE_UCS4_BE:
      return translateUCS4BEInput(part, item, value, indicator, width, terminate);
    case VELQOR_HOSTTYPE_UCS4_LE:
      return translateUCS4LEInput(part, item, value, indicator, width, terminate);
    case VELQOR_HOSTTYPE_UINT1:
      // From here to GUID the host type fixes the size of the value, so it is read straight from
      // the address and neither indicator nor width is passed on.
      return translateInput(part, item, valueAt<unsigned char>(value), nullptr);
    case VELQOR_HOSTTYPE_INT1:
      return translateInput(part, item, valueAt<signed char>(value), nullptr);
    case VELQOR_HOSTTYPE_UINT2:
      return translateInput(part, item, valueAt<unsigned short>(value), nullptr);
    case VELQOR_HOSTTYPE_INT2:
      return translateInput(part, item, valueAt<short>(value), nullptr);
    case VELQOR_HOSTTYPE_UINT4:
      return translateInput(part, item, valueAt<unsigned int>(value), nullptr);
    case VELQOR_HOSTTYPE_INT4:
      return translateInput(part, item, valueAt<int>(value), nullptr);
    case VELQOR_HOSTTYPE_UINT8:
      return translateInput(part, item, valueAt<unsigned long long>(value), nullptr);
    case VELQOR_HOSTTYPE_INT8:
      return translateInput(part, item, valueAt<long long>(value), nullptr);
    case VELQOR_HOSTTYPE_DOUBLE:
      return translateInput(part, item, valueAt<double>(value), nullptr);
    case VELQOR_HOSTTYPE_FLOAT:
      return translateInput(part, item, valueAt<float>(value), nullptr);
    case VELQOR_HOSTTYPE_DATE:
      return translateInput(part, item, valueAt<tagDATE_STRUCT>(value), nullptr);
    case VELQOR_HOSTTYPE_TIME:
      return translateInput(part, item, valueAt<tagSQL_TIME_STRUCT>(value), nullptr);
    case VELQOR_HOSTTYPE_TIMESTAMP:
      return translateInput(part, item, valueAt<tagSQL_TIMESTAMP_STRUCT>(value), nullptr);
    case VELQOR_HOSTTYPE_NUMERIC:
      // The only case that uses the scale given by the caller; for the other host types that
      // argument has no effect.
      return translateInput(part, item, valueAt<SQL_NUMERIC_STRUCT>(value), int(scale), nullptr);
    case VELQOR_HOSTTYPE_GUID:
      return translateInput(part, item, valueAt<GUID>(value), nullptr);
    case VELQOR_HOSTTYPE_DECIMAL:
      // These formats are passed as raw bytes with indicator and width, unlike the fixed C types
      // above, so the operation itself interprets them.
      return translateDecimalInput(part, item, value, indicator, width, nullptr);
    case VELQOR_HOSTTYPE_QUV_PACKED_8_3:
      return translateQuvPacked_8_3_Input(part, item, value, indicator, width, nullptr);
    case VELQOR_HOSTTYPE_QUV_PACKED_15_3:
      return translateQuvPacked_15_3_Input(part, item, value, indicator, width, nullptr);
    case VELQOR_HOSTTYPE_QUV_TIMESTAMP:
      return translateQuvTimestampInput(part, item, value, indicator, width, nullptr);
    case VELQOR_HOSTTYPE_DECFLOAT_IBM:
      return translateIBMDecFloatInput(part, item, value, indicator, width, nullptr);
    case VELQOR_HOSTTYPE_DECFLOAT_INTEL:
      return translateIntelDecFloatInput(part, item, value, indicator, width, nullptr);
    case VELQOR_HOSTTYPE_TARQ_STREAM:
      return translateTARQStreamInput(part, item, const_cast<unsigned char*>(value), indicator, width);
    case VELQOR_HOSTTYPE_BLOB:
      // LOB operations also get the row number, which the other operations do not need.
      return translateBinaryLOBInput(part, item, lobAt(value), indicator, row);
    case VELQOR_HOSTTYPE_ASCII_CLOB:
      return translateAsciiLOBInput(part, item, lobAt(value), indicator, row);
    case VELQOR_HOSTTYPE_UTF8_CLOB:
      return translateUTF8LOBInput(part, item, lobAt(value), indicator, row);
    case VELQOR_HOSTTYPE_UCS2_CLOB_BE:
      return translateUCS2BELOBInput(part, item, lobAt(value), indicator, row);
    case VELQOR_HOSTTYPE_UCS2_CLOB_LE:
      return translateUCS2LELOBInput(part, item, lobAt(value), indicator, row);
    case VELQOR_HOSTTYPE_UTF16_CLOB_BE:
      return translateUTF16BELOBInput(part, item, lobAt(value), indicator, row);
    case VELQOR_HOSTTYPE_UTF16_CLOB_LE:
      return translateUTF16LELOBInput(part, item, lobAt(value), indicator, row);
    case VELQOR_HOSTTYPE_CESU8_CLOB:
      return translateCESU8LOBInput(part, item, lobAt(value), indicator, row);
    case VELQOR_HOSTTYPE_TARQ_ITAB:
      // Gets the binding instead of the value: the operation writes only a type code and reads
      // nothing from the address, though the null check above still applied to it.
      return translateTarqItabInput(part, binding, item);
    default:
      recordError(item, ERR_INVALID_HOST_TYPE, hosttype_tostr(host), int(getIndex()));
      return VELQOR_NOT_OK;
  }
}

// Entry for callers without a kept route: the route is computed anew on each call, and lobObjects
// decides whether BINARY on a LOB column means LOB objects.
VELQOR_Retcode Translator::translateInput(Part& part, const Parameter& binding, TranslatorHost& item, std::int64_t row,
                                          std::int64_t rowSize, std::int32_t scale, bool lobObjects) {
  return dispatchInput_(part, binding, inputRoute(binding, lobObjects), item, row, rowSize, scale);
}

// Entry for callers that hold a route. The route must come from this translator and the same
// binding, since host type and LOB layout are taken from it and not checked against the binding
// again.
VELQOR_Retcode Translator::translateInput(Part& part, const Parameter& binding, const InputRoute& route,
                                          TranslatorHost& item, std::int64_t row, std::int64_t rowSize,
                                          std::int32_t scale) {
  return dispatchInput_(part, binding, route, item, row, rowSize, scale);
}

VELQOR_Retcode Translator::translateNullInput(Part& part, const Parameter& binding, TranslatorHost& item) {
  // Pending bytes mean that a value has already been started in this part, and a started value
  // cannot be turned into NULL, so this is reported as a failed conversion.
  if (part.getPendingValueLength() != 0) {
    recordError(item, ERR_CONVERSION_FAILED, int(getIndex()), hosttype_tostr(binding.getHostType()), sqlName(typeCode));
    return VELQOR_NOT_OK;
  }
  // An encrypted column writes its NULL through the cipher path matching its encryption type: 1 is
  // random, any other value deterministic. The value is completed only on VELQOR_OK; other return
  // codes are handed to the caller unchanged.
  if (mustEncryptData()) {
    const char* host = hosttype_tostr(binding.getHostType());
    const VELQOR_Retcode rc = getEncryptionType() == 1 ? putRandomEncryptedNullValue(part, host, item)
                                                       : putDeterministicEncryptedNullValue(part, host, item);
    if (rc == VELQOR_OK) part.completeValue();
    return rc;
  }
  // The binding chooses the code that marks the NULL, starting from the column's type code. No
  // value bytes follow, hence the length 0.
  const unsigned char code = binding.getNullTypeCode(typeCode);
  if (part.addParameter(code, 0, false) != Part::Opened) {
    // The pending state is dropped before reporting a full buffer, so that a later call does not
    // mistake it for a started value and fail the check at the top.
    part.clearPendingValue();
    return VELQOR_BUFFER_FULL;
  }
  part.completeValue();
  return VELQOR_OK;
}

// The base refuses default values for every host type, and the part is left untouched.
VELQOR_Retcode Translator::translateDefaultInput(Part&, const Parameter& binding, TranslatorHost& item) {
  setInputParameterConversionNotSupportedError(binding, item);
  return VELQOR_NOT_OK;
}

void Translator::setInputParameterConversionNotSupportedError(const Parameter& binding, TranslatorHost& item) const {
  setInputParameterConversionNotSupportedError(binding.getHostType(), item);
}

// The recorded error names the parameter index, the host type and the SQL type; the overload
// taking a binding ends up here as well.
void Translator::setInputParameterConversionNotSupportedError(VELQOR_HostType hostType, TranslatorHost& item) const {
  recordError(item, ERR_CONVERSION_NOT_SUPPORTED, int(getIndex()), hosttype_tostr(hostType), sqlName(typeCode));
}

// ------------------------------------------- character and binary, WRITELOB part

VELQOR_Retcode Translator::appendBinaryInput(WriteLOBPart&, TranslatorHost& item, const unsigned char*, std::int64_t*,
                                             std::int64_t, std::int64_t&, WriteLOB*) {
  // Refuses before touching the part, the indicator or the LOB; the error is recorded against the
  // host type named here.
  return refuseConversion(item, VELQOR_HOSTTYPE_BINARY);
}
VELQOR_Retcode Translator::appendAsciiInput(WriteLOBPart&, TranslatorHost& item, const unsigned char*, std::int64_t*,
                                            std::int64_t, bool, bool, std::int64_t&, WriteLOB*) {
  return refuseConversion(item, VELQOR_HOSTTYPE_ASCII);
}
// Defines one refusing append for each text encoding. ASCII is written out above because its
// signature has one more bool than these.
#define QESA_REFUSE_WRITELOB_TEXT(Name, HostType)                                                               \
  VELQOR_Retcode Translator::append##Name##Input(WriteLOBPart&, TranslatorHost& item, const unsigned char*,     \
                                                 std::int64_t*, std::int64_t, bool, std::int64_t&, WriteLOB*) { \
    return refuseConversion(item, HostType);                                                                    \
  }
QESA_REFUSE_WRITELOB_TEXT(UCS2BE, VELQOR_HOSTTYPE_UCS2_BE)
QESA_REFUSE_WRITELOB_TEXT(UCS2LE, VELQOR_HOSTTYPE_UCS2_LE)
QESA_REFUSE_WRITELOB_TEXT(UTF8, VELQOR_HOSTTYPE_UTF8)
QESA_REFUSE_WRITELOB_TEXT(CESU8, VELQOR_HOSTTYPE_CESU8)
#undef QESA_REFUSE_WRITELOB_TEXT

// ------------------------------------------------------------ streams

VELQOR_Retcode Translator::putTARQStream(Communication::Protocol::StreamDataPart&, const Parameter&,
                                         TranslatorHost& item, const TARQStreamHandle&, unsigned long) {
  // Declares the local named frame that trace_return_1 needs, so it has to come before the first
  // return.
  QESA_TRANSLATOR_FRAME(item, "Translator::putTARQStream");
  return trace_return_1(refuseConversion(item, VELQOR_HOSTTYPE_TARQ_STREAM), frame);
}
VELQOR_Retcode Translator::getTARQStream(Communication::Protocol::StreamDataPart&, const Parameter&,
                                         TranslatorHost& item, const TARQStreamHandle&, int&) {
  QESA_TRANSLATOR_FRAME(item, "Translator::getTARQStream");
  return trace_return_1(refuseConversion(item, VELQOR_HOSTTYPE_TARQ_STREAM), frame);
}

// Writes the table parameter as a bare type code without value bytes. The steps follow
// translateNullInput: refuse if a value is pending, add the parameter, then complete it.
VELQOR_Retcode Translator::translateTarqItabInput(Part& part, const Parameter& binding, TranslatorHost& item) {
  QESA_TRANSLATOR_FRAME(item, "Translator::translateTarqItabInput");
  if (part.getPendingValueLength() != 0) {
    recordError(item, ERR_CONVERSION_FAILED, int(getIndex()), hosttype_tostr(binding.getHostType()), sqlName(typeCode));
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // Fixed length, no value bytes: addParameter writes the code byte itself.
  if (part.addParameter(static_cast<unsigned char>(VELQOR_SQLTYPE_TARQ_ITAB), 0, false) != Part::Opened) {
    // As with NULL input, the pending state is cleared so that the parameter can be added afresh
    // after VELQOR_BUFFER_FULL.
    part.clearPendingValue();
    return trace_return_1(VELQOR_BUFFER_FULL, frame);
  }
  // Completed at once, because with length 0 no further bytes can follow for this parameter.
  part.completeValue();
  return trace_return_1(VELQOR_OK, frame);
}

}  // namespace Conversion
}  // namespace VELQOR
