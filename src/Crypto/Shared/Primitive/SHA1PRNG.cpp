/*
 * Produces a repeatable byte stream from a seed, with its state in the 20-byte pair m_K and m_V.
 * Seeding sets both to fixed values and mixes the seed in through updateStep; read then steps V
 * with nextV for each 20 bytes of output. If m_SeedState is still NOT_SEEDED, read first takes a
 * seed from the entropy pool.
 */
#include "Crypto/Shared/Primitive/SHA1PRNG.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Primitive/EntropyPool.hpp"

#include <cstring>

namespace Crypto {
namespace Primitive {

SHA1PRNG::SHA1PRNG() : RNG(TYPE_SHA1PRNG), m_SeedState(NOT_SEEDED), m_K{}, m_V{} {}

SHA1PRNG::~SHA1PRNG() {
  CryptoUtil::secureZero(m_K, sizeof m_K);
  CryptoUtil::secureZero(m_V, sizeof m_V);
}

void SHA1PRNG::updateStep(unsigned char marker, void const* data, std::size_t length) {
  m_Hmac.initialize(m_K, sizeof m_K);
  m_Hmac.update(m_V, sizeof m_V);
  m_Hmac.update(&marker, 1);
  if (data != nullptr && length != 0) m_Hmac.update(data, length);
  m_Hmac.final(m_K, sizeof m_K);
  nextV();
}

void SHA1PRNG::nextV() {
  m_Hmac.initialize(m_K, sizeof m_K);
  m_Hmac.update(m_V, sizeof m_V);
  m_Hmac.final(m_V, sizeof m_V);
}

void SHA1PRNG::addEntropy(void const* data, std::size_t length) {
  updateStep(0x00, data, length);
  // Runs also for empty data, unlike the published generator.
  updateStep(0x01, data, length);
}

void SHA1PRNG::initialize(void const* seed, std::size_t length) {
  std::memset(m_K, 0x00, sizeof m_K);
  std::memset(m_V, 0x01, sizeof m_V);
  addEntropy(seed, length);
}

bool SHA1PRNG::setSeed(void* seed, std::size_t length) {
  m_SeedState = SEEDED_BY_CALLER;
  initialize(seed, length);
  return true;
}

bool SHA1PRNG::read(void* out, std::size_t length) {
  if (m_SeedState == NOT_SEEDED) {
    unsigned char seed[20];
    // On failure m_SeedState and out are unchanged, so the next read tries the pool again.
    if (!EntropyPool::getInstance()->read(seed, sizeof seed)) return false;
    m_SeedState = SEEDED_FROM_POOL;
    initialize(seed, sizeof seed);
    CryptoUtil::secureZero(seed, sizeof seed);
  }
  unsigned char* p = static_cast<unsigned char*>(out);
  while (length != 0) {
    nextV();
    // A request for 50 bytes takes 20, 20 and 10; the rest of the last V is dropped.
    std::size_t const n = length < sizeof m_V ? length : sizeof m_V;
    std::memcpy(p, m_V, n);
    p += n;
    length -= n;
  }
  // Replaces K and V after the output, even for a length of 0, so the next read starts from a new
  // key.
  updateStep(0x00, nullptr, 0);
  return true;
}

}  // namespace Primitive
}  // namespace Crypto
