/*
 * Chooses between the configuration's two verification flags by context type; types other than
 * INTERNAL and SYSTEMPKI get the external one.
 */
#include "Crypto/Shared/SSL/Context.hpp"

#include "Crypto/Shared/Configuration/Configuration.hpp"

namespace Crypto {
namespace SSL {

bool Context::verificationRequired() const {
  if (m_Type == INTERNAL || m_Type == SYSTEMPKI) return m_Configuration->internalCertificateVerificationrequired();
  return m_Configuration->externalCertificateVerificationRequired();
}

}  // namespace SSL
}  // namespace Crypto
