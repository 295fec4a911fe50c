/*
 * Keeps the state of a CBC cipher object and decides when its context is started, restarted and
 * released. The context is started once, as soon as key and IV are both present, whichever came
 * first; from then on setKey and setIv act on the live context. The derived classes' data calls
 * pass through the checks here and through reInitIfFlagged, which restarts the context with the
 * stored key and IV if the last message left the flag up.
 */
#include "Crypto/Shared/Ciphers/CipherBlock256.hpp"

#include "BasisClient/Diagnose/AssertError.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto::Ciphers {

namespace {

constexpr int NotInitialized = 2120042;

// Each pair is a name and a value; the names match the $...$ places in the message, such as exp
// and got.
[[noreturn]] void lengthAssert(char const* file, int line, char const* message, char const* condition,
                               std::pair<char const*, std::uint64_t> first,
                               std::pair<char const*, std::uint64_t> second) {
  Diagnose::AssertError e(file, line, message, condition, nullptr);
  e << mion::message_argument<std::uint64_t>(first.first, first.second)
    << mion::message_argument<std::uint64_t>(second.first, second.second);
  mion::tThrow(e);
}

bool present(Buffer const& b) { return b.get() != nullptr && b.size_used() > 0; }

}  // namespace

// The context is created here but not started, so data calls throw until setKey and setIv have
// both run.
CipherBlock256::CipherBlock256(Operations const& operations, Provider::Provider& provider, bool encrypt, bool padding)
    : m_Ops(operations), m_Provider(provider), m_Encrypt(encrypt), m_Padding(padding) {
  (m_Provider.*m_Ops.initCipher)(m_Context);
}

CipherBlock256::CipherBlock256(Operations const& operations, Provider::Provider& provider, bool encrypt,
                               unsigned char const* key, std::size_t keyLength, unsigned char const* iv,
                               std::size_t ivLength, bool padding)
    : m_Ops(operations), m_Provider(provider), m_Encrypt(encrypt), m_Padding(padding) {
  // Both lengths are checked before the context is created, so a throw here leaves none to
  // release.
  if (keyLength != KeyLength)
    lengthAssert(__FILE__, __LINE__, "invalid key length (expected: $exp$, got: $got$)", m_Ops.keyCondition,
                 {"exp", KeyLength}, {"got", keyLength});
  if (ivLength != IvLength)
    lengthAssert(__FILE__, __LINE__, "Initialization vector with wrong length (expected: $exp$, got: $got$)",
                 m_Ops.ivCondition, {"exp", IvLength}, {"got", ivLength});
  (m_Provider.*m_Ops.initCipher)(m_Context);
  m_Key.assign(key, keyLength);
  m_Iv.assign(iv, ivLength);
  try {
    initIfComplete();
  } catch (...) {
    // An object whose constructor throws gets no destructor call, so the context has to be
    // released here.
    if (m_Context != nullptr) (m_Provider.*m_Ops.cleanupCipher)(m_Context);
    m_Key._clear(false);
    throw;
  }
}

CipherBlock256::~CipherBlock256() {
  if (m_Context != nullptr) (m_Provider.*m_Ops.cleanupCipher)(m_Context);
}

void CipherBlock256::initIfComplete() {
  // Does nothing while one part is missing or once the context runs, so either setter can call it
  // without knowing about the other.
  if (m_Initialized || !present(m_Key) || !present(m_Iv)) return;
  (m_Provider.*(m_Encrypt ? m_Ops.encryptInit : m_Ops.decryptInit))(m_Context, m_Ops.name, m_Key.get(), m_Iv.get(),
                                                                    m_Padding);
  m_Initialized = true;
}

void CipherBlock256::reInitIfFlagged() {
  if (!m_ReInit) return;
  (m_Provider.*(m_Encrypt ? m_Ops.encryptReInit : m_Ops.decryptReInit))(m_Context, m_Key.get(), m_Iv.get());
  // Lowered only after the back-end call has returned; if that throws, the next data call tries
  // again.
  m_ReInit = false;
}

void CipherBlock256::setKey(unsigned char const* key, std::size_t length) {
  if (length != KeyLength)
    lengthAssert(__FILE__, __LINE__, "invalid key length (expected: $exp$, got: $got$)", m_Ops.keyCondition,
                 {"exp", KeyLength}, {"got", length});
  // The live context takes the new key together with the stored IV. m_Key is replaced only after
  // that worked, so a throw leaves the old key stored.
  if (m_Initialized) {
    (m_Provider.*(m_Encrypt ? m_Ops.encryptReInit : m_Ops.decryptReInit))(m_Context, key, m_Iv.get());
    m_Key.assign(key, length);
    // The context has just been restarted, so the restart a finished message asked for is no
    // longer due.
    m_ReInit = false;
    return;
  }
  m_Key.assign(key, length);
  initIfComplete();
}

void CipherBlock256::setIv(unsigned char const* iv, std::size_t length) {
  if (length != IvLength)
    lengthAssert(__FILE__, __LINE__, "Initialization vector with wrong length (expected: $exp$, got: $got$)",
                 m_Ops.ivCondition, {"exp", IvLength}, {"got", length});
  // Only the IV goes to the context, which keeps its key. Calling this between messages gives the
  // next one its own IV; otherwise it starts from the stored one again.
  if (m_Initialized) {
    (m_Provider.*(m_Encrypt ? m_Ops.setEncryptionIv : m_Ops.setDecryptionIv))(m_Context, iv);
    m_Iv.assign(iv, length);
    m_ReInit = false;
    return;
  }
  m_Iv.assign(iv, length);
  initIfComplete();
}

void CipherBlock256::checkInitialized() const {
  if (!m_Initialized) {
    mion::logic_error e(__FILE__, __LINE__, NotInitialized, "cipher has not been initialized");
    mion::tThrow(e);
  }
}

void CipherBlock256::checkOutputSpace(std::size_t inLength, std::size_t outSize) const {
  // Padding adds 1 to 16 bytes: 20 bytes grow by 12 to 32, and 16 bytes by a whole block to 32.
  std::size_t const padding = m_Padding ? BlockSize - inLength % BlockSize : 0;
  // When decrypting, the padding comes off: 32 bytes in ask for at least 16 out. The test inLength
  // < padding keeps the unsigned subtraction from wrapping, as with 0 against 16.
  bool const enough = m_Encrypt ? inLength + padding <= outSize : inLength < padding || inLength - padding <= outSize;
  if (!enough) {
    lengthAssert(__FILE__, __LINE__, "Output buffer too small (inputLen: $input$, outputSize: $output$)",
                 m_Encrypt ? "inputLen + spaceForPadding <= outputSize" : "inputLen - spaceForPadding <= outputSize",
                 {"input", inLength}, {"output", outSize});
  }
}

// totals: the running totals of update and doFinal, else the lengths of one doAll.
void CipherBlock256::checkPaddingTotals(bool padding, std::uint64_t input, std::uint64_t output, bool totals) {
  // CBC without padding keeps the length, so 32 in and 32 out pass, while 32 against 16 throws.
  if (padding || input == output) return;
  if (totals)
    lengthAssert(__FILE__, __LINE__,
                 "Though padding is not allowed, inputLengthTotal and outputLengthTotal differ (inputLengthTotal: "
                 "$input$, outputLengthTotal: $output$)",
                 "usePadding || inputLengthTotal == outputLengthTotal", {"input", input}, {"output", output});
  lengthAssert(__FILE__, __LINE__,
               "Though padding is not allowed, inputLen and outputSize differ (inputLen: $input$, outputSize: "
               "$output$)",
               "usePadding || inputLen == outputLen", {"input", input}, {"output", output});
}

}  // namespace Crypto::Ciphers
