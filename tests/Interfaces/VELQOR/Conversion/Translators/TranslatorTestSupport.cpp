/*
 * Builds parameter descriptors for the translator tests and turns bytes into lowercase hex text
 * and back.
 */
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion::testing {

ParameterMetaDataView parameter(unsigned char code, short length) {
  ParameterMetaDataView view;
  view.descriptor.typeCode = code;
  view.descriptor.mode = 1;
  view.descriptor.nameOffset = Communication::Protocol::NoName;
  view.descriptor.length = length;
  return view;
}

std::string toHex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The high nibble comes first, so the byte 0x0A gives "0a".
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::string toHex(const std::string& bytes) { return toHex(std::vector<unsigned char>(bytes.begin(), bytes.end())); }

std::vector<unsigned char> fromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  // An odd digit at the end is dropped: "0A1" gives the one byte 0x0A. A pair without a readable
  // hex digit makes std::stoi throw.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string PartBuffer::hex() const { return toHex(bytes()); }

}  // namespace VELQOR::Conversion::testing
