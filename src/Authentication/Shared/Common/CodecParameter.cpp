/*
 * Reads and writes the byte form of single parameters and splits a received collection into views.
 * readParameters first bounds the whole input, then takes the count and walks over the parameters,
 * using decodeParameterLength for each header; it accepts the input only if the count and the end
 * of the bytes agree. Writing goes the other way: calculateSizeForWriting enforces the limits,
 * then writeTo appends header and value. Malformed input is answered with false, a broken limit
 * when writing with an exception.
 */
#include "Authentication/Shared/Common/CodecParameter.hpp"

#include "Authentication/Shared/Common/CodecErrors.hpp"
#include "Authentication/Shared/Common/CodecParameterReference.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/StreamHex.hpp"

namespace Authentication {

namespace {
using Stream = mion::basic_ostream<char, mion::char_traits<char>>;

// The "0x..." form of the printer for bytes that are not a parameter.
struct HexBytes {
  unsigned char const* data;
  std::size_t length;
};
Stream& operator<<(Stream& os, HexBytes const& bytes) {
  os << "0x";
  return Crypto::toStreamHex(os, bytes.data, bytes.length);
}

unsigned long ul(std::size_t n) { return static_cast<unsigned long>(n); }
}  // namespace

void CodecParameter::writeParameterHeader(std::size_t length, Crypto::Buffer& out) {
  // Lengths from 246 need the long form because F6, F7 and FF as first byte announce a longer
  // header when read. So 245 is written as F5, 246 as FF 00 F6 and 300 as FF 01 2C.
  if (length < 246) {
    unsigned char const header = static_cast<unsigned char>(length);
    out.append(&header, 1);
    return;
  }
  if (length > MAX_PARAMETER_LENGTH) impl::throwParameterTooBig();
  unsigned char const header[3] = {0xFF, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  out.append(header, 3);
}

// Reads two bytes without a length test; readParameters makes sure of them through MIN_READ_SIZE.
// 02 00 and 00 02 both give 2, 01 02 is refused, and 00 00 gives 0.
bool decodeParameterCount(unsigned char const* data, unsigned char& count) {
  if (data[0] == 0) {
    count = data[1];
    return true;
  }
  if (data[1] == 0) {
    count = data[0];
    return true;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
             "decodeParameterCount: paramCount > 255 (data=" << HexBytes{data, 2} << ")");
  return false;
}

bool decodeParameterLength(unsigned char const* pos, unsigned char const* end, std::size_t& length,
                           std::size_t& headerSize) {
  // Set before the bounds tests, so it is valid even on failure, while length is then left
  // untouched.
  headerSize = 1;
  if (pos >= end) return false;
  switch (pos[0]) {
    case 0xF6:
      headerSize = 3;
      if (end - pos < 3) return false;
      // Low byte first, unlike the FF form: F6 2C 01 and FF 01 2C both mean 300.
      length = static_cast<std::size_t>(pos[1]) | static_cast<std::size_t>(pos[2]) << 8;
      return true;
    case 0xF7:
      headerSize = 5;
      if (end - pos < 5) return false;
      // Each byte is widened before the shift, since an int could not hold a top byte of 0x80 or
      // more shifted by 24.
      length = static_cast<std::size_t>(pos[1]) | static_cast<std::size_t>(pos[2]) << 8 |
               static_cast<std::size_t>(pos[3]) << 16 | static_cast<std::size_t>(pos[4]) << 24;
      return true;
    case 0xFF:
      headerSize = 3;
      if (end - pos < 3) return false;
      length = static_cast<std::size_t>(pos[1]) << 8 | static_cast<std::size_t>(pos[2]);
      return true;
    default:
      length = pos[0];
      return true;
  }
}

// For 02 00 04 58 35 30 39 00 the count is 2. The first value has length 4 at offset 3, the second
// header is at offset 7 with length 0, and the walk ends at 8 with i equal to 2.
bool CodecParameter::readParameters(void const* data, std::size_t length, mion::vector<CodecParameterReference>& out) {
  if (data == nullptr) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "invalid buffer for reading: empty pointer");
    return false;
  }
  // The shortest input that can pass is a count and one length byte, as in 01 00 00: a single
  // empty parameter.
  if (length < MIN_READ_SIZE) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "invalid buffer for reading: too small (actual=" << ul(length) << " min=" << ul(MIN_READ_SIZE) << ")");
    return false;
  }
  if (length > MAX_CODEC_SIZE) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               "invalid buffer for reading: too big (actual=" << ul(length) << " max=" << ul(MAX_CODEC_SIZE) << ")");
    return false;
  }
  unsigned char const* const begin = static_cast<unsigned char const*>(data);
  unsigned char const* const end = begin + length;
  AUTH_TRACE(TRACE_AUTHENTICATION_CODEC, Diagnose::Debug, "token length=" << ul(length));

  unsigned char count = 0;
  if (!decodeParameterCount(begin, count)) return false;
  AUTH_TRACE(TRACE_AUTHENTICATION_CODEC, Diagnose::Debug,
             "paramCount=" << static_cast<unsigned>(count) << " (data=" << HexBytes{begin, 2} << ")");

  // Refusals above leave out as it was; those below leave the views found so far, so out may be
  // used only after true.
  out.clear();
  out.reserve(count);
  unsigned char const* pos = begin + 2;
  std::size_t i = 0;
  while (pos < end) {
    // Bytes left over after the last announced parameter make the input invalid. A count of 0 also
    // fails here, as at least one byte follows it.
    if (i == count) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
                 "params counted >= param count in token header (counted=" << ul(i + 1) << " header="
                                                                           << static_cast<unsigned>(count) << ")");
      return false;
    }
    std::size_t valueLength = 0;
    std::size_t headerSize = 1;
    if (!decodeParameterLength(pos, end, valueLength, headerSize)) {
      AUTH_TRACE(
          TRACE_AUTHENTICATION, Diagnose::Error,
          "can't extract param[" << ul(i) << "] length, rest of token to short (remaining=" << ul(end - pos) << ")");
      return false;
    }
    unsigned char const* const value = pos + headerSize;
    // Compares with the bytes that remain instead of adding to the pointer, because an F7 header
    // can announce almost 4 GiB and the sum could leave the buffer.
    if (valueLength > static_cast<std::size_t>(end - value)) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
                 "param[" << ul(i) << "] exceeds tokenLength (length=" << ul(valueLength)
                          << " remaining=" << ul(end - value) << ")");
      return false;
    }
    out.push_back(CodecParameterReference(value, valueLength));
    // Lengths only: the values are nonces, proofs and tokens.
    AUTH_TRACE(TRACE_AUTHENTICATION_CODEC, Diagnose::Debug,
               "param[" << ul(i) << "] offset=" << ul(pos - begin) << " headerSize=" << ul(headerSize)
                        << " length=" << ul(valueLength));
    pos = value + valueLength;
    ++i;
  }
  // The input ended too early, for instance when the header announces 3 parameters and 2 were
  // found.
  if (i != count) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               "params counted != param count in token header (counted=" << ul(i) << " expected="
                                                                         << static_cast<unsigned>(count) << ")");
    return false;
  }
  return true;
}

std::size_t CodecParameterReference::calculateSizeForWriting() const {
  std::size_t const length = size_used();
  // Comes before the null test, so a null pointer with length 0 is a valid empty parameter,
  // written as the single byte 00.
  if (length == 0) return 1;
  if (get() == nullptr) impl::throwEmptyParameterPointer();
  if (length > MAX_PARAMETER_LENGTH) impl::throwParameterTooBig();
  return length + getParameterHeaderSize(length);
}

// Does not raise for a null pointer with a length, but would write a header without its value;
// calculateSizeForWriting has to run first, as assignTo does.
void CodecParameterReference::writeTo(Crypto::Buffer& out) const {
  std::size_t const length = size_used();
  writeParameterHeader(length, out);
  if (length != 0 && get() != nullptr) out.append(get(), length);
}

// Prints at most the first 16 bytes, as hex if the stream is set to hex, else as raw characters.
// An empty parameter prints nothing, not even "0x".
Stream& operator<<(Stream& os, CodecParameterReference const& parameter) {
  std::size_t const shown = parameter.size_used() < 16 ? parameter.size_used() : 16;
  if (shown == 0) return os;
  if ((os.flags() & mion::ios_base::basefield) == mion::ios_base::hex) {
    os << "0x";
    Crypto::toStreamHex(os, parameter.get(), shown);
  } else {
    for (std::size_t k = 0; k < shown; ++k) os << static_cast<char>(parameter.get()[k]);
  }
  return os;
}

}  // namespace Authentication
