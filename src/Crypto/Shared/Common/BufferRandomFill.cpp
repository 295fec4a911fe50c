#include "Crypto/Shared/Common/Buffer.hpp"

#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Primitive/SHA1PRNG.hpp"
#include "Crypto/Shared/Primitive/SysRNG.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {

void Buffer::randomFill() {
  if (m_SizeReserved == m_SizeUsed) return;
  unsigned char* target = writable() + m_SizeUsed;
  std::size_t const length = m_SizeReserved - m_SizeUsed;
  Primitive::SysRNG system;
  if (!system.read(target, length)) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Crypto::Primitive::SysRNG.read failed, trying SHA1PRNG");
    Primitive::SHA1PRNG generator;
    if (!generator.read(target, length)) {
      mion::runtime_error e(__FILE__, __LINE__, "Crypto::Primitive::SHA1PRNG.read failed");
      mion::tThrow(e);
    }
  }
  m_SizeUsed = m_SizeReserved;
}

void Buffer::secureRandomFill() {
  if (m_SizeReserved == m_SizeUsed) return;
  unsigned char* target = writable() + m_SizeUsed;
  Provider::Provider* provider = Provider::Provider::getInstance();
  if (provider == nullptr || !provider->initialize()) {
    mion::runtime_error e(__FILE__, __LINE__, "Crypto::Provider::Provider is invalid");
    mion::tThrow(e);
  }
  provider->getRandomBytes(target, m_SizeReserved - m_SizeUsed);
  m_SizeUsed = m_SizeReserved;
}

void Buffer::trySecureRandomFill() {
  try {
    secureRandomFill();
    return;
  } catch (mion::exception const& e) {
    if (TRACE_CRYPTO.isActive(Diagnose::Warning)) {
      char text[512];
      text[0] = '\0';
      if (e.begin() != e.end()) e.begin().expand(text, sizeof text);
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "secureRandomFill() failed, fall back on randomFill(): " << text);
    }
    e.mark_processed();
  }
  randomFill();
}

}  // namespace Crypto
