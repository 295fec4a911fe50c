/*
 * Runs AES-256-CBC messages through the provider's cipher context and cuts size_t lengths down to
 * the 32-bit ones it takes. The base class keeps key, IV, context and flags; the code here moves
 * the data and counts it. A message is either a run of update calls closed by doFinal, or one
 * doAll. Finishing a message sets m_ReInit, and the next update or doAll then restarts the context
 * before it feeds data.
 */
#include "Crypto/Shared/Ciphers/CipherAES256.hpp"

#include "Crypto/Shared/Provider/Provider.hpp"

namespace Crypto::Ciphers {

namespace {

using P = Provider::Provider;

// The base class keeps a reference to this table, so it has to be static; it is built once, on
// first use.
CipherBlock256::Operations const& operations() {
  static CipherBlock256::Operations const ops = {"aes-256-cbc",
                                                 "keyLen == AES_256_KEY_LENGTH_BYTES",
                                                 "ivLen == AES_256_IV_LENGTH_BYTES",
                                                 &P::initCipher,
                                                 &P::cleanupCipher,
                                                 &P::setEncryptionIv,
                                                 &P::setDecryptionIv,
                                                 &P::encryptInit,
                                                 &P::decryptInit,
                                                 &P::encryptReInit,
                                                 &P::decryptReInit};
  return ops;
}

// Caps a length at one chunk: 3000000000 becomes 2147483616, while 100 stays 100. It serves input
// lengths and output space alike.
std::uint32_t narrow(std::size_t n) {
  return n > CipherAES256::ChunkSize ? static_cast<std::uint32_t>(CipherAES256::ChunkSize)
                                     : static_cast<std::uint32_t>(n);
}

}  // namespace

CipherAES256::CipherAES256(Provider::Provider& provider, bool encrypt, bool padding)
    : CipherBlock256(operations(), provider, encrypt, padding) {}

CipherAES256::CipherAES256(Provider::Provider& provider, bool encrypt, unsigned char const* key, std::size_t keyLength,
                           unsigned char const* iv, std::size_t ivLength, bool padding)
    : CipherBlock256(operations(), provider, encrypt, key, keyLength, iv, ivLength, padding) {}

CipherAES256Encrypt::CipherAES256Encrypt(Provider::Provider& provider, Buffer const& key, Buffer const& iv,
                                         bool padding)
    : CipherAES256(provider, true, key.get(), key.size_used(), iv.get(), iv.size_used(), padding) {}

CipherAES256Decrypt::CipherAES256Decrypt(Provider::Provider& provider, Buffer const& key, Buffer const& iv,
                                         bool padding)
    : CipherAES256(provider, false, key.get(), key.size_used(), iv.get(), iv.size_used(), padding) {}

void CipherAES256::update(char const* in, std::size_t inLength, char* out, std::size_t outSize,
                          std::size_t& outLength) {
  checkInitialized();
  checkOutputSpace(inLength, outSize);
  // Has to come before the first byte is fed, as the context may still be in the finished state of
  // the last message.
  reInitIfFlagged();
  m_InputTotal += inLength;
  outLength = 0;
  // One call per chunk; a length that is a whole number of chunks ends with an empty call.
  for (std::size_t done = 0;; done += ChunkSize) {
    // Goes in as the space left, capped at one chunk, and comes back as the number of bytes
    // written.
    std::uint32_t written = narrow(outSize - outLength);
    if (m_Encrypt) {
      m_Provider.encryptUpdate(m_Context, in + done, narrow(inLength - done), out + outLength, written);
    } else {
      m_Provider.decryptUpdate(m_Context, in + done, narrow(inLength - done), out + outLength, written);
    }
    outLength += written;
    m_OutputTotal += written;
    // An input of 3000000000 bytes is fed as 2147483616 and then 852516384 bytes, and the second
    // pass ends here.
    if (inLength - done < ChunkSize) break;
  }
}

void CipherAES256::doFinal(char* out, std::size_t outSize, std::size_t& outLength) {
  checkInitialized();
  std::uint32_t written = narrow(outSize);
  if (m_Encrypt) {
    m_Provider.encryptFinal(m_Context, out, written);
  } else {
    m_Provider.decryptFinal(m_Context, out, written);
  }
  outLength = written;
  m_OutputTotal += written;
  // Set before the check below, so that a length mismatch thrown there still leaves the next
  // message with a restart.
  m_ReInit = true;
  // The totals are not set back between messages; without padding they still have to agree after
  // each doFinal, for instance 32 and 32, then 48 and 48.
  checkPaddingTotals(m_Padding, m_InputTotal, m_OutputTotal, true);
}

void CipherAES256::doAll(char const* in, std::size_t inLength, char* out, std::size_t outSize, std::size_t& outLength) {
  checkInitialized();
  checkOutputSpace(inLength, outSize);
  // Exactly one chunk still fits the one-shot call; one byte more takes the update path.
  if (inLength > ChunkSize) {
    update(in, inLength, out, outSize, outLength);
    std::size_t last = 0;
    doFinal(out + outLength, outSize - outLength, last);
    outLength += last;
  } else {
    reInitIfFlagged();
    std::uint32_t written = narrow(outSize);
    if (m_Encrypt) {
      m_Provider.encryptAll(m_Context, in, static_cast<std::uint32_t>(inLength), out, written);
    } else {
      m_Provider.decryptAll(m_Context, in, static_cast<std::uint32_t>(inLength), out, written);
    }
    outLength = written;
    m_ReInit = true;
  }
  // The one-shot path leaves the running totals alone, so this check uses the message's own
  // lengths.
  checkPaddingTotals(m_Padding, inLength, outLength, false);
}

}  // namespace Crypto::Ciphers
