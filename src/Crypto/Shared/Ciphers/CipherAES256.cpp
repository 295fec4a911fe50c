#include "Crypto/Shared/Ciphers/CipherAES256.hpp"

#include "BasisClient/Diagnose/AssertError.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto::Ciphers {

namespace {

constexpr int NotInitialized = 2120042;

[[noreturn]] void lengthAssert(char const* file, int line, char const* message, char const* condition,
                               std::pair<char const*, std::uint64_t> first,
                               std::pair<char const*, std::uint64_t> second) {
  Diagnose::AssertError e(file, line, message, condition, nullptr);
  e << mion::message_argument<std::uint64_t>(first.first, first.second)
    << mion::message_argument<std::uint64_t>(second.first, second.second);
  mion::tThrow(e);
}

void checkKeyLength(std::size_t length) {
  if (length != CipherAES256::KeyLength) {
    lengthAssert(__FILE__, __LINE__, "invalid key length (expected: $exp$, got: $got$)",
                 "keyLen == AES_256_KEY_LENGTH_BYTES", {"exp", CipherAES256::KeyLength}, {"got", length});
  }
}

void checkIvLength(std::size_t length) {
  if (length != CipherAES256::IvLength) {
    lengthAssert(__FILE__, __LINE__, "Initialization vector with wrong length (expected: $exp$, got: $got$)",
                 "ivLen == AES_256_IV_LENGTH_BYTES", {"exp", CipherAES256::IvLength}, {"got", length});
  }
}

bool present(Buffer const& b) { return b.get() != nullptr && b.size_used() > 0; }

std::uint32_t narrow(std::size_t n) {
  return n > CipherAES256::ChunkSize ? static_cast<std::uint32_t>(CipherAES256::ChunkSize)
                                     : static_cast<std::uint32_t>(n);
}

}  // namespace

CipherAES256::CipherAES256(Provider::Provider& provider, bool encrypt, bool padding)
    : m_Provider(provider), m_Encrypt(encrypt), m_Padding(padding) {
  m_Provider.initCipher(m_Context);
}

CipherAES256::CipherAES256(Provider::Provider& provider, bool encrypt, unsigned char const* key, std::size_t keyLength,
                           unsigned char const* iv, std::size_t ivLength, bool padding)
    : m_Provider(provider), m_Encrypt(encrypt), m_Padding(padding) {
  checkKeyLength(keyLength);
  checkIvLength(ivLength);
  m_Provider.initCipher(m_Context);
  m_Key.assign(key, keyLength);
  m_Iv.assign(iv, ivLength);
  try {
    initIfComplete();
  } catch (...) {
    m_Provider.cleanupCipher(m_Context);
    m_Key._clear(false);
    throw;
  }
}

CipherAES256Encrypt::CipherAES256Encrypt(Provider::Provider& provider, Buffer const& key, Buffer const& iv,
                                         bool padding)
    : CipherAES256(provider, true, key.get(), key.size_used(), iv.get(), iv.size_used(), padding) {}

CipherAES256Decrypt::CipherAES256Decrypt(Provider::Provider& provider, Buffer const& key, Buffer const& iv,
                                         bool padding)
    : CipherAES256(provider, false, key.get(), key.size_used(), iv.get(), iv.size_used(), padding) {}

CipherAES256::~CipherAES256() {
  if (m_Context != nullptr) m_Provider.cleanupCipher(m_Context);
}

void CipherAES256::initIfComplete() {
  if (m_Initialized || !present(m_Key) || !present(m_Iv)) return;
  if (m_Encrypt) {
    m_Provider.encryptInit(m_Context, getName(), m_Key.get(), m_Iv.get(), m_Padding);
  } else {
    m_Provider.decryptInit(m_Context, getName(), m_Key.get(), m_Iv.get(), m_Padding);
  }
  m_Initialized = true;
}

void CipherAES256::reInitIfFlagged() {
  if (!m_ReInit) return;
  if (m_Encrypt) {
    m_Provider.encryptReInit(m_Context, m_Key.get(), m_Iv.get());
  } else {
    m_Provider.decryptReInit(m_Context, m_Key.get(), m_Iv.get());
  }
  m_ReInit = false;
}

void CipherAES256::setKey(unsigned char const* key, std::size_t length) {
  checkKeyLength(length);
  if (m_Initialized) {
    if (m_Encrypt) {
      m_Provider.encryptReInit(m_Context, key, m_Iv.get());
    } else {
      m_Provider.decryptReInit(m_Context, key, m_Iv.get());
    }
    m_Key.assign(key, length);
    m_ReInit = false;
    return;
  }
  m_Key.assign(key, length);
  initIfComplete();
}

void CipherAES256::setIv(unsigned char const* iv, std::size_t length) {
  checkIvLength(length);
  if (m_Initialized) {
    if (m_Encrypt) {
      m_Provider.setEncryptionIv(m_Context, iv);
    } else {
      m_Provider.setDecryptionIv(m_Context, iv);
    }
    m_Iv.assign(iv, length);
    m_ReInit = false;
    return;
  }
  m_Iv.assign(iv, length);
  initIfComplete();
}

void CipherAES256::checkInitialized() const {
  if (!m_Initialized) {
    mion::logic_error e(__FILE__, __LINE__, NotInitialized, "cipher has not been initialized");
    mion::tThrow(e);
  }
}

void CipherAES256::checkOutputSpace(std::size_t inLength, std::size_t outSize) const {
  std::size_t const padding = m_Padding ? BlockSize - inLength % BlockSize : 0;
  bool const enough = m_Encrypt ? inLength + padding <= outSize : inLength < padding || inLength - padding <= outSize;
  if (!enough) {
    lengthAssert(__FILE__, __LINE__, "Output buffer too small (inputLen: $input$, outputSize: $output$)",
                 m_Encrypt ? "inputLen + spaceForPadding <= outputSize" : "inputLen - spaceForPadding <= outputSize",
                 {"input", inLength}, {"output", outSize});
  }
}

void CipherAES256::update(char const* in, std::size_t inLength, char* out, std::size_t outSize,
                          std::size_t& outLength) {
  checkInitialized();
  checkOutputSpace(inLength, outSize);
  reInitIfFlagged();
  m_InputTotal += inLength;
  outLength = 0;
  // One call per chunk; a length that is a whole number of chunks ends with an empty call.
  for (std::size_t done = 0;; done += ChunkSize) {
    std::uint32_t written = narrow(outSize - outLength);
    if (m_Encrypt) {
      m_Provider.encryptUpdate(m_Context, in + done, narrow(inLength - done), out + outLength, written);
    } else {
      m_Provider.decryptUpdate(m_Context, in + done, narrow(inLength - done), out + outLength, written);
    }
    outLength += written;
    m_OutputTotal += written;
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
  m_ReInit = true;
  if (!m_Padding && m_InputTotal != m_OutputTotal) {
    lengthAssert(__FILE__, __LINE__,
                 "Though padding is not allowed, inputLengthTotal and outputLengthTotal differ (inputLengthTotal: "
                 "$input$, outputLengthTotal: $output$)",
                 "usePadding || inputLengthTotal == outputLengthTotal", {"input", m_InputTotal},
                 {"output", m_OutputTotal});
  }
}

void CipherAES256::doAll(char const* in, std::size_t inLength, char* out, std::size_t outSize, std::size_t& outLength) {
  checkInitialized();
  checkOutputSpace(inLength, outSize);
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
  if (!m_Padding && outLength != inLength) {
    lengthAssert(__FILE__, __LINE__,
                 "Though padding is not allowed, inputLen and outputSize differ (inputLen: $input$, outputSize: "
                 "$output$)",
                 "usePadding || inputLen == outputLen", {"input", inLength}, {"output", outLength});
  }
}

}  // namespace Crypto::Ciphers
