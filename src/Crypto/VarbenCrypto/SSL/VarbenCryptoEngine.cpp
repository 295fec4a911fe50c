/*
 * Runs one TLS connection over two memory BIOs and leaves the network transfer to the caller:
 * received bytes go into the read BIO, and bytes to send come out of the write BIO. Initiator and
 * Acceptor set their role in initialize and share step, which the caller repeats until the
 * handshake is finished; encrypt and decrypt then carry the data. Output pointers lead into the
 * engine's own buffers, m_Output for bytes to send and m_Input for decrypted data, so they must be
 * used before the next call that fills the same buffer.
 */
#include "Crypto/VarbenCrypto/SSL/VarbenCryptoEngine.hpp"

#include <climits>
#include <cstring>

#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Crypto/Shared/Common/Exception.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/X509/Principal.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoCertificate.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Crypto {
namespace SSL {
namespace VarbenCrypto {

namespace {

// The library's certificate-verification failures.
bool isVerificationError(int code) {
  // step raises the certificate validation error for these codes and the general handshake error
  // for the rest. The code to pass is the one that Util::getErrorDescription returns.
  switch (static_cast<unsigned int>(code)) {
    case 9:
    case 101:
    case 0x2000051c:
    case 0x2000051d:
    case 0x20001044:
    case 0x20001045:
    case 0x20001046:
      return true;
    default:
      return false;
  }
}

// The library takes int lengths. 3,000,000,000 becomes 2,147,483,647 with a 32-bit int instead of
// turning negative, and callers that compare the result with the full length notice the shortfall.
int asInt(std::size_t length) {
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

[[noreturn]] void raise(mion::error_code const& definition, char const* text) {
  mion::exception e(__FILE__, __LINE__, definition);
  if (text != nullptr) e << mion::msgarg_text("ErrorText", text);
  mion::tThrow(e);
}

// The verify mode set in initialize and the host name check in step both go by this one answer, so
// they cannot disagree on whether the peer is verified.
bool verificationFlag(Context const& context) { return context.verificationRequired(); }

// Without a principal the string stays empty, which the handshake traces report as a missing
// subject or issuer.
void principalText(mion::smartptr_handle<X509::Principal> const& principal, mion::basic_string<char>& out) {
  if (principal) principal->getName(out);
}

}  // namespace

// getAPI throws when the library is not loaded, so no engine comes into being without it. The
// context handle keeps the SSL_CTX alive for as long as the engine exists. Both buffers start
// empty and get their size at the end of the role's initialize.
Engine::Engine(mion::smartptr_handle<Context> const& context, mion::allocator& allocator)
    : SSL::Engine(allocator),
      m_Ssl(nullptr),
      m_ReadBio(nullptr),
      m_WriteBio(nullptr),
      m_Context(context),
      m_Lib(context->getAPI()),
      m_Input(allocator, 0),
      m_Output(allocator, 0),
      m_Status(STATUS_CONSTRUCTED),
      m_Util(allocator, m_Lib) {}

Engine::~Engine() {
  auto const& f = m_Lib.fn();
  if (m_Ssl != nullptr) {
    f.SSL_free(m_Ssl);  // with the attached BIOs
  } else {
    // Without an SSL object nothing has taken the BIOs over, so each one that was made is freed by
    // itself.
    if (m_ReadBio != nullptr) f.BIO_free_all(m_ReadBio);
    if (m_WriteBio != nullptr) f.BIO_free_all(m_WriteBio);
  }
}

// Always returns false, so that a caller can trace and leave in one statement. The query methods
// below use it as well, long after initialization.
bool Engine::failInitialize(char const* text) const {
  mion::basic_string<char> description(get_allocator());
  m_Util.getErrorDescription(description);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, text << description.c_str());
  return false;
}

// Stops at the first failure and leaves what exists to the destructor. That frees whatever is not
// null, which is why a pointer is reset to null when its creation fails.
bool Engine::initialize() {
  auto const& f = m_Lib.fn();
  if (f.BIO_new(&m_ReadBio, ZYR_BIO_MEMORY_SSL) != 1) {
    m_ReadBio = nullptr;
    return failInitialize("Error during SSL Engine bio new read: ");
  }
  if (f.BIO_new(&m_WriteBio, ZYR_BIO_MEMORY_SSL) != 1) {
    m_WriteBio = nullptr;
    return failInitialize("Error during SSL Engine bio new write: ");
  }
  if (f.SSL_new(&m_Ssl, static_cast<ZyrSslCtx*>(m_Context->getHandle())) != 1) {
    m_Ssl = nullptr;
    return failInitialize("Error during SSL Engine new: ");
  }
  // From here on the SSL object reads from m_ReadBio and writes to m_WriteBio. The engine keeps
  // both pointers to put received bytes in and take bytes out.
  if (f.SSL_set_bio(m_Ssl, m_ReadBio, m_WriteBio) != 1) return failInitialize("Error during SSL Engine set bio: ");
  return true;
}

// Role, server name and verify mode all have to be in place before the first SSL_connect, since
// the server name travels in the client's first handshake message.
bool Engine::Initiator::initialize() {
  if (!Engine::initialize()) return false;
  auto const& f = m_Lib.fn();
  if (f.SSL_set_type(m_Ssl, ZYR_SSL_CLIENT) != 1) return failInitialize("Error during SSL Engine set type: ");
  if (!setSNIClientName()) return failInitialize("Error during SSL Engine SNI: ");
  int const mode = verificationFlag(*m_Context) ? ZYR_VERIFY_REQUIRE : ZYR_VERIFY_NONE;
  if (f.SSL_set_verify_mode(m_Ssl, mode) != 1) return failInitialize("Error during SSL Engine set verify mode: ");
  // These sizes are also the read limits used in decrypt and checkForDataToSend, so a change here
  // must be made there too, or the library could write past the buffer.
  m_Input._resize(PACKET_BUFFER_SIZE, false, false);
  m_Output._resize(OUTPUT_BUFFER_SIZE, false, false);
  return true;
}

bool Engine::Acceptor::initialize() {
  if (!Engine::initialize()) return false;
  auto const& f = m_Lib.fn();
  if (f.SSL_set_type(m_Ssl, ZYR_SSL_SERVER) != 1) return failInitialize("Error during SSL Engine set type: ");
  bool const required = verificationFlag(*m_Context);
  // Only an EXTERNAL context can be lenient about client certificates. With verification required,
  // it gets ASK unless the configuration enforces the certificate, while an INTERNAL context gets
  // REQUIRE whatever that setting says. Without verification the mode is NONE in both cases.
  bool const enforce =
      m_Context->getContextType() != EXTERNAL || getConfiguration()->externalEnforceClientCertificate();
  int const mode = !required ? ZYR_VERIFY_NONE : (enforce ? ZYR_VERIFY_REQUIRE : ZYR_VERIFY_ASK);
  if (f.SSL_set_verify_mode(m_Ssl, mode) != 1) return failInitialize("Error during SSL Engine set verify mode: ");
  m_Input._resize(PACKET_BUFFER_SIZE, false, false);
  m_Output._resize(OUTPUT_BUFFER_SIZE, false, false);
  return true;
}

// True means that the engine may go on, not that a name was set: it is also returned when
// chooseSNIName finds none. If the library rejects the chosen name, the connection continues
// without SNI, unless the configuration names one explicitly; then initialize fails.
bool Engine::Initiator::setSNIClientName() {
  mion::basic_string<char> chosen(get_allocator());
  if (!chooseSNIName(chosen)) return true;
  // SSL_ctrl takes the length through a pointer, so a variable of this type is needed.
  unsigned long long length = chosen.size();
  if (m_Lib.fn().SSL_ctrl(m_Ssl, ZYR_SSL_CTRL_SET_SNI, &length, const_cast<char*>(chosen.c_str())) == 1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "SSL SNI set to: " << chosen.c_str());
    return true;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "SSL SNI deactivated: " << chosen.c_str());
  // Only a name given explicitly for SNI must reach the server.
  return getConfiguration()->getSNIName().empty();
}

// The handle does not take a count itself. Without addReference, releasing the returned handle
// would use up the count that m_Context holds.
mion::smartptr_handle<SSL::Context> Engine::getContext() const {
  m_Context->addReference();
  return mion::smartptr_handle<SSL::Context>(m_Context.get());
}

// Moves at most OUTPUT_BUFFER_SIZE pending bytes into m_Output. With nothing to send, out and
// outLength are left untouched, so the caller has to clear them beforehand. The returned pointer
// holds good until m_Output is filled again, here or in encrypt.
bool Engine::checkForDataToSend(void*& out, std::size_t& outLength) {
  auto const& f = m_Lib.fn();
  std::size_t pending = 0;
  if (f.BIO_pending_read(m_WriteBio, &pending) == 1 && pending > 0) {
    int const n = f.BIO_read(m_WriteBio, m_Output.get_nc(), asInt(OUTPUT_BUFFER_SIZE));
    if (n > 0) {
      out = m_Output.get_nc();
      outLength = static_cast<std::size_t>(n);
      CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
                   "Engine::checkForDataToSend need to send data (" << n << ")");
      return true;
    }
  }
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, "Engine::checkForDataToSend no data to send");
  return false;
}

// One round of the handshake for either role: feed the input, let the library go as far as it can,
// collect the answer. A client begins with null input, so nothing is written and SSL_connect makes
// the first message, which comes back with STATUS_IN_PROGRESS. The caller sends it and calls again
// with the peer's reply, until the status is finished or failed or an exception is thrown.
int Engine::step(void const* in, std::size_t inLength, void*& out, std::size_t& outLength, bool initiator) {
  auto const& f = m_Lib.fn();
  char const* const role = initiator ? "Engine::Initiator::evaluate " : "Engine::Acceptor::evaluate ";
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
               (initiator ? "ENTER Engine::Initiator::evaluate " : "Engine::Acceptor::evaluate ")
                   << typeName() << (initiator ? ": inputLength=" : ": input length=") << inLength
                   << ", outputLength=" << outLength);
  // Traced in every round, not just the first, so a handshake of several rounds shows several
  // start lines.
  if (TRACE_CRYPTO.isActive(Diagnose::Info)) traceHandshakeStart();
  // Cleared before the early returns, so a failed round cannot leave the caller with a pointer
  // from an earlier one.
  out = nullptr;
  outLength = 0;
  if (in != nullptr && inLength > 0) {
    int const got = f.BIO_write(m_ReadBio, in, asInt(inLength));
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, role << typeName() << ": called BIO_write, got=" << got);
    // The BIO must take the input whole, because a missing tail would corrupt the TLS stream.
    // Input longer than INT_MAX is cut by asInt, can therefore never match, and ends here as well.
    if (got < 0 || static_cast<std::size_t>(got) != inLength) {
      m_Status = STATUS_FAILED;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, role << typeName() << ": NOT HANDSHAKING");
      return m_Status;
    }
  }
  int const rc = initiator ? f.SSL_connect(m_Ssl) : f.SSL_accept(m_Ssl);
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
               role << typeName() << (initiator ? ": called SSL_connect, rc=" : ": called SSL_accept, rc=") << rc);
  if (rc == 1) {
    bool const verify = verificationFlag(*m_Context);
    if (initiator) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
                   "Engine::Initiator::evaluate: certificateVerificationRequired=" << (verify ? 1 : 0));
      // Only the client checks the host name. It does so before the status is set, so an exception
      // from the check does not leave the engine marked as finished.
      if (verify) validateHostName();
    }
    m_Status = STATUS_FINISHED;
    if (TRACE_CRYPTO.isActive(Diagnose::Info)) traceHandshakeFinished("successfully finished");
    fillEncInfo();
  } else {
    int io = 0;
    // A result other than 1 need not be an error; this call separates waiting from failing. If it
    // fails itself, the handshake is given up with a status and no exception.
    if (f.SSL_check_last_io(m_Ssl, rc, &io) != 1) {
      m_Status = STATUS_FAILED;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, role << typeName() << ": NOT HANDSHAKING");
      return m_Status;
    }
    // Running out of input is normal between rounds, since the memory BIO holds only what the
    // caller has delivered. All three causes therefore tell the caller to carry on.
    if (io == ZYR_IO_NONE || io == ZYR_IO_WANT_READ || io == ZYR_IO_WANT_WRITE) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
                   (io == ZYR_IO_NONE         ? (initiator ? "handshake NO SSL ERROR" : "handshake OK")
                    : io == ZYR_IO_WANT_WRITE ? "handshake SHOULD WRITE"
                                              : "handshake SHOULD READ"));
      m_Status = STATUS_IN_PROGRESS;
    } else {
      m_Status = STATUS_FAILED;
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, role << typeName() << ": NOT HANDSHAKING");
      mion::basic_string<char> text(get_allocator());
      // The error is read before the failure is traced, because traceHandshakeFinished makes
      // library calls of its own that could replace it.
      int const code = m_Util.getErrorDescription(text);
      if (TRACE_CRYPTO.isActive(Diagnose::Info)) traceHandshakeFinished("failed to finish");
      char const* const prefix = initiator ? "Initiator::evaluate " : "Acceptor::evaluate ";
      if (isVerificationError(code)) {
        CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
                     prefix << typeName()
                            << (initiator ? ": certificate verification failed in SSL connect - "
                                          : ": certificate verification failed in SSL accept - ")
                            << text.c_str());
        raise(Crypto__ErrorSSLCertificateValidation(), text.c_str());
      }
      CRYPTO_TRACE(
          TRACE_CRYPTO, Diagnose::Info,
          prefix << typeName() << (initiator ? ": SSL connect failed - " : ": SSL accept failed - ") << text.c_str());
      raise(Crypto__ErrorSSLHandshake(), text.c_str());
    }
  }
  // Also needed once the handshake is complete: this side's last message may still lie in the
  // write BIO. The caller must therefore send out even when the status is STATUS_FINISHED.
  checkForDataToSend(out, outLength);
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
               "LEAVE " << role << typeName() << ": inputLength=" << inLength << ", outputLength=" << outLength);
  return m_Status;
}

int Engine::Initiator::evaluate(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) {
  return step(in, inLength, out, outLength, true);
}

int Engine::Acceptor::evaluate(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) {
  return step(in, inLength, out, outLength, false);
}

// Turns an unsuccessful library call into a status or an exception. A lost connection and a close
// notify both give STATUS_CLOSED, and protocol and system errors throw. A cause not listed gives
// STATUS_OK, on which encrypt and decrypt carry on. The code goes into the exception and tells the
// direction: 301141 comes from encrypt, 301142 from decrypt.
int Engine::checkEncryptDecryptError(int code, char const* function, char const* subfunction, int rc, void*& out,
                                     std::size_t& outLength, std::size_t inLength) {
  int io = 0;
  // Fills the $...$ placeholders of the message. LAST_IO is added only when SSL_check_last_io has
  // delivered a value to show.
  auto raiseSsl = [&](char const* message, int libraryError, char const* text, int lastIo, bool withIo) {
    SSLException e(message, code, __FILE__, __LINE__, libraryError);
    e << mion::msgarg_text("functionName", function) << mion::msgarg_text("subfunctionName", subfunction)
      << mion::msgarg_text("ErrorText", text);
    if (withIo) e << mion::message_argument<int>("LAST_IO", lastIo);
    mion::tThrow(e);
  };
  if (m_Lib.fn().SSL_check_last_io(m_Ssl, rc, &io) != 1) {
    // Only the numeric code is wanted here; the description is thrown away and a fixed text is
    // used in its place.
    mion::basic_string<char> ignored(get_allocator());
    int const libraryError = m_Util.getErrorDescription(ignored);
    raiseSsl("$functionName$ $subfunctionName$ failed: $ErrorText$", libraryError,
             "no further information, because SSL_check_last_io failed!", 0, false);
  }
  switch (io) {
    case ZYR_IO_CONNECTION_LOST:
      CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, function << " connection lost");
      return STATUS_CLOSED;
    case ZYR_IO_CLOSE_NOTIFY:
      CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, function << " connection close notify");
      return STATUS_CLOSED;
    case ZYR_IO_WANT_READ:
    case ZYR_IO_WANT_WRITE:
      // The TLS layer may have messages of its own to send, even during a read. They are offered
      // first, and out then holds bytes for the peer, not plaintext. Only with nothing pending is
      // the caller asked for more input.
      if (checkForDataToSend(out, outLength)) {
        CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, function << " " << typeName() << ": SHOULD WRITE");
        return STATUS_IN_PROGRESS;
      }
      CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, function << " " << typeName() << ": SHOULD READ");
      return STATUS_NEED_INPUT;
    case ZYR_IO_PROTOCOL_ERROR:
    case ZYR_IO_SYSTEM_ERROR: {
      mion::basic_string<char> text(get_allocator());
      int const libraryError = m_Util.getErrorDescription(text);
      // Lack of memory leaves as bad_alloc, so callers can tell it from a TLS failure.
      if (libraryError == ZYR_TLS_ERR_NO_MEMORY) {
        mion::bad_alloc e(__FILE__, __LINE__);
        mion::tThrow(e);
      }
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
                   function << " " << subfunction << " " << typeName() << " input(" << inLength << ") != got(" << rc
                            << ") \n"
                            << text.c_str() << "\nSSL_check_last_io" << io);
      raiseSsl("$functionName$ $subfunctionName$ failed: $ErrorText$ \nSSL_check_last_io: $LAST_IO$", libraryError,
               text.c_str(), io, true);
      return STATUS_FAILED;  // not reached: raiseSsl throws
    }
    default:
      CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug, function << " " << typeName() << " cause=" << io);
      return STATUS_OK;
  }
}

// Passes plaintext to SSL_write and returns the resulting TLS records from m_Output. A status
// other than STATUS_OK comes from checkEncryptDecryptError; with STATUS_IN_PROGRESS, out already
// points to bytes that have to be sent.
int Engine::encrypt(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) {
  CRYPTO_TRACE(
      TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
      "ENTER Engine::encrypt " << typeName() << ": inputLength=" << inLength << ", outputLength=" << outLength);
  out = nullptr;
  outLength = 0;
  auto const& f = m_Lib.fn();
  int const r = f.SSL_write(m_Ssl, in, asInt(inLength));
  if (r <= 0) {
    int const s = checkEncryptDecryptError(301141, "Engine::encrypt", "SSL_write", r, out, outLength, inLength);
    if (s != STATUS_OK) return s;
  }
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
               "Engine::encrypt " << typeName() << " called SSL_write, got=" << r);
  // The write BIO lives in memory, so what SSL_write produced can be fetched at once. If the read
  // yields nothing, out stays null and outLength 0, still with STATUS_OK.
  int const n = f.BIO_read(m_WriteBio, m_Output.get_nc(), asInt(OUTPUT_BUFFER_SIZE));
  if (n > 0) {
    out = m_Output.get_nc();
    outLength = static_cast<std::size_t>(n);
  }
  CRYPTO_TRACE(
      TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
      "LEAVE Engine::encrypt " << typeName() << ": inputLength=" << inLength << ", outputLength=" << outLength);
  return STATUS_OK;
}

// The status tells what out holds: plaintext from m_Input with STATUS_OK, bytes to send from
// m_Output with STATUS_IN_PROGRESS, and nothing with STATUS_NEED_INPUT. STATUS_OK can also come
// with length 0, so outLength has to be checked. Null or empty input skips the write and only
// reads, which fetches plaintext still waiting from earlier input.
int Engine::decrypt(void const* in, std::size_t inLength, void*& out, std::size_t& outLength) {
  CRYPTO_TRACE(
      TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
      "ENTER Engine::decrypt " << typeName() << ": inputLength=" << inLength << ", outputLength=" << outLength);
  out = nullptr;
  outLength = 0;
  auto const& f = m_Lib.fn();
  if (in != nullptr && inLength > 0) {
    int const w = f.BIO_write(m_ReadBio, in, asInt(inLength));
    if (w < 0 || static_cast<std::size_t>(w) != inLength)
      (void)checkEncryptDecryptError(301142, "Engine::decrypt", "SSL_read", w, out, outLength, inLength);
    CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
                 "Engine::decrypt " << typeName() << " called BIO_write, got=" << w);
  }
  // One call returns at most PACKET_BUFFER_SIZE bytes. If only the first half of a record has
  // arrived, there is no data, the cause is WANT_READ and the caller gets STATUS_NEED_INPUT; the
  // call that brings the second half returns the plaintext.
  int const r = f.SSL_read(m_Ssl, m_Input.get_nc(), asInt(PACKET_BUFFER_SIZE));
  CRYPTO_TRACE(TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
               "Engine::decrypt " << typeName() << " called SSL_read, got=" << r);
  if (r > 0) {
    out = m_Input.get_nc();
    outLength = static_cast<std::size_t>(r);
  } else {
    int const s = checkEncryptDecryptError(301142, "Engine::decrypt", "SSL_read", r, out, outLength, inLength);
    if (s != STATUS_OK) return s;
  }
  CRYPTO_TRACE(
      TRACE_CRYPTO_SSL_PACKET, Diagnose::Debug,
      "LEAVE Engine::decrypt " << typeName() << ": inputLength=" << inLength << ", outputLength=" << outLength);
  return STATUS_OK;
}

// On success the closing message, if there is one, is handed out for the caller to send. A failure
// is traced but not reported. out and outLength are not cleared here, so the caller has to preset
// them to see whether there is anything to send.
void Engine::shutdown(void*& out, std::size_t& outLength) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Engine::shutdown start");
  if (m_Ssl == nullptr) return;
  int state = 0;
  if (m_Lib.fn().SSL_shutdown(m_Ssl, &state) == 1) {
    bool const data = checkForDataToSend(out, outLength);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
                 "Engine::shutdown closed SSL connection successful ("
                     << state << (data ? ") - need to send data" : ") - no data to send"));
    return;
  }
  // The description takes several library calls, so it is built only when it will be traced.
  if (TRACE_CRYPTO.isActive(Diagnose::Warning)) {
    mion::basic_string<char> text(get_allocator());
    int const code = m_Util.getErrorDescription(text);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning,
                 "Engine::shutdown closing connection failed. (" << code << ") " << text.c_str());
  }
}

// An empty handle covers every case without a certificate: no SSL object, a failed query or a list
// with no entry. fillEncInfo relies on this to record whether the peer sent one.
X509::CertificateHandle Engine::getPeerCertificate() const {
  if (m_Ssl == nullptr) return X509::CertificateHandle();
  auto const& f = m_Lib.fn();
  ZyrCertificates* list = nullptr;
  if (f.SSL_get_peer_certificates(m_Ssl, &list) != 1) return X509::CertificateHandle();
  ZyrCertificate* first = f.aux_get_Certificate_n_from_Certificates(list, 1);
  if (first == nullptr) return X509::CertificateHandle();
  // create frees the reference when the object cannot be made
  return X509::VarbenCrypto::Certificate::create(f.aux_incr_ref_Certificate(first), m_Lib, get_allocator());
}

// The name is written only when both queries succeed; on false the caller's string keeps its old
// content. A suite without a name gives false with no error trace.
bool Engine::getCipherSuite(mion::basic_string<char>& name) const {
  auto const& f = m_Lib.fn();
  ZyrCipherSuite const* suite = nullptr;
  char const* text = nullptr;
  if (f.SSL_get_cipher_suite_used(m_Ssl, &suite) != 1) {
    (void)failInitialize("Error during SSL Engine getCipherSuite (SSL_get_cipher_suite_used): ");
    return false;
  }
  if (f.SSL_CIPHER_SUITE_get_name_info(suite, &text) != 1) {
    (void)failInitialize("Error during SSL Engine getCipherSuite (SSL_CIPHER_SUITE_get_name_info): ");
    return false;
  }
  if (text == nullptr) return false;
  name.assign(text);
  return true;
}

// True does not promise that version was written, as the default case shows, so a caller should
// pass an empty string and test it afterwards.
bool Engine::getProtocolVersion(mion::basic_string<char>& version) const {
  int used = 0;
  int client = 0;
  if (m_Lib.fn().SSL_get_protocol_version_numbers(m_Ssl, &used, &client) != 1)
    return failInitialize("Error during SSL Engine getProtocolVersion: ");
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "TLS Version used: " << used << " client: " << client);
  // These are the version numbers of the TLS protocol itself: 0x300 is SSL 3.0, and 0x301 to 0x303
  // are TLS 1.0 to 1.2.
  switch (used) {
    case 0x300:
      version.assign(protocolversion_tostring(SSL30));
      return true;
    case 0x301:
      version.assign(protocolversion_tostring(TLS10));
      return true;
    case 0x302:
      version.assign(protocolversion_tostring(TLS11));
      return true;
    case 0x303:
      version.assign(protocolversion_tostring(TLS12));
      return true;
    case 0:
      return false;
    // A number beyond the list, such as 0x304, gives true with version unchanged. fillEncInfo
    // starts with an empty string, finds no match and records "unknown".
    default:
      return true;
  }
}

// True means that the library answered, not that a name matched. The kind of match goes only into
// the trace, and name stays as it was when the library supplies no server name.
bool Engine::getSNIMatch(mion::basic_string<char>& name) const {
  if (m_Ssl == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Engine::getSNIMatch no SNI infos");
    return false;
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Engine::getSNIMatch found H_SSL");
  int kind = 0;
  ZyrSniInfo const* info = nullptr;
  if (m_Lib.fn().SSL_get_sni_match_info(m_Ssl, &kind, &info) != 1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Engine::getSNIMatch no SNI infos");
    return false;
  }
  // Copied by length, so the library's text need not end in a zero byte.
  if (info != nullptr && info->name != nullptr) name.assign(info->name, info->length);
  static char const* const KINDS[] = {"SSL_get_sni_match_info - SNI support off",
                                      "SSL_get_sni_match_info - no valid server names received",
                                      "SSL_get_sni_match_info - found match", "SSL_get_sni_match_info - no match",
                                      "SSL_get_sni_match_info - no match, using default"};
  // The range test keeps an unexpected kind from reading past the five texts.
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
               (kind >= 0 && kind <= 4 ? KINDS[kind] : "SSL_get_sni_match_info - error"));
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
               "Engine::getSNIMatch SNI infos: \"" << name.c_str() << "\"(" << kind << ")");
  return true;
}

// Appends to the text and drops the numeric code, which only the engine's own error handling
// needs.
void Engine::getErrorDescription(mion::basic_string<char>& text) const { (void)m_Util.getErrorDescription(text); }

void Engine::cleanErrorStack() { m_Lib.fn().aux_free_error(); }

// Called by step once the handshake is complete. The result of getCipherSuite is not tested, so if
// that query fails the field keeps its earlier content.
void Engine::fillEncInfo() {
  m_EncryptionInfo.peerCertificatePresent = static_cast<bool>(getPeerCertificate());
  getCipherSuite(m_EncryptionInfo.cipherSuite);
  mion::basic_string<char> version(get_allocator());
  char const* text = "unknown";
  if (getProtocolVersion(version)) {
    // Compares with the same protocolversion_tostring texts that getProtocolVersion assigns. A
    // version added there needs a branch here too, or it is recorded as "unknown".
    if (version == protocolversion_tostring(SSL30))
      text = "SSL 3.0";
    else if (version == protocolversion_tostring(TLS10))
      text = "TLS 1.0";
    else if (version == protocolversion_tostring(TLS11))
      text = "TLS 1.1";
    else if (version == protocolversion_tostring(TLS12))
      text = "TLS 1.2";
  }
  m_EncryptionInfo.protocolVersion.assign(text);
}

// Serves the trace only. The tests run from no certificate to no subject to no issuer, so the
// first gap found decides which line is written. A context without a store is traced with an empty
// keystore name.
void Engine::traceHandshakeStart() const {
  auto store = m_Context->getKeyStore();
  char const* name = store ? store->getName() : "";
  X509::CertificateHandle own = store ? store->getOwnCertificate() : X509::CertificateHandle();
  mion::basic_string<char> subject(get_allocator());
  mion::basic_string<char> issuer(get_allocator());
  if (own) {
    principalText(own->getSubject(), subject);
    principalText(own->getIssuer(), issuer);
  }
  // The branches have no braces, so CRYPTO_TRACE must remain a single statement for each else to
  // belong to the right if.
  if (!own)
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
                 typeName() << ": Starting handshake (no own cert, keystore=" << name << ")");
  else if (subject.empty())
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
                 typeName() << ": Starting handshake (own cert without subject, keystore=" << name << ")");
  else if (issuer.empty())
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
                 typeName() << ": Starting handshake (own cert without issuer, keystore=" << name << ")");
  else
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
                 typeName() << ": Starting handshake (DN=" << subject.c_str() << ", issuer=" << issuer.c_str()
                            << ", keystore=" << name << ")");
}

// The counterpart of traceHandshakeStart for the peer's certificate. step also calls it for a
// failed handshake, when the peer may not have sent a certificate yet; the line then says "no peer
// cert".
void Engine::traceHandshakeFinished(char const* result) const {
  auto store = m_Context->getKeyStore();
  char const* name = store ? store->getName() : "";
  X509::CertificateHandle peer = getPeerCertificate();
  mion::basic_string<char> subject(get_allocator());
  mion::basic_string<char> issuer(get_allocator());
  if (peer) {
    principalText(peer->getSubject(), subject);
    principalText(peer->getIssuer(), issuer);
  }
  if (!peer)
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
                 typeName() << ": " << result << " finished handshake (no peer cert, keystore=" << name << ")");
  else if (subject.empty())
    CRYPTO_TRACE(
        TRACE_CRYPTO, Diagnose::Info,
        typeName() << ": " << result << " finished handshake (peer cert without subject, keystore=" << name << ")");
  else if (issuer.empty())
    CRYPTO_TRACE(
        TRACE_CRYPTO, Diagnose::Info,
        typeName() << ": " << result << " finished handshake (peer cert without issuer, keystore=" << name << ")");
  else
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
                 typeName() << ": " << result << " finished handshake (DN=" << subject.c_str()
                            << ", issuer=" << issuer.c_str() << ", keystore=" << name << ")");
}

}  // namespace VarbenCrypto
}  // namespace SSL
}  // namespace Crypto
