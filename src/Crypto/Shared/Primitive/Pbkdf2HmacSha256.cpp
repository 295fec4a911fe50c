/*
 * Derives a key from a password and salt in 32-byte blocks, each the XOR of a chain of
 * HMAC-SHA-256 results. getDerivedKey checks the arguments, sizes the output buffer and hands
 * plain pointers to derive, which does the arithmetic without checks of its own. derive keys one
 * HMAC object, copies it to start each block and then runs the remaining rounds directly on the
 * SHA-256 transform.
 */
#include "Crypto/Shared/Primitive/Pbkdf2HmacSha256.hpp"

#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Primitive/HMACSHA256.hpp"
#include "Crypto/Shared/Primitive/impl/Endian.hpp"
#include "Crypto/Shared/Primitive/impl/SHA256Transform.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <cstring>

namespace Crypto {
namespace Primitive {

namespace {

// The block number is a 32-bit counter starting at 1, so a longer key would make it wrap and
// repeat blocks.
constexpr unsigned long MAX_KEY_LENGTH = 137438953440UL;  // (2^32 - 1) * 32

[[noreturn]] void fail(char const* text) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, text);
  mion::runtime_error e(__FILE__, __LINE__, text);
  mion::tThrow(e);
}

// Padding of a 32-byte message that follows the 64-byte key block.
void padAfterKeyBlock(unsigned char block[64]) {
  std::memset(block + 32, 0, 32);
  block[32] = 0x80;
  // The length includes the key block that was compressed earlier: 96 bytes give 768 bits.
  impl::store64be(block + 56, (64 + 32) * 8);
}

}  // namespace

void Pbkdf2HmacSha256::derive(void const* password, std::size_t passwordLength, void const* salt,
                              std::size_t saltLength, std::uint64_t rounds, unsigned char* out, std::size_t keyLength) {
  // The key is processed once: every further HMAC starts from the two keyed
  // chaining states, which gives the same result as keying it anew each time.
  HMACSHA256 keyed;
  keyed.initialize(password, passwordLength);

  impl::SHA256TransformFunction const transform = impl::sha256Transform();
  std::uint32_t state[8];
  unsigned char inner[64];
  unsigned char outer[64];
  unsigned char u[32];
  unsigned char t[32];
  padAfterKeyBlock(inner);
  padAfterKeyBlock(outer);

  std::size_t produced = 0;
  // A 40-byte key takes all 32 bytes of block 1 and the first 8 of block 2.
  for (std::uint32_t block = 1; produced < keyLength; ++block) {
    HMACSHA256 first = keyed;
    if (saltLength != 0) first.update(salt, saltLength);
    unsigned char index[4];
    impl::store32be(index, block);
    first.update(index, 4);
    first.final(u, sizeof u);
    std::memcpy(t, u, sizeof t);

    // The first HMAC above is round one, so rounds = 1 skips this loop. A round costs two
    // compressions; only the first 32 bytes of inner and outer change, and their padding stays in
    // place.
    for (std::uint64_t r = 1; r < rounds; ++r) {
      std::memcpy(inner, u, 32);
      // transform updates its state in place, so the keyed state is copied afresh and keyed itself
      // stays unchanged.
      std::memcpy(state, keyed.m_Inner.m_State, sizeof state);
      transform(state, inner, 1);
      for (int i = 0; i < 8; ++i) impl::store32be(outer + 4 * i, state[i]);
      std::memcpy(state, keyed.m_Outer.m_State, sizeof state);
      transform(state, outer, 1);
      for (int i = 0; i < 8; ++i) impl::store32be(u + 4 * i, state[i]);
      for (int i = 0; i < 32; ++i) t[i] ^= u[i];
    }

    std::size_t const n = keyLength - produced < 32 ? keyLength - produced : 32;
    std::memcpy(out + produced, t, n);
    produced += n;
  }

  CryptoUtil::secureZero(state, sizeof state);
  CryptoUtil::secureZero(inner, sizeof inner);
  CryptoUtil::secureZero(outer, sizeof outer);
  CryptoUtil::secureZero(u, sizeof u);
  CryptoUtil::secureZero(t, sizeof t);
}

void Pbkdf2HmacSha256::getDerivedKey(mion::basic_string<char> const& password, Buffer const& salt,
                                     unsigned long keyLength, unsigned long rounds, Buffer& out) {
  // The checks come before out is touched, so a rejected call leaves it as it was.
  if (keyLength > MAX_KEY_LENGTH) fail("derived key too long");
  if (salt.get() == nullptr || salt.size_used() == 0) fail("The salt must be set");
  if (rounds == 0) fail("rounds must be at least one");
  if (keyLength == 0) fail("The outputSize must be set");

  out._clear(false);
  out._resize(keyLength, false, false);
  unsigned char* target = out.get_nc();
  if (target == nullptr) {
    mion::null_pointer e(__FILE__, __LINE__, "can't write to readonly buffer");
    mion::tThrow(e);
  }
  std::memset(target, 0, keyLength);
  derive(password.data(), password.size(), salt.get(), salt.size_used(), rounds, target, keyLength);
  out.size_used(keyLength);
}

}  // namespace Primitive
}  // namespace Crypto
