/*
 * Builds ciphers, ids and keys for client-side encryption and converts keys to and from text.
 * CipherFactory picks a cipher class by algorithm, UUIDGenerator and KeyGenerator make new
 * material, and KeyGenerator's two text conversions mirror each other for RSA keys. Library
 * exceptions do not travel on as such: handlers turn them into an error on the ConnectionItem and
 * the caller gets a null pointer or empty bytes. The two conversions share textArgumentsValid for
 * their refusals and guarded for that translation.
 */
#include "Interfaces/VELQOR/ClientEncryption/CipherFactory.hpp"

#include <cstring>

#include "Crypto/Shared/Ciphers/CipherRSA.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Primitive/Base64.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {
namespace ClientEncryption {

namespace {

// Base64 text collected through the encoder's stream interface.
struct TextSink {
  SecretBytes text;
  std::size_t used = 0;
  void write(const char* data, long n) {
    // Growth doubles the needed size: with 120 bytes held, 100 used and 50 more to write, the
    // buffer becomes 300. Only the first used bytes are text; the rest is slack that readers must
    // leave out.
    if (used + std::size_t(n) > text.size()) text.resize((used + std::size_t(n)) * 2);
    std::memcpy(text.data() + used, data, std::size_t(n));
    used += std::size_t(n);
  }
};

const char* labelOf(KeyGenerator::PEMEncodedKeyEnum kind) {
  return kind == KeyGenerator::PEM_PRIVATE_KEY ? "PRIVATE KEY" : "PUBLIC KEY";
}

// The body's result; an exception becomes the memory error or client error onError.
template <class Body>
SecretBytes guarded(ConnectionItem& item, ErrorCode onError, Body&& body) {
  // The body's own refusals pass through as its result, so a caller cannot tell them from a caught
  // exception except by the error recorded on the item.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    e.mark_processed();
    item.m_error.setRuntimeError(item, onError);
  }
  return {};
}

// The common refusals of the key text conversions; true when the arguments may go on.
bool textArgumentsValid(const void* data, std::size_t length, bool algorithmKnown, bool kindNeeded,
                        KeyGenerator::PEMEncodedKeyEnum kind, ConnectionItem& item) {
  if (data == nullptr || length == 0) {
    item.m_error.setRuntimeError(item, ERR_CLIENT_KEYPAIR_CREATION_FAILED);
    return false;
  }
  if (!algorithmKnown) {
    item.m_error.setRuntimeError(item, ERR_UNKNOWN_KEY_ALGORITHM);
    return false;
  }
  // createEncodedKey asks for a kind only with RSA, so PEM_NONE passes for the symmetric
  // algorithms, whose text has no armour to label.
  if (kindNeeded && kind != KeyGenerator::PEM_PRIVATE_KEY && kind != KeyGenerator::PEM_PUBLIC_KEY) {
    item.m_error.setRuntimeError(item, ERR_CLIENT_KEYPAIR_CREATION_FAILED);
    return false;
  }
  return true;
}

void append(SecretBytes& out, std::size_t& used, const char* text, std::size_t n) {
  if (used + n > out.size()) out.resize((used + n) * 2);
  std::memcpy(out.data() + used, text, n);
  used += n;
}

}  // namespace

CipherPtr CipherFactory::getCipher(const CipherKeyPtr& key, CipherEnum algorithm, CipherModeEnum mode,
                                   EncryptionTypeEnum type, ConnectionItem& item) {
  try {
    switch (algorithm) {
      case CIPHER_AES256CBC:
        return std::make_shared<CipherAES256CBC>(key, mode, type);
      case CIPHER_ARIA256CBC:
        return std::make_shared<CipherARIA256CBC>(key, mode, type);
      default:
        // An algorithm outside the list is answered with null and no recorded error, so the caller
        // has to supply its own message.
        return nullptr;
    }
  } catch (const mion::bad_alloc& e) {
    e.mark_processed();
    item.m_error.addMemoryAllocationFailed(1);
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    e.mark_processed();
    // An invalid key is told apart from the other library failures, because only here does the
    // exception's text help the user; the rest are reported as a library that is not ready.
    if (e.is_identified_by(VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_KEY())) {
      char reason[512];
      (void)plainErrorText(e, reason, sizeof reason);
      item.m_error.setRuntimeError(item, ERR_CIPHER_CREATION_FAILED, reason);
    } else {
      item.m_error.setRuntimeError(item, ERR_CRYPTO_LIBRARY_NOT_INITIALIZED);
    }
  }
  return nullptr;
}

CipherPtr CipherFactory::getCipher(const KeyPairPtr& keyPair, CipherEnum algorithm, CipherModeEnum mode,
                                   ConnectionItem& item) {
  if (algorithm != CIPHER_RSAOAEP2048) return nullptr;
  try {
    return std::make_shared<CipherRSAOAEP2048>(keyPair.get(), mode);
  } catch (const mion::bad_alloc& e) {
    e.mark_processed();
    item.m_error.addMemoryAllocationFailed(1);
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    e.mark_processed();
    item.m_error.setRuntimeError(item, ERR_CRYPTO_LIBRARY_NOT_INITIALIZED);
  }
  return nullptr;
}

UUIDPtr UUIDGenerator::generateUUID(ConnectionItem& item) {
  try {
    unsigned char bytes[16];
    StUtils::GenerateUUID(bytes);
    return std::make_shared<UUID>(bytes);
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
    return nullptr;
  }
}

CipherKeyPtr KeyGenerator::generateSymmetricKey(CipherEnum algorithm, ConnectionItem& item) {
  if (algorithm != CIPHER_AES256CBC && algorithm != CIPHER_ARIA256CBC) {
    item.m_error.setRuntimeError(item, ERR_UNKNOWN_KEY_ALGORITHM);
    return nullptr;
  }
  try {
    // Both accepted algorithms use 256-bit keys, hence 32 bytes for either. The buffer ends with
    // this scope, so the CipherKey has to hold bytes of its own.
    SecretBytes bytes(32);
    getVarbenCryptoProvider().getRandomBytes(bytes.data(), bytes.size());
    return std::make_shared<CipherKey>(bytes.data(), bytes.size());
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    e.mark_processed();
    item.m_error.setRuntimeError(item, ERR_CEK_CREATION_FAILED);
  }
  return nullptr;
}

KeyPairPtr KeyGenerator::generateAsymmetricKeypair(CipherEnum algorithm, ConnectionItem& item) {
  if (algorithm != CIPHER_RSAOAEP2048) {
    item.m_error.setRuntimeError(item, ERR_UNKNOWN_KEY_ALGORITHM);
    return nullptr;
  }
  Crypto::Provider::Provider* provider = nullptr;
  try {
    // Fetched in a try block of its own, so that a missing provider is reported as such and not as
    // a failed key generation.
    provider = &getVarbenCryptoProvider();
  } catch (const mion::exception& e) {
    e.mark_processed();
    item.m_error.setRuntimeError(item, ERR_CRYPTO_LIBRARY_NOT_INITIALIZED);
    return nullptr;
  }
  try {
    Crypto::CipherRSA rsa(*provider);
    rsa.generateKeyPair(2048);
    Crypto::DynamicBuffer publicKey;
    Crypto::DynamicBuffer privateKey;
    rsa.exportPublicKey(Crypto::Provider::RSA_KEY_FORMAT_2, publicKey);
    rsa.exportPrivateKey(Crypto::Provider::RSA_KEY_FORMAT_2, privateKey);
    // The texts without a terminating zero the export may count.
    const auto* publicText = reinterpret_cast<const char*>(publicKey.get());
    const auto* privateText = reinterpret_cast<const char*>(privateKey.get());
    // strnlen stops at a terminating zero or at size_used, whichever comes first: a used size of
    // 451 with a zero at the end gives 450. A null buffer counts as length 0 and is refused below.
    const std::size_t publicLength = publicText != nullptr ? ::strnlen(publicText, publicKey.size_used()) : 0;
    const std::size_t privateLength = privateText != nullptr ? ::strnlen(privateText, privateKey.size_used()) : 0;
    if (publicLength == 0 || privateLength == 0) {
      item.m_error.setRuntimeError(item, ERR_CLIENT_KEYPAIR_CREATION_FAILED);
      return nullptr;
    }
    auto pair = std::make_shared<RSAKeyPair>(publicText, publicLength, privateText, privateLength);
    // privateText points into this buffer, so the clearing has to wait until the pair has been
    // built.
    privateKey._clear(true);
    return pair;
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    e.mark_processed();
    item.m_error.setRuntimeError(item, ERR_CLIENT_KEYPAIR_CREATION_FAILED);
  }
  return nullptr;
}

SecretBytes KeyGenerator::createEncodedKey(CipherEnum algorithm, const unsigned char* key, std::size_t length,
                                           ConnectionItem& item, PEMEncodedKeyEnum kind) {
  const bool known = algorithm == CIPHER_AES256CBC || algorithm == CIPHER_ARIA256CBC || algorithm == CIPHER_RSAOAEP2048;
  if (!textArgumentsValid(key, length, known, algorithm == CIPHER_RSAOAEP2048, kind, item)) return {};
  return guarded(item, ERR_CLIENT_KEYPAIR_CREATION_FAILED, [&] {
    TextSink base64;
    Crypto::Primitive::Base64::encode(key, length, base64);
    SecretBytes out;
    std::size_t used = 0;
    // A 294-byte public key gives 392 Base64 characters. The begin line takes 27 characters and
    // the end part, with its leading line end, 26, so used ends at 445 and the final resize cuts
    // off the slack that append left.
    if (algorithm == CIPHER_RSAOAEP2048) {
      const std::string begin = std::string("-----BEGIN ") + labelOf(kind) + "-----\n";
      const std::string end = std::string("\n-----END ") + labelOf(kind) + "-----\n";
      append(out, used, begin.data(), begin.size());
      append(out, used, reinterpret_cast<const char*>(base64.text.data()), base64.used);
      append(out, used, end.data(), end.size());
    } else {
      append(out, used, reinterpret_cast<const char*>(base64.text.data()), base64.used);
    }
    out.resize(used);
    return out;
  });
}

SecretBytes KeyGenerator::getRawKeyBytesFromPemEncodedKey(CipherEnum algorithm, const char* text, std::size_t length,
                                                          ConnectionItem& item, PEMEncodedKeyEnum kind) {
  if (!textArgumentsValid(text, length, algorithm == CIPHER_RSAOAEP2048, true, kind, item)) return {};
  return guarded(item, ERR_CEK_CREATION_FAILED, [&]() -> SecretBytes {
    std::string body(text, ::strnlen(text, length));
    for (const std::string& line :
         {std::string("-----BEGIN ") + labelOf(kind) + "-----", std::string("-----END ") + labelOf(kind) + "-----"}) {
      // Each match shortens the body, so the loop ends. Only the armour of the given kind is
      // removed, so kind has to match the text.
      for (std::string::size_type at; (at = body.find(line)) != std::string::npos;) body.erase(at, line.size());
    }
    // Has to follow the armour removal: the labels contain blanks, and without them "-----BEGIN
    // PUBLIC KEY-----" would no longer be found.
    std::erase_if(body, [](char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; });
    const std::size_t decoded =
        body.empty() ? 0 : Crypto::Primitive::Base64::calculateDecodedSize(body.data(), body.size());
    // Covers both a text that was nothing but armour and blanks and one for which the decoder
    // reports no size, before a buffer is made.
    if (decoded == 0) {
      item.m_error.setRuntimeError(item, ERR_CEK_CREATION_FAILED);
      return {};
    }
    SecretBytes out(decoded);
    Crypto::Primitive::Base64::decodeInternal(body.data(), body.size(), out.data(), decoded, false);
    std::fill(body.begin(), body.end(), '\0');
    return out;
  });
}

}  // namespace ClientEncryption
}  // namespace VELQOR
