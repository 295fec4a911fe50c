#pragma once

// The content of the AUTHENTICATION part: one parameter collection, a count and
// length-prefixed byte strings, where a parameter may itself be a collection.
//
//   count: N 00 (or 00 N when read)        N = 1..255
//   value: L (0..245) | FF hi lo (written, 246..65535)
//          and when read also F6 lo hi and F7 four bytes little-endian
//
// Parameters carry no names or types: their position gives their meaning.

#include <cstddef>

#include "mio/base/impl/stream_fwd.hpp"
#include "mio/base/impl/vector.hpp"

namespace Crypto {
class Buffer;
}

namespace Authentication {

class CodecParameterReference;

class CodecParameter {
 public:
  static constexpr std::size_t MAX_PARAMETER_COUNT = 255;
  static constexpr std::size_t MAX_PARAMETER_LENGTH = 65535;
  static constexpr std::size_t MAX_CODEC_SIZE = 1048576;
  static constexpr std::size_t MIN_READ_SIZE = 3;

  CodecParameter() = default;
  CodecParameter(CodecParameter const&) = default;
  CodecParameter& operator=(CodecParameter const&) = default;
  virtual ~CodecParameter() = default;

  // Bytes this parameter takes on the wire, header included; raises on every
  // violated limit.
  virtual std::size_t calculateSizeForWriting() const = 0;
  // Appends header and value.
  virtual void writeTo(Crypto::Buffer& out) const = 0;

  // 1 below 246, else 3.
  static std::size_t getParameterHeaderSize(std::size_t length) { return length < 246 ? 1 : 3; }
  static void writeParameterHeader(std::size_t length, Crypto::Buffer& out);

  // Splits one collection into views on its parameters (nested collections
  // stay one parameter each). False, with a trace record, for malformed input;
  // the views point into `data`, which must outlive them.
  [[nodiscard]] static bool readParameters(void const* data, std::size_t length,
                                           mion::vector<CodecParameterReference>& out);
};

// The two count bytes: 00 N or N 00; false when both are non-zero.
[[nodiscard]] bool decodeParameterCount(unsigned char const* data, unsigned char& count);
// One length header at pos; false when its bytes do not fit before end.
[[nodiscard]] bool decodeParameterLength(unsigned char const* pos, unsigned char const* end, std::size_t& length,
                                         std::size_t& headerSize);

}  // namespace Authentication
