/*
 * Replaces the salted-password step of SCRAM with PBKDF2-HMAC-SHA-256 and leaves the proof steps
 * to the base class. generateVerifier checks the salt, copies password and salt into the types the
 * provider takes, derives 32 bytes and passes them through storedKey to finishVerifier.
 * generateClient reaches it by virtual call; verify works from stored keys and does not use the
 * iteration count.
 */
#include "Crypto/Shared/Primitive/SCRAMPBKDF2SHA256.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {
namespace Primitive {

namespace {
constexpr std::size_t SALT_LENGTH = 16;

// A password copy that is wiped before its storage goes back.
class WipedString {
 public:
  WipedString(void const* data, std::size_t length, mion::allocator& allocator)
      : m_Text(static_cast<char const*>(data), length, allocator) {}
  ~WipedString() {
    // The size test keeps an empty password from asking for the address of a first character.
    if (m_Text.size() != 0) CryptoUtil::secureZero(&m_Text[0], m_Text.size());
  }
  mion::basic_string<char> const& get() const { return m_Text; }

 private:
  mion::basic_string<char> m_Text;
};
}  // namespace

SCRAMPBKDF2SHA256::SCRAMPBKDF2SHA256(unsigned long iterations, mion::allocator& allocator)
    : SCRAM(HASH_SHA256, allocator), m_Iterations(iterations) {}

mion::auto_ptr<SCRAM> SCRAMPBKDF2SHA256::create(unsigned long iterations, mion::allocator& allocator) {
  return Crypto::impl::makeOwned<SCRAM, SCRAMPBKDF2SHA256>(allocator, iterations, allocator);
}

void SCRAMPBKDF2SHA256::generateVerifier(void* storedKey, void* serverKey, void const* salt, std::size_t saltLength,
                                         void const* password, std::size_t passwordLength, void* clientKey) {
  // Raised before the password is copied or an output is written.
  if (saltLength != SALT_LENGTH) {
    mion::runtime_error e(__FILE__, __LINE__, "SaltLength must be 16 but is $SaltLength$");
    e << mion::message_argument<unsigned long>("SaltLength", saltLength);
    mion::tThrow(e);
  }
  WipedString passwordCopy(password, passwordLength, m_Allocator);
  FixedSizeBuffer<SALT_LENGTH, false> saltBuffer;
  saltBuffer.assign(salt, saltLength);
  FixedSizeBuffer<32, true> salted;
  Provider::Provider::getHashedKeyUsingPBKDF2HmacSHA256(passwordCopy.get(), saltBuffer, 32, m_Iterations, salted);
  // m_Length is 32 here because the constructor fixes SHA-256, which matches the 32 bytes derived.
  salted.copyTo(storedKey, m_Length);
  finishVerifier(storedKey, serverKey, salt, saltLength, clientKey);
}

}  // namespace Primitive
}  // namespace Crypto
