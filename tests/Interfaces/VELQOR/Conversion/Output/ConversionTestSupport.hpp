// Builds wire values and runs one conversion through the dispatcher, so
// that the tests see what a result set sees.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Output/DataConversion.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"
#include "common/HexTestSupport.hpp"

namespace VELQOR::Conversion::test {

using Bytes = std::vector<unsigned char>;

inline Bytes fromHex(const std::string& hex) { return test_support::unhex(hex); }

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The text with its terminating zero.
inline Bytes text0(const std::string& s) { return bytesOf(s + '\0'); }

// The object representation of v.
template <class T>
Bytes raw(T v) {
  Bytes out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

// Little-endian two's complement of v in width bytes (sign-extended past 8).
inline Bytes le(long long v, int width) {
  Bytes out;
  for (int i = 0; i < width; ++i) {
    out.push_back(
        static_cast<unsigned char>(i < 8 ? static_cast<unsigned long long>(v) >> (8 * i) : (v < 0 ? 0xFF : 0x00)));
  }
  return out;
}

// head filled with 0xEE up to size.
inline Bytes padded(Bytes head, std::size_t size) {
  head.resize(size, 0xEE);
  return head;
}

// The value with its length prefix (1, 3 or 5 bytes as its length needs).
inline Bytes withPrefix(const Bytes& body) {
  Bytes out;
  const std::size_t n = body.size();
  if (n <= 245) {
    out.push_back(static_cast<unsigned char>(n));
  } else if (n <= 0xFFFF) {
    out = {246, static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8)};
  } else {
    out = {247, static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n >> 16),
           static_cast<unsigned char>(n >> 24)};
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct Outcome {
  VELQOR_Retcode rc = VELQOR_OK;
  std::int64_t indicator = -99;  // untouched when it stays so
  Bytes buffer;                  // the whole buffer after the call
  std::int64_t delivered = -1;   // what the converter said it wrote of a cut value
};

inline ConversionOptions optionsFor(int typeCode, VELQOR_HostType host, bool terminate = false,
                                    std::int64_t readOffset = 0) {
  ConversionOptions options;
  options.typeCode = typeCode;
  options.hostType = host;
  options.columnIndex = 1;
  options.nullTerminate = terminate;
  options.readOffset = readOffset;
  options.dataFormatVersion = 8;
  return options;
}

// Runs the conversion into a buffer of size bytes prefilled with 0xEE.
inline Outcome convert(int typeCode, const Bytes& wire, VELQOR_HostType host, std::int64_t size,
                       const ConversionOptions& options) {
  Outcome outcome;
  outcome.buffer.assign(std::size_t(size > 0 ? size : 0), 0xEE);
  DatabaseValue value;
  value.data = wire.data();
  value.length = static_cast<std::uint32_t>(wire.size());
  HostValue hostValue;
  hostValue.data = outcome.buffer.data();
  hostValue.size = size;
  hostValue.lengthIndicator = &outcome.indicator;
  outcome.rc = DataConversion::convertDatabaseToHostValue(
      static_cast<Communication::Protocol::DataTypeCodeEnum>(typeCode), value, host, hostValue, options);
  outcome.delivered = hostValue.delivered;
  return outcome;
}

// The error a conversion raised; ERR_UNKNOWN_ERROR with empty text when none.
struct Raised {
  ErrorCode code = ERR_UNKNOWN_ERROR;
  std::string text;
  VELQOR_Retcode rc = VELQOR_OK;
  std::int32_t native = 0;
};

template <class F>
Raised raisedBy(F&& f) {
  Raised raised;
  try {
    f();
  } catch (const OutputConversionException& e) {
    raised.code = e.getErrorCode();
    raised.text = e.getErrorText();
    raised.rc = e.getReturnCode();
    raised.native = e.getNativeErrorCode();
  }
  return raised;
}

}  // namespace VELQOR::Conversion::test
