/*
 * Runs the TLS handshake and the record encryption of one connection without touching a socket.
 * Bytes from the peer go into m_ReadBio, OpenSSL works on them, and what it wants to send is
 * fetched from m_WriteBio by collectOutput; moving the bytes is the caller's task. After
 * initialize, evaluate is repeated until it answers STATUS_FINISHED, then encrypt and decrypt
 * carry data and shutdown produces the closing message. Results point into the engine's own
 * buffers, so they must be used before the next call that fills the same buffer.
 */
#include "Crypto/OpenSSL/SSL/OpenSSLEngine.hpp"

#include <climits>
#include <cstring>

#include "Crypto/OpenSSL/X509/OpenSSLCertificate.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace SSL {
namespace OpenSSL {

namespace {

// OpenSSL names of the older suites and their standard names; first match wins.
struct CipherSuiteName {
  char const* openssl;
  char const* standard;
};

// Lists no ECDHE, GCM or TLS 1.3 suites; getCipherSuite returns OpenSSL's own name for whatever is
// absent.
constexpr CipherSuiteName CIPHER_SUITE_NAMES[] = {
    {"NULL-MD5", "SSL_RSA_WITH_NULL_MD5"},
    {"NULL-SHA", "SSL_RSA_WITH_NULL_SHA"},
    {"EXP-RC4-MD5", "SSL_RSA_EXPORT_WITH_RC4_40_MD5"},
    {"RC4-MD5", "SSL_RSA_WITH_RC4_128_MD5"},
    {"RC4-SHA", "SSL_RSA_WITH_RC4_128_SHA"},
    {"EXP-RC2-CBC-MD5", "SSL_RSA_EXPORT_WITH_RC2_CBC_40_MD5"},
    {"IDEA-CBC-SHA", "SSL_RSA_WITH_IDEA_CBC_SHA"},
    {"EXP-DES-CBC-SHA", "SSL_RSA_EXPORT_WITH_DES40_CBC_SHA"},
    {"DES-CBC-SHA", "SSL_RSA_WITH_DES_CBC_SHA"},
    {"DES-CBC3-SHA", "SSL_RSA_WITH_3DES_EDE_CBC_SHA"},
    {"EXP-EDH-DSS-DES-CBC-SHA", "SSL_DHE_DSS_EXPORT_WITH_DES40_CBC_SHA"},
    {"EDH-DSS-CBC-SHA", "SSL_DHE_DSS_WITH_DES_CBC_SHA"},
    {"EDH-DSS-DES-CBC3-SHA", "SSL_DHE_DSS_WITH_3DES_EDE_CBC_SHA"},
    {"EXP-EDH-RSA-DES-CBC-SHA", "SSL_DHE_RSA_EXPORT_WITH_DES40_CBC_SHA"},
    {"EDH-RSA-DES-CBC-SHA", "SSL_DHE_RSA_WITH_DES_CBC_SHA"},
    {"EDH-RSA-DES-CBC3-SHA", "SSL_DHE_RSA_WITH_3DES_EDE_CBC_SHA"},
    {"EXP-ADH-RC4-MD5", "SSL_DH_anon_EXPORT_WITH_RC4_40_MD5"},
    {"ADH-RC4-MD5", "SSL_DH_anon_WITH_RC4_128_MD5"},
    {"EXP-ADH-DES-CBC-SHA", "SSL_DH_anon_EXPORT_WITH_DES40_CBC_SHA"},
    {"ADH-DES-CBC-SHA", "SSL_DH_anon_WITH_DES_CBC_SHA"},
    {"ADH-DES-CBC3-SHA", "SSL_DH_anon_WITH_3DES_EDE_CBC_SHA"},
    {"AES128-SHA", "TLS_RSA_WITH_AES_128_CBC_SHA"},
    {"AES256-SHA", "TLS_RSA_WITH_AES_256_CBC_SHA"},
    {"DHE-DSS-AES128-SHA", "TLS_DHE_DSS_WITH_AES_128_CBC_SHA"},
    {"DHE-DSS-AES256-SHA", "TLS_DHE_DSS_WITH_AES_256_CBC_SHA"},
    {"DHE-RSA-AES128-SHA", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA"},
    {"DHE-RSA-AES256-SHA", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA"},
    {"ADH-AES128-SHA", "TLS_DH_anon_WITH_AES_128_CBC_SHA"},
    {"ADH-AES256-SHA", "TLS_DH_anon_WITH_AES_256_CBC_SHA"},
    {"CAMELLIA128-SHA", "TLS_RSA_WITH_CAMELLIA_128_CBC_SHA"},
    {"CAMELLIA256-SHA", "TLS_RSA_WITH_CAMELLIA_256_CBC_SHA"},
    {"DHE-DSS-CAMELLIA128-SHA", "TLS_DHE_DSS_WITH_CAMELLIA_128_CBC_SHA"},
    {"DHE-DSS-CAMELLIA256-SHA", "TLS_DHE_DSS_WITH_CAMELLIA_256_CBC_SHA"},
    {"DHE-RSA-CAMELLIA128-SHA", "TLS_DHE_RSA_WITH_CAMELLIA_128_CBC_SHA"},
    {"DHE-RSA-CAMELLIA256-SHA", "TLS_DHE_RSA_WITH_CAMELLIA_256_CBC_SHA"},
    {"ADH-CAMELLIA128-SHA", "TLS_DH_anon_WITH_CAMELLIA_128_CBC_SHA"},
    {"ADH-CAMELLIA256-SHA", "TLS_DH_anon_WITH_CAMELLIA_256_CBC_SHA"},
    {"SEED-SHA", "TLS_RSA_WITH_SEED_CBC_SHA"},
    {"DHE-DSS-SEED-SHA", "TLS_DHE_DSS_WITH_SEED_CBC_SHA"},
    {"DHE-RSA-SEED-SHA", "TLS_DHE_RSA_WITH_SEED_CBC_SHA"},
    {"ADH-SEED-SHA", "TLS_DH_anon_WITH_SEED_CBC_SHA"},
    {"EXP1024-DES-CBC-SHA", "TLS_RSA_EXPORT1024_WITH_DES_CBC_SHA"},
    {"EXP1024-RC4-SHA", "TLS_RSA_EXPORT1024_WITH_RC4_56_SHA"},
    {"EXP1024-DHE-DSS-DES-CBC-SHA", "TLS_DHE_DSS_EXPORT1024_WITH_DES_CBC_SHA"},
    {"EXP1024-DHE-DSS-RC4-SHA", "TLS_DHE_DSS_EXPORT1024_WITH_RC4_56_SHA"},
    {"DHE-DSS-RC4-SHA", "TLS_DHE_DSS_WITH_RC4_128_SHA"},
    {"RC2-MD5", "SSL_CK_RC2_128_CBC_WITH_MD5"},
    {"EXP-RC2-MD5", "SSL_CK_RC2_128_CBC_EXPORT40_WITH_MD5"},
    {"IDEA-CBC-MD5", "SSL_CK_IDEA_128_CBC_WITH_MD5"},
    {"DES-CBC-MD5", "SSL_CK_DES_64_CBC_WITH_MD5"},
    {"DES-CBC3-MD5", "SSL_CK_DES_192_EDE3_CBC_WITH_MD5"},
};

[[noreturn]] void raise(mion::error_code const& definition, char const* text) {
  mion::exception e(__FILE__, __LINE__, definition);
  if (text != nullptr) e << mion::msgarg_text("ErrorText", text);
  mion::tThrow(e);
}

// The 32 bytes leave ample room: a 64-bit length has at most 20 digits.
[[noreturn]] void raiseWithLength(char const* prefix, std::size_t length, mion::allocator& allocator) {
  mion::basic_string<char> text(prefix, allocator);
  char number[32];
  std::snprintf(number, sizeof(number), "%zu", length);
  text.append(number);
  raise(Crypto__ErrorSSLHandshake(), text.c_str());
}

// Covers both sides of a mismatch: the alert sent by a peer that refuses our version, and the
// local errors when we refuse the peer's. An error code packs library and reason together, hence
// ERR_GET_REASON.
bool isVersionMismatch(unsigned long code) {
  switch (ERR_GET_REASON(code)) {
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_VERSION_TOO_LOW:
    case SSL_R_VERSION_TOO_HIGH:
      return true;
    default:
      return false;
  }
}

// The library's error queue as one line; a version mismatch says so in words.
mion::basic_string<char> readableFailure(unsigned long code, mion::basic_string<char> const& description) {
  mion::basic_string<char> text(description.get_allocator());
  if (isVersionMismatch(code)) {
    text.assign(
        "the client and the server have no TLS version in common (the client speaks TLS 1.2 and 1.3, only 1.3 with "
        "sslMinProtocolVersion=max): ");
  }
  // Joins the lines with "; " and drops a final line break: "a\nb\n" becomes "a; b".
  for (char const* p = description.c_str(); *p != '\0'; ++p) {
    if (*p != '\n') {
      text.append(p, 1);
    } else if (p[1] != '\0') {
      text.append("; ");
    }
  }
  return text;
}

// OpenSSL takes int lengths. Clamping keeps a large size_t from turning negative: 3000000000
// becomes 2147483647.
int asInt(std::size_t length) {
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

}  // namespace

// Makes no OpenSSL calls; what can fail there waits for initialize, which can report it by
// returning false. The context handle keeps the SSL_CTX and the binding's owner reachable for the
// engine's whole life.
Engine::Engine(mion::smartptr_handle<Context> const& context, mion::allocator& allocator)
    : SSL::Engine(allocator),
      m_Ssl(nullptr),
      m_ReadBio(nullptr),
      m_WriteBio(nullptr),
      m_Context(context),
      m_Binding(context->getBinding()),
      m_Input(allocator, 0),
      m_Output(allocator, 0),
      m_Status(STATUS_CONSTRUCTED) {}

Engine::~Engine() {
  auto const& f = m_Binding.fn();
  if (m_Ssl != nullptr) {
    f.SSL_free(m_Ssl);  // frees both attached BIOs
  } else {
    // Reached when initialize stopped before the BIOs were attached, so they still belong to the
    // engine.
    if (m_ReadBio != nullptr) f.BIO_free_all(m_ReadBio);
    if (m_WriteBio != nullptr) f.BIO_free_all(m_WriteBio);
  }
}

// Must succeed before any handshake or data call. On failure the parts already created stay in the
// members, and the destructor frees them.
bool Engine::initialize() {
  auto const& f = m_Binding.fn();
  BIO_METHOD const* method = f.BIO_s_mem();
  m_ReadBio = method != nullptr ? f.BIO_new(method) : nullptr;
  m_WriteBio = method != nullptr ? f.BIO_new(method) : nullptr;
  if (m_ReadBio == nullptr || m_WriteBio == nullptr) return false;
  m_Ssl = f.SSL_new(static_cast<SSL_CTX*>(m_Context->getHandle()));
  if (m_Ssl == nullptr) {
    traceError("initialize", "SSL_new");
    return false;
  }
  // From here on the SSL owns both BIOs: it reads from the first and writes to the second. Nothing
  // between SSL_new and this call can fail, so the destructor's choice by m_Ssl is right.
  f.SSL_set_bio(m_Ssl, m_ReadBio, m_WriteBio);
  // The full buffer size is reserved once, since collectOutput and decrypt hand size_reserved to
  // OpenSSL as the limit.
  m_Input._resize(PACKET_BUFFER_SIZE, false, false);
  m_Output._resize(OUTPUT_BUFFER_SIZE, false, false);
  return true;
}

bool Engine::Initiator::initialize() {
  if (!Engine::initialize()) return false;
  m_Binding.fn().SSL_set_connect_state(m_Ssl);
  return setSNIClientName();
}

bool Engine::Acceptor::initialize() {
  if (!Engine::initialize()) return false;
  if (m_Context->verificationRequired())
    m_Binding.fn().SSL_set_verify(m_Ssl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  m_Binding.fn().SSL_set_accept_state(m_Ssl);
  return true;
}

// Puts the server name into the ClientHello, so it has to run before the first evaluate. Having no
// suitable name is not an error: the handshake then goes without SNI.
bool Engine::Initiator::setSNIClientName() {
  mion::basic_string<char> chosen(get_allocator());
  if (!chooseSNIName(chosen)) return true;
  if (m_Binding.fn().SSL_ctrl(m_Ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                              const_cast<char*>(chosen.c_str())) == 1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "SNI set to: " << chosen.c_str());
    return true;
  }
  traceError("initialize", "SSL_ctrl");
  // A name set in the configuration must take effect, so its failure makes initialize fail.
  // Without one the name was merely chosen by the engine, and the connection goes on without SNI.
  // OpenSSL refuses, for example, names longer than 255 characters.
  return getConfiguration()->getSNIName().empty();
}

mion::smartptr_handle<SSL::Context> Engine::getContext() const {
  // The returned handle will release one reference, so one is added for it, as in
  // Context::createEngine.
  m_Context->addReference();
  return mion::smartptr_handle<SSL::Context>(m_Context.get());
}

// Moves what OpenSSL has queued for the peer into m_Output. An empty memory BIO gives a value of 0
// or less, and then out and outLength keep what they held, which is why step and encrypt clear
// them first. One call takes at most the reserved size; the rest stays queued in the BIO.
void Engine::collectOutput(void*& out, std::size_t& outLength) {
  int const got = m_Binding.fn().BIO_read(m_WriteBio, m_Output.get_nc(), asInt(m_Output.size_reserved()));
  if (got > 0) {
    out = m_Output.get_nc();
    outLength = static_cast<std::size_t>(got);
  }
}

// An unknown issuer is often just the result of a trust store that was not loaded, so the message
// names that file.
void Engine::appendUnreadableTrustStore(mion::basic_string<char>& text) const {
  mion::basic_string<char> const& name = m_Context->getUnreadableTrustStore();
  if (!name.empty()) text.append(" (trust store file '").append(name.c_str()).append("' cannot be opened)");
}

// One handshake round for either role. A client starts with no input: SSL_connect queues the
// ClientHello and then wants to read, so the caller gets STATUS_IN_PROGRESS and the bytes to send.
// Each reply goes back in through the next call until the status is STATUS_FINISHED.
int Engine::step(void const* in, std::size_t inLength, void*& out, std::size_t& outLength, bool initiator) {
  auto const& f = m_Binding.fn();
  out = nullptr;
  outLength = 0;
  if (in != nullptr && inLength > 0 && f.BIO_write(m_ReadBio, in, asInt(inLength)) != asInt(inLength)) {
    m_Status = STATUS_FAILED;
    return m_Status;
  }
  int const rc = initiator ? f.SSL_connect(m_Ssl) : f.SSL_accept(m_Ssl);
  if (rc == 1) {
    m_Status = STATUS_FINISHED;
    bool const verify = m_Context->verificationRequired();
    long const verifyResult = f.SSL_get_verify_result(m_Ssl);
    if (verifyResult > 1 && verify) {
      mion::basic_string<char> text(initiator ? "Initiator::evaluate: certificate verification failed: "
                                              : "Acceptor::evaluate: certificate verification failed - ",
                                    get_allocator());
      text.append(f.X509_verify_cert_error_string(verifyResult));
      appendUnreadableTrustStore(text);
      raise(Crypto__ErrorSSLHandshake(), text.c_str());
    }
    // OpenSSL's chain check does not by itself compare the certificate with the server that was
    // meant. Only the initiator knows that name, so the check is made on this side alone.
    if (initiator && verify) validateHostName();
  } else {
    // Has to follow the handshake call directly, since it also looks at the thread's error queue,
    // which other OpenSSL calls can change.
    int const error = f.SSL_get_error(m_Ssl, rc);
    // Wanting to read is the normal case between rounds: the memory BIO is drained and the peer's
    // next message is still to come.
    if (error == SSL_ERROR_NONE || error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      m_Status = STATUS_IN_PROGRESS;
    } else if (error == SSL_ERROR_SSL) {
      m_Status = STATUS_FAILED;
      mion::basic_string<char> description(get_allocator());
      unsigned long const code = m_Binding.getErrorDescription(description);
      // Gets its own error code, so that callers can tell a rejected certificate from other
      // handshake failures.
      if (ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        // The verification result says why (expired, unknown issuer, ...).
        mion::basic_string<char> text(initiator ? "Initiator::evaluate: certificate verification failed: "
                                                : "Acceptor::evaluate: certificate verification failed - ",
                                      get_allocator());
        text.append(f.X509_verify_cert_error_string(f.SSL_get_verify_result(m_Ssl)));
        appendUnreadableTrustStore(text);
        raise(Crypto__ErrorSSLCertificateValidation(), text.c_str());
      }
      raise(Crypto__ErrorSSLHandshake(), readableFailure(code, description).c_str());
    } else {
      m_Status = STATUS_FAILED;
      // The queue belongs to the thread, not to this connection; a leftover entry could mislead
      // the next SSL_get_error of another engine.
      f.ERR_clear_error();
      raise(Crypto__ErrorSSLHandshakeGeneric(), nullptr);
    }
  }
  // Needed for STATUS_FINISHED too: the last call can complete the handshake and still leave a
  // message that the peer is waiting for.
  collectOutput(out, outLength);
  return m_Status;
}

// The flag selects SSL_connect, the wording of the errors and the host name check after a
// completed handshake.
int Engine::Initiator::evaluate(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) {
  return step(in, inLength, out, outLength, true);
}

int Engine::Acceptor::evaluate(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) {
  return step(in, inLength, out, outLength, false);
}

// Encrypts the whole input or throws. The records build up in the memory BIO and are handed out as
// one piece, longer than the input because of record headers and authentication data.
int Engine::encrypt(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) {
  out = nullptr;
  outLength = 0;
  int const length = asInt(inLength);
  // The second test catches lengths that asInt had to clamp: above INT_MAX the written count
  // matches length but not inLength.
  if (m_Binding.fn().SSL_write(m_Ssl, in, length) != length || static_cast<std::size_t>(length) != inLength) {
    m_Binding.fn().ERR_clear_error();
    raiseWithLength(getType() == INITIATOR ? "Initiator::encrypt: SSL write failed for input length: "
                                           : "Acceptor::encrypt: SSL write failed for input length: ",
                    inLength, get_allocator());
  }
  collectOutput(out, outLength);
  return STATUS_OK;
}

// Adds the received bytes to the read BIO and returns the plaintext of at most one SSL_read. One
// network packet may hold several records, so a caller can go on with null input until
// STATUS_NEED_INPUT says that no complete record is left.
int Engine::decrypt(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) {
  auto const& f = m_Binding.fn();
  out = nullptr;
  outLength = 0;
  if (in != nullptr && inLength > 0 && f.BIO_write(m_ReadBio, in, asInt(inLength)) != asInt(inLength))
    raiseWithLength(getType() == INITIATOR ? "Initiator::decrypt: BIO_write failed for input length: "
                                           : "Acceptor::decrypt: BIO_write failed for input length: ",
                    inLength, get_allocator());
  // Never more than the plaintext buffer holds.
  int const n = f.SSL_read(m_Ssl, m_Input.get_nc(), asInt(m_Input.size_reserved()));
  if (n > 0) {
    // Plaintext has its own buffer, m_Input, so it is not overwritten by a later encrypt, which
    // uses m_Output.
    out = m_Input.get_nc();
    outLength = static_cast<std::size_t>(n);
    return STATUS_OK;
  }
  int const error = f.SSL_get_error(m_Ssl, n);
  // The record is still incomplete. Its first part stays buffered inside OpenSSL, so the caller
  // passes only the bytes that follow and does not repeat the earlier ones.
  if (error == SSL_ERROR_WANT_READ) return STATUS_NEED_INPUT;
  f.ERR_clear_error();
  // The peer's close_notify: a closed connection, unlike a record without data.
  if (error == SSL_ERROR_ZERO_RETURN) return STATUS_CLOSED;
  return STATUS_OK;
}

// Produces the close_notify message, which the caller still has to send. Failure is traced and not
// thrown, so closing a broken connection does not raise a new error.
void Engine::shutdown(void*& out, std::size_t& outLength) {
  if (m_Ssl == nullptr) return;
  int const rc = m_Binding.fn().SSL_shutdown(m_Ssl);
  // 0 means that our close_notify is out but the peer's has not arrived, 1 that both have been
  // exchanged; either way there may be output to send.
  if (rc >= 0) {
    collectOutput(out, outLength);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Engine::shutdown closed SSL connection successful (" << rc << ")");
    return;
  }
  mion::basic_string<char> description(get_allocator());
  unsigned long const code = m_Binding.getErrorDescription(description);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning,
               "Engine::shutdown closing connection failed. (" << code << ") " << description.c_str());
}

// Returns an empty handle before initialize or when the peer presented no certificate.
X509::CertificateHandle Engine::getPeerCertificate() const {
  if (m_Ssl == nullptr) return X509::CertificateHandle();
  ::X509* peer = m_Binding.fn().SSL_get1_peer_certificate(m_Ssl);
  if (peer == nullptr) return X509::CertificateHandle();
  try {
    return impl::makeCounted<X509::Certificate, X509::OpenSSL::Certificate>(get_allocator(), peer, m_Binding,
                                                                            get_allocator());
  } catch (...) {
    // The object was not created, so the reference is still ours to release.
    m_Binding.fn().X509_free(peer);
    throw;
  }
}

// Answers false and leaves name alone while no cipher has been negotiated. "AES256-SHA", for
// instance, becomes "TLS_RSA_WITH_AES_256_CBC_SHA", whereas "ECDHE-RSA-AES256-GCM-SHA384" is not
// in the table and comes back as it is.
bool Engine::getCipherSuite(mion::basic_string<char>& name) const {
  if (m_Ssl == nullptr) return false;
  SSL_CIPHER const* cipher = m_Binding.fn().SSL_get_current_cipher(m_Ssl);
  char const* openSSLName = cipher != nullptr ? m_Binding.fn().SSL_CIPHER_get_name(cipher) : nullptr;
  if (openSSLName == nullptr) return false;
  for (auto const& entry : CIPHER_SUITE_NAMES) {
    if (std::strcmp(entry.openssl, openSSLName) == 0) {
      name.assign(entry.standard);
      return true;
    }
  }
  name.assign(openSSLName);
  return true;
}

void Engine::getErrorDescription(mion::basic_string<char>& text) const { m_Binding.getErrorDescription(text); }

// Clears the queue of the calling thread, which all engines used on that thread share.
void Engine::cleanErrorStack() { m_Binding.fn().ERR_clear_error(); }

// Only writes a trace entry; the caller decides whether the failure is fatal, as setSNIClientName
// does.
void Engine::traceError(char const* function, char const* subfunction) const {
  mion::basic_string<char> description(get_allocator());
  m_Binding.getErrorDescription(description);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
               "OpenSSL error: " << function << "::" << subfunction << " - " << description.c_str());
}

}  // namespace OpenSSL
}  // namespace SSL
}  // namespace Crypto
