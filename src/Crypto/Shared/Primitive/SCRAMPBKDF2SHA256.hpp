#pragma once

#include "Crypto/Shared/Primitive/SCRAM.hpp"

namespace Crypto {
namespace Primitive {

// SCRAM over SHA-256 whose salted password is PBKDF2-HMAC-SHA-256 with the
// server's iteration count; the salt must be 16 bytes.
class SCRAMPBKDF2SHA256 : public SCRAM {
 public:
  SCRAMPBKDF2SHA256(unsigned long iterations, mion::allocator& allocator);

  void generateVerifier(void* storedKey, void* serverKey, void const* salt, std::size_t saltLength,
                        void const* password, std::size_t passwordLength, void* clientKey) override;

  unsigned long getIterations() const { return m_Iterations; }

  static mion::auto_ptr<SCRAM> create(unsigned long iterations, mion::allocator& allocator);

 private:
  unsigned long m_Iterations;
};

}  // namespace Primitive
}  // namespace Crypto
