/*
 * Supplies the challenge check for the SCRAM logon with a server-chosen iteration count. The base
 * class calls readChallenge before computing the proof, so a count out of range costs no key
 * derivation.
 */
#include "Authentication/Client/Manager/MethodSCRAMPBKDF2SHA256.hpp"

#include "Crypto/Shared/Primitive/SCRAMPBKDF2SHA256.hpp"

namespace Authentication {
namespace Client {

char const* const METHOD_NAME_SCRAMPBKDF2SHA256 = "SCRAMPBKDF2SHA256";

MethodSCRAMPBKDF2SHA256::MethodSCRAMPBKDF2SHA256(mion::allocator& allocator, void const* logonName, std::size_t length)
    : MethodSCRAM(allocator, MethodType_PBKDF2, METHOD_NAME_SCRAMPBKDF2SHA256, logonName, length), m_Iterations(0) {}

bool MethodSCRAMPBKDF2SHA256::Initiator::readChallenge(ParameterList const& challenge,
                                                       mion::auto_ptr<Crypto::Primitive::SCRAM>& scram) {
  if (challenge.size() != 3) return fail("Wrong count of subParameters (", challenge.size(), ")");
  CodecParameterReference const& salt = challenge[0];
  CodecParameterReference const& rounds = challenge[2];
  if (salt.size_used() < MIN_SALT_LENGTH) return fail("Salt length is too small: ", salt.size_used());
  // Guards the reads of b[0] to b[3] below.
  if (rounds.size_used() != 4) return fail("Rounds are not in the correct size: ", rounds.size_used());
  unsigned char const* b = rounds.get();
  // Big-endian: 00 00 3A 98 gives 15000, the smallest count accepted. The casts come before the
  // shifts so that a first byte of 80 or more does not overflow a signed int. The member is set
  // before the range checks, so getIterations also returns a refused count.
  m_Iterations = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                 static_cast<std::uint32_t>(b[2]) << 8 | static_cast<std::uint32_t>(b[3]);
  if (m_Iterations < MIN_ITERATIONS) return fail("Number of iterations is too small: ", m_Iterations);
  // The limit itself passes. The suffix repeats it as text and must change along with
  // MAX_ITERATIONS.
  if (m_Iterations > MAX_ITERATIONS)
    return fail("Number of iterations is too large: ", m_Iterations, " (limit 1000000)");
  // A salt longer than 16 bytes passes here; the proof object refuses it with
  // its own error.
  scram = Crypto::Primitive::SCRAMPBKDF2SHA256::create(m_Iterations, m_Allocator);
  return true;
}

}  // namespace Client
}  // namespace Authentication
