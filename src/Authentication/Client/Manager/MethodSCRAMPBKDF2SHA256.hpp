#pragma once

#include <cstdint>

#include "Authentication/Client/Manager/MethodSCRAM.hpp"

namespace Authentication {
namespace Client {

extern char const* const METHOD_NAME_SCRAMPBKDF2SHA256;

// The password logon with a slow key derivation: the salted password is
// PBKDF2-HMAC-SHA-256 with the server's iteration count. The verifier request
// carries [salt (16 bytes), server nonce, iterations (4 bytes big-endian)].
class MethodSCRAMPBKDF2SHA256 : public MethodSCRAM {
 public:
  static constexpr std::size_t MIN_SALT_LENGTH = 16;
  static constexpr std::uint32_t MIN_ITERATIONS = 15000;
  // Far above what servers use; a hostile server could otherwise keep the
  // client computing for hours.
  static constexpr std::uint32_t MAX_ITERATIONS = 1000000;

  class Initiator;

  std::uint32_t getIterations() const { return m_Iterations; }

 protected:
  MethodSCRAMPBKDF2SHA256(mion::allocator& allocator, void const* logonName, std::size_t length);

  std::uint32_t m_Iterations;
};

class MethodSCRAMPBKDF2SHA256::Initiator : public MethodSCRAMPBKDF2SHA256 {
 public:
  Initiator(void const* logonName, std::size_t length, mion::allocator& allocator)
      : MethodSCRAMPBKDF2SHA256(allocator, logonName, length) {}

 protected:
  bool readChallenge(ParameterList const& challenge, mion::auto_ptr<Crypto::Primitive::SCRAM>& scram) override;
};

}  // namespace Client
}  // namespace Authentication
