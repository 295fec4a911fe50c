#pragma once

#include "Authentication/Client/Manager/MethodSCRAM.hpp"

namespace Authentication {
namespace Client {

extern char const* const METHOD_NAME_SCRAMSHA256;

// The password logon whose salted password is one HMAC-SHA-256 of the
// password over the salt. The verifier request carries [salt, server nonce].
class MethodSCRAMSHA256 : public MethodSCRAM {
 public:
  class Initiator;

 protected:
  MethodSCRAMSHA256(mion::allocator& allocator, void const* logonName, std::size_t length);
};

class MethodSCRAMSHA256::Initiator : public MethodSCRAMSHA256 {
 public:
  Initiator(void const* logonName, std::size_t length, mion::allocator& allocator)
      : MethodSCRAMSHA256(allocator, logonName, length) {}

 protected:
  bool readChallenge(ParameterList const& challenge, mion::auto_ptr<Crypto::Primitive::SCRAM>& scram) override;
};

}  // namespace Client
}  // namespace Authentication
