// One piece of a data-at-execute value into the PARAMETERS part: NULL and
// DEFAULT close the value at once, a typed piece is a whole value through the
// row dispatch, character, binary and LOB pieces are fragments appended to
// the value that ends the row.

#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// Narrower than the function of the same name in TranslatorOutput.cpp, which accepts a whole
// second range ending at VELQOR_HOSTTYPE_CESU8_CLOB. Sharing one version would change which types
// putData treats as fragments.
bool isLOBHostType(VELQOR_HostType type) noexcept {
  return (type >= VELQOR_HOSTTYPE_BLOB && type <= VELQOR_HOSTTYPE_UCS2_CLOB_LE) || type == VELQOR_HOSTTYPE_CESU8_CLOB;
}

// Host types whose pieces may be appended to each other. putData overrides the answer for integral
// SQL types, where even a text piece has to be a whole value.
bool isFragmentHostType(VELQOR_HostType type) noexcept {
  switch (int(type)) {
    case 1:
    case 2:
    case 4:
    case 20:
    case 21:
    case 33:
    case 35:
    case 36:
    case 37:
      return true;
    default:
      return false;
  }
}

// Host types a whole piece may have: the row dispatch serves each of them.
bool hasWholeValueOperation(VELQOR_HostType type) noexcept {
  // Host type 37 is a fragment type but is not listed here, so an integral SQL type refuses it
  // with ERR_INVALID_HOST_TYPE. Types 1, 2, 4, 20, 21 and 33 are in both lists and can go either
  // way.
  const int t = int(type);
  return t == 1 || t == 2 || t == 4 || (t >= 5 && t <= 21) || t == 29 || t == 30 || t == 31 || t == 32 || t == 33 ||
         t == 34 || t == 43;
}

// Both forms first refuse an unbound parameter and a missing length/indicator.
ErrorCode bindingRefusal(VELQOR_HostType host, const std::int64_t* lengthIndicator) {
  // The binding is tested first, so an unbound parameter without an indicator reports
  // ERR_PARAMETER_NOT_BOUND. Zero means no refusal, which lets the callers test the result
  // directly in their if.
  if (host == VELQOR_HOSTTYPE_NOT_SET) return ERR_PARAMETER_NOT_BOUND;
  if (lengthIndicator == nullptr) return ERR_PARAMETER_NULL_POINTER;
  return ErrorCode(0);
}

}  // namespace

// nullOrDefault and integral are only ever set to true here, so the caller has to clear them
// beforehand. lengthIndicator must not be null: it carries the piece's length or one of the NULL
// and DEFAULT markers.
VELQOR_Retcode Translator::putData(Part& part, const void* data, std::int64_t* lengthIndicator,
                                   const Parameter& binding, std::int64_t& offset, bool& nullOrDefault, bool& integral,
                                   TranslatorHost& item, std::uint32_t numericScale, WriteLOB* lob, bool final) {
  QESA_TRANSLATOR_FRAME(item, "Translator::putData");
  const VELQOR_HostType host = binding.getHostType();
  const int index = int(getIndex());
  if (const ErrorCode refused = bindingRefusal(host, lengthIndicator)) {
    recordError(item, refused, index);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const std::int64_t indicator = *lengthIndicator;
  // Comes before the test of the data pointer, because NULL and DEFAULT need no data.
  if (indicator == Parameter::DefaultParameter || indicator == Parameter::NullData) {
    if (isLOBHostType(host)) {
      recordError(item, ERR_LOB_INSERT_NULL_VALUE, index);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    // Offsets 0 and -1 both count as no piece written yet. After a piece that moved the offset to
    // 10, say, NULL or DEFAULT would have to be joined to existing data and is refused.
    if (offset != 0 && offset != -1) {
      recordError(item, ERR_CONCATENATE_TO_NULL, index);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    nullOrDefault = true;
    return trace_return_1(indicator == Parameter::NullData ? translateNullInput(part, binding, item)
                                                           : translateDefaultInput(part, binding, item),
                          frame);
  }
  // A null pointer is accepted only together with length 0, which is an empty piece.
  if (data == nullptr && indicator != 0) {
    recordError(item, ERR_PARAMETER_NULL_POINTER, index);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  // LOB host types stay fragments even for an integral SQL type; the integral test applies to the
  // plain text and binary types alone.
  const bool fragment = isLOBHostType(host) || (isFragmentHostType(host) && !isIntegralType());
  if (!fragment) {
    // Set before the host type is checked, so the caller sees true even when the piece is then
    // refused.
    integral = true;
    if (!hasWholeValueOperation(host)) {
      recordError(item, ERR_INVALID_HOST_TYPE, hosttype_tostr(host), index);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    // The piece as a one-row binding of its own, with no buffer length.
    Parameter piece(host, const_cast<void*>(data), lengthIndicator, 0, nullptr, binding.isTerminate());
    // The temporary binding holds the caller's own pointers and lives only until this call
    // returns. The const_cast is there because the constructor takes a pointer to non-const data.
    return trace_return_1(translateInput(part, piece, item, 0, 0, std::int32_t(numericScale), false), frame);
  }
  // An empty LOB piece adds nothing to the value.
  if (indicator == 0 && (isLOBHostType(host) || host == VELQOR_HOSTTYPE_ASCII_7BIT))
    return trace_return_1(VELQOR_NO_DATA_FOUND, frame);
  // Character LOB pieces leave the length form to the LOB writer.
  const bool force = isLOBHostType(host) ? false : final;
  const bool terminate = binding.isTerminate();
  VELQOR_Retcode rc;
  // Types 22 to 26 and 40 are not in isFragmentHostType, so they arrive here only as LOB host
  // types. An empty piece of a plain type other than 7-bit ASCII also gets this far, so the append
  // operation still learns of an empty last piece through final or force.
  switch (int(host)) {
    case 1:
    case 22:
      // Binary passes final itself and not force, so the flag reaches the operation for the LOB
      // host type as well.
      rc = appendBinaryInput(part, item, bytes, lengthIndicator, 0, offset, lob, final);
      break;
    case 2:
    case 23:
      rc = appendAsciiInput(part, item, bytes, lengthIndicator, 0, terminate, false, offset, lob, force);
      break;
    // Differs from case 2 in two arguments: the 7-bit flag is true, and the last flag is false
    // even for the final piece.
    case 33:
      rc = appendAsciiInput(part, item, bytes, lengthIndicator, 0, terminate, true, offset, lob, false);
      break;
    case 4:
    case 24:
      rc = appendUTF8Input(part, item, bytes, lengthIndicator, 0, terminate, offset, lob, force);
      break;
    case 20:
    case 25:
      rc = appendUCS2BEInput(part, item, bytes, lengthIndicator, 0, terminate, offset, lob, force);
      break;
    case 21:
    case 26:
      rc = appendUCS2LEInput(part, item, bytes, lengthIndicator, 0, terminate, offset, lob, force);
      break;
    case 37:
    case 40:
      rc = appendCESU8Input(part, item, bytes, lengthIndicator, 0, terminate, offset, lob, force);
      break;
    default:
      // Types 35 and 36 count as fragments but have no append operation above, so they are refused
      // here.
      rc = refuseConversion(item, host);
      break;
  }
  return trace_return_1(rc, frame);
}

// Pieces for a LOB that is written through its own request part. There is no whole-value path and
// no final flag, so a typed host such as 5 goes straight to the refusal in the default branch.
VELQOR_Retcode Translator::putData(Communication::Protocol::WriteLOBRequestPart& part, const void* data,
                                   std::int64_t* lengthIndicator, const Parameter& binding, std::int64_t& offset,
                                   TranslatorHost& item, WriteLOB* lob) {
  QESA_TRANSLATOR_FRAME(item, "Translator::putData");
  const VELQOR_HostType host = binding.getHostType();
  const int index = int(getIndex());
  if (const ErrorCode refused = bindingRefusal(host, lengthIndicator)) {
    recordError(item, refused, index);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const std::int64_t indicator = *lengthIndicator;
  // The LOB exists on the server already: NULL or DEFAULT has nothing to mean.
  if (indicator == Parameter::DefaultParameter || indicator == Parameter::NullData) {
    // Refused for every host type, whereas the other form lets NULL and DEFAULT close a value
    // whose host type is not a LOB.
    recordError(item, ERR_LOB_INSERT_NULL_VALUE, index);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (data == nullptr && indicator != 0) {
    recordError(item, ERR_PARAMETER_NULL_POINTER, index);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  const bool terminate = binding.isTerminate();
  VELQOR_Retcode rc;
  // The empty-piece test sits inside the cases, so a host type that is not supported is refused
  // even when its piece is empty. A supported one returns VELQOR_NO_DATA_FOUND without calling its
  // append operation, so offset stays as it was.
  switch (int(host)) {
    case 1:
    case 22:
      rc =
          indicator == 0 ? VELQOR_NO_DATA_FOUND : appendBinaryInput(part, item, bytes, lengthIndicator, 0, offset, lob);
      break;
    // The 7-bit type shares this case because it differs in a single argument, host == 33.
    case 2:
    case 23:
    case 33:
      rc = indicator == 0 ? VELQOR_NO_DATA_FOUND
                          : appendAsciiInput(part, item, bytes, lengthIndicator, 0, terminate, host == 33, offset, lob);
      break;
    case 4:
    case 24:
      rc = indicator == 0 ? VELQOR_NO_DATA_FOUND
                          : appendUTF8Input(part, item, bytes, lengthIndicator, 0, terminate, offset, lob);
      break;
    case 20:
    case 25:
      rc = indicator == 0 ? VELQOR_NO_DATA_FOUND
                          : appendUCS2BEInput(part, item, bytes, lengthIndicator, 0, terminate, offset, lob);
      break;
    case 21:
    case 26:
      rc = indicator == 0 ? VELQOR_NO_DATA_FOUND
                          : appendUCS2LEInput(part, item, bytes, lengthIndicator, 0, terminate, offset, lob);
      break;
    case 37:
    case 40:
      rc = indicator == 0 ? VELQOR_NO_DATA_FOUND
                          : appendCESU8Input(part, item, bytes, lengthIndicator, 0, terminate, offset, lob);
      break;
    default:
      rc = refuseConversion(item, host);
      break;
  }
  return trace_return_1(rc, frame);
}

}  // namespace Conversion
}  // namespace VELQOR
