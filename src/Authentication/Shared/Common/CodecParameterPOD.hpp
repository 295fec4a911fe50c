#pragma once

#include <cstring>

#include "Authentication/Shared/Common/CodecParameter.hpp"
#include "Crypto/Shared/Common/Buffer.hpp"

namespace Authentication {

// One value of T kept by copy, written as header sizeof(T) and its bytes in
// memory order.
template <class T>
class CodecParameterPOD : public CodecParameter {
 public:
  explicit CodecParameterPOD(T const& value) : m_Value(value) {}

  std::size_t calculateSizeForWriting() const override { return getParameterHeaderSize(sizeof(T)) + sizeof(T); }
  void writeTo(Crypto::Buffer& out) const override {
    writeParameterHeader(sizeof(T), out);
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &m_Value, sizeof(T));
    out.append(bytes, sizeof(T));
  }

 private:
  T m_Value;
};

}  // namespace Authentication
