/*
 * Supplies the challenge check for the SCRAM logon without an iteration count; the states and
 * messages are those of the base class.
 */
#include "Authentication/Client/Manager/MethodSCRAMSHA256.hpp"

namespace Authentication {
namespace Client {

char const* const METHOD_NAME_SCRAMSHA256 = "SCRAMSHA256";

MethodSCRAMSHA256::MethodSCRAMSHA256(mion::allocator& allocator, void const* logonName, std::size_t length)
    : MethodSCRAM(allocator, MethodType_PASSWORD, METHOD_NAME_SCRAMSHA256, logonName, length) {}

bool MethodSCRAMSHA256::Initiator::readChallenge(ParameterList const& challenge,
                                                 mion::auto_ptr<Crypto::Primitive::SCRAM>& scram) {
  // Salt and server nonce, of any length.
  if (challenge.size() != 2) return fail("Wrong count of subParameters (", challenge.size(), ")");
  // Created only after the count check, on which the base class relies when it reads salt and
  // nonce by index.
  scram = Crypto::Primitive::SCRAM::create(Crypto::Primitive::SCRAM::HASH_SHA256, m_Allocator);
  return true;
}

}  // namespace Client
}  // namespace Authentication
