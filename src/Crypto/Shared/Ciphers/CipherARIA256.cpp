/*
 * Feeds ARIA-256-CBC messages to the provider's ARIA256 operations. Both update and doAll keep one
 * order: refuse a cipher that is not started, check the output space, restart the context if the
 * last message asked for it, then hand over the data. Only doFinal sets the restart flag here, and
 * it also compares the running totals that update builds up.
 */
#include "Crypto/Shared/Ciphers/CipherARIA256.hpp"

#include "Crypto/Shared/Provider/Provider.hpp"

namespace Crypto::Ciphers {

namespace {

using P = Provider::Provider;

// One table serves both directions; the base class picks the encrypting or the decrypting entry by
// m_Encrypt.
CipherBlock256::Operations const& operations() {
  static CipherBlock256::Operations const ops = {"aria-256-cbc",
                                                 "keyLen == ARIA_256_KEY_LENGTH_BYTES",
                                                 "ivLen == ARIA_256_IV_LENGTH_BYTES",
                                                 &P::ARIA256_initCipher,
                                                 &P::ARIA256_cleanupCipher,
                                                 &P::ARIA256_setEncryptionIv,
                                                 &P::ARIA256_setDecryptionIv,
                                                 &P::ARIA256_encryptInit,
                                                 &P::ARIA256_decryptInit,
                                                 &P::ARIA256_encryptReInit,
                                                 &P::ARIA256_decryptReInit};
  return ops;
}

}  // namespace

CipherARIA256::CipherARIA256(Provider::Provider& provider, bool encrypt, bool padding)
    : CipherBlock256(operations(), provider, encrypt, padding) {}

CipherARIA256::CipherARIA256(Provider::Provider& provider, bool encrypt, unsigned char const* key,
                             std::size_t keyLength, unsigned char const* iv, std::size_t ivLength, bool padding)
    : CipherBlock256(operations(), provider, encrypt, key, keyLength, iv, ivLength, padding) {}

// Passes the used size on, not the reserved one, so a key buffer filled with fewer than 32 bytes
// fails the base class's length check.
CipherARIA256Encrypt::CipherARIA256Encrypt(Provider::Provider& provider, Buffer const& key, Buffer const& iv,
                                           bool padding)
    : CipherARIA256(provider, true, key.get(), key.size_used(), iv.get(), iv.size_used(), padding) {}

CipherARIA256Decrypt::CipherARIA256Decrypt(Provider::Provider& provider, Buffer const& key, Buffer const& iv,
                                           bool padding)
    : CipherARIA256(provider, false, key.get(), key.size_used(), iv.get(), iv.size_used(), padding) {}

void CipherARIA256::update(char const* in, std::size_t inLength, char* out, std::size_t outSize,
                           std::size_t& outLength) {
  checkInitialized();
  // Comes before the restart and the counting, so a refused call leaves the flag and the totals as
  // they were.
  checkOutputSpace(inLength, outSize);
  reInitIfFlagged();
  m_InputTotal += inLength;
  // Goes in as the room in out and comes back as the bytes produced, which can be fewer than
  // inLength while a partial block waits for more input.
  std::uint64_t written = outSize;
  if (m_Encrypt) {
    m_Provider.ARIA256_encryptUpdate(m_Context, in, inLength, out, written);
  } else {
    m_Provider.ARIA256_decryptUpdate(m_Context, in, inLength, out, written);
  }
  outLength = written;
  m_OutputTotal += written;
}

void CipherARIA256::doFinal(char* out, std::size_t outSize, std::size_t& outLength) {
  checkInitialized();
  // With padding on, encryption needs room for a last block here: 16 bytes of input grow to 32 in
  // all.
  std::uint64_t written = outSize;
  if (m_Encrypt) {
    m_Provider.ARIA256_encryptFinal(m_Context, out, written);
  } else {
    m_Provider.ARIA256_decryptFinal(m_Context, out, written);
  }
  outLength = written;
  m_OutputTotal += written;
  // The restart is put off until the next update or doAll, so that a setKey or setIv in between
  // can take its place.
  m_ReInit = true;
  checkPaddingTotals(m_Padding, m_InputTotal, m_OutputTotal, true);
}

// The back-end's one-shot operation leaves the context ready for the next
// message, so no re-initialisation is flagged and the totals stay as they are.
void CipherARIA256::doAll(char const* in, std::size_t inLength, char* out, std::size_t outSize,
                          std::size_t& outLength) {
  checkInitialized();
  checkOutputSpace(inLength, outSize);
  // Matters when doFinal ended the message before this one; after another doAll the flag is down
  // and nothing happens.
  reInitIfFlagged();
  std::uint64_t written = outSize;
  if (m_Encrypt) {
    m_Provider.ARIA256_encryptAll(m_Context, in, inLength, out, written);
  } else {
    m_Provider.ARIA256_decryptAll(m_Context, in, inLength, out, written);
  }
  outLength = written;
  // Without padding, 48 bytes in must give 48 out, or this throws.
  checkPaddingTotals(m_Padding, inLength, outLength, false);
}

}  // namespace Crypto::Ciphers
