/*
 * Delivers variable-length database values into a host buffer, either byte for byte or as
 * hexadecimal text. Each conversion runs the same steps: take the value's bytes, move to the read
 * position, chop trailing blanks, then deliver what fits. The length indicator gets the size of
 * the whole remaining value, so a caller that sees VELQOR_DATA_TRUNC can tell how much there was.
 * The explicit instances near the end tie a type code and host type to one of the delivery
 * functions.
 */
#include "Interfaces/VELQOR/Conversion/Output/BinaryOutputConverter.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Conversion/Output/StringOutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// The rest of the value from the 1-based byte position; false when the
// position lies more than one byte behind the end.
bool advanceBytes(ValueBytes& bytes, std::int64_t position) noexcept {
  if (position < 2) {
    return true;
  }
  // With 10 bytes, position 5 skips 4 and leaves 6; position 11 leaves an empty rest and still
  // succeeds, while position 12 gives -1 and fails.
  const std::int64_t rest = bytes.length - (position - 1);
  if (rest < 0) {
    return false;
  }
  bytes.data += position - 1;
  bytes.length = rest;
  return true;
}

// Hexadecimal text with characters of Width bytes; the digit sits in the
// least significant byte of a wide character.
template <int Width, bool BigEndian>
VELQOR_Retcode deliverHex(ValueBytes rest, HostValue& host, const ConversionOptions& options) noexcept {
  static constexpr char Digits[] = "0123456789ABCDEF";
  static constexpr int DigitAt = BigEndian ? Width - 1 : 0;
  const std::int64_t size = hostRoom(host);
  const std::int64_t terminator = options.nullTerminate ? Width : 0;
  // Only whole bytes, two digits each, are delivered. With Width 2, a 10-byte buffer and a
  // terminator, room is (10 - 2) / 4 = 2, so a 3-byte value writes 8 bytes of text, sets the
  // indicator to 12 and reports truncation.
  const std::int64_t room = size < terminator ? 0 : (size - terminator) / (2 * Width);
  const std::int64_t count = rest.length < room ? rest.length : room;
  auto* out = static_cast<unsigned char*>(host.data);
  // Clears the upper bytes of wide characters in one go, as the loop stores just the digit byte of
  // each.
  if (Width > 1 && count > 0) {
    std::memset(out, 0, std::size_t(count * 2 * Width));
  }
  for (std::int64_t i = 0; i < count; ++i) {
    const unsigned char byte = rest.data[i];
    out[DigitAt] = static_cast<unsigned char>(Digits[byte >> 4]);
    out[Width + DigitAt] = static_cast<unsigned char>(Digits[byte & 0x0F]);
    out += 2 * Width;
  }
  // Here out stands behind the last digit, and room has kept Width bytes free for the terminator.
  // A buffer smaller than one character gets none.
  if (options.nullTerminate && size >= Width) {
    std::memset(out, 0, Width);
  }
  setLengthIndicator(host, rest.length * 2 * Width);
  return rest.length > room ? VELQOR_DATA_TRUNC : VELQOR_OK;
}

using Deliver = VELQOR_Retcode (*)(ValueBytes, HostValue&, const ConversionOptions&) noexcept;

VELQOR_Retcode convertBinary(const DatabaseValue& value, HostValue& host, const ConversionOptions& options,
                             Deliver deliver) {
  ValueBytes bytes;
  if (!takeVariableValue(value, host, options, bytes)) {
    return VELQOR_OK;
  }
  // The position is checked before the chop, so it refers to the value as stored and not to its
  // shortened form.
  if (!advanceBytes(bytes, options.readOffset)) {
    return VELQOR_NO_DATA_FOUND;
  }
  chopTrailingBlanks(bytes, options);
  return deliver(bytes, host, options);
}

}  // namespace

VELQOR_Retcode PassthroughBinaryConverter::deliver(ValueBytes rest, HostValue& host,
                                                   const ConversionOptions&) noexcept {
  const std::int64_t room = hostRoom(host);
  const std::int64_t count = rest.length < room ? rest.length : room;
  // Skips memcpy when nothing is to be copied, because its pointers must be valid even for a count
  // of zero.
  if (count > 0) {
    std::memcpy(host.data, rest.data, std::size_t(count));
  }
  setLengthIndicator(host, rest.length);
  return rest.length > room ? VELQOR_DATA_TRUNC : VELQOR_OK;
}

template <>
VELQOR_Retcode convertDatabaseToHostValue<11, VELQOR_HOSTTYPE_BINARY>(const DatabaseValue& value, HostValue& host,
                                                                      const ConversionOptions& options) {
  ValueBytes bytes;
  if (!takeVariableValue(value, host, options, bytes)) {
    return VELQOR_OK;
  }
  // Character values move by the rules of type code 11 instead of the plain byte steps of
  // advanceBytes.
  if (options.readOffset != 0) {
    void* cursor = const_cast<unsigned char*>(bytes.data);
    if (TypeCodeTraits<11>::advanceToPosition(options.readOffset, cursor, bytes.length, options) ==
        VELQOR_NO_DATA_FOUND) {
      return VELQOR_NO_DATA_FOUND;
    }
    bytes.data = static_cast<const unsigned char*>(cursor);
  }
  chopTrailingBlanks(bytes, options);
  return PassthroughBinaryConverter::deliver(bytes, host, options);
}

#define QESA_BINARY_MEMBER(code, host, deliver)                                                           \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options) {               \
    return convertBinary(value, hostValue, options, deliver);                                             \
  }

// The deliverHex arguments below need their parentheses, or the preprocessor would split them at
// the template comma.
QESA_BINARY_MEMBER(12, VELQOR_HOSTTYPE_BINARY, PassthroughBinaryConverter::deliver)
QESA_BINARY_MEMBER(49, VELQOR_HOSTTYPE_UCS2_BE, PassthroughBinaryConverter::deliver)
QESA_BINARY_MEMBER(49, VELQOR_HOSTTYPE_UCS2_LE, PassthroughBinaryConverter::deliver)
QESA_BINARY_MEMBER(12, VELQOR_HOSTTYPE_ASCII, (deliverHex<1, true>))
QESA_BINARY_MEMBER(12, VELQOR_HOSTTYPE_UCS2_BE, (deliverHex<2, true>))
QESA_BINARY_MEMBER(12, VELQOR_HOSTTYPE_UCS2_LE, (deliverHex<2, false>))
QESA_BINARY_MEMBER(12, VELQOR_HOSTTYPE_UCS4_BE, (deliverHex<4, true>))
QESA_BINARY_MEMBER(12, VELQOR_HOSTTYPE_UCS4_LE, (deliverHex<4, false>))
#undef QESA_BINARY_MEMBER

}  // namespace Conversion
}  // namespace VELQOR
