/*
 * Encrypts and decrypts single column values with a 256-bit AES or ARIA cipher in CBC mode, the IV
 * standing in the first 16 bytes of each encrypted value. Each direction makes its cipher object
 * on first use and keeps it, so the IV is set anew for every value. Exceptions do not leave either
 * method; they become a false result.
 */
#include "Interfaces/VELQOR/ColumnCiphers/ColumnCipherAdapter.hpp"

#include <cstdio>
#include <cstring>

#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {
namespace ClientEncryption {

namespace {

// "Error <number>: <message>" of the first error; never any data.
void describe(const mion::exception& e, char* why, std::size_t whySize) {
  if (why == nullptr || whySize == 0) return;
  char message[512] = {};
  (void)plainErrorText(e, message, sizeof message);
  std::snprintf(why, whySize, "Error %d: %s", e.error_no(), message);
}

}  // namespace

std::unique_ptr<BlockIVCipher> ColumnCipherAdapter::make(CipherModeEnum mode) const {
  if (m_algorithm == CIPHER_ARIA256CBC) return std::make_unique<CipherARIA256CBC>(m_key, mode, m_type);
  return std::make_unique<CipherAES256CBC>(m_key, mode, m_type);
}

bool ColumnCipherAdapter::encrypt(const unsigned char* plaintext, std::size_t length, unsigned char* out) noexcept {
  try {
    if (!m_encrypt) m_encrypt = make(CIPHER_MODE_ENCRYPT);
    m_encrypt->setIV(m_encrypt->generateIV(plaintext, length));
    m_encrypt->prependIVToOutput(true);
    const SecretBytes sealed = m_encrypt->execute(plaintext, length);
    // The caller's buffer must hold cipherLength(length) bytes; the comparison keeps the copy from
    // writing any other amount.
    if (sealed.size() != cipherLength(length)) return false;
    std::memcpy(out, sealed.data(), sealed.size());
    return true;
  } catch (const mion::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
  return false;
}

bool ColumnCipherAdapter::decrypt(const unsigned char* data, std::size_t length, std::vector<unsigned char>& plaintext,
                                  char* why, std::size_t whySize) noexcept {
  try {
    // The shortest value is a 16-byte IV and one 16-byte block. A length of 48 passes and leaves
    // 32 bytes to decrypt, while 40 is refused.
    if (length < 32 || length % 16 != 0) {
      if (why != nullptr && whySize != 0) std::snprintf(why, whySize, "The encrypted value has the wrong length");
      return false;
    }
    if (!m_decrypt) m_decrypt = make(CIPHER_MODE_DECRYPT);
    m_decrypt->setIV(data, 16);
    const SecretBytes plain = m_decrypt->execute(data + 16, length - 16);
    plaintext.assign(plain.data(), plain.data() + plain.size());
    return true;
  } catch (const mion::exception& e) {
    e.mark_processed();
    describe(e, why, whySize);
  } catch (...) {
  }
  return false;
}

}  // namespace ClientEncryption
}  // namespace VELQOR
