/*
 * Logs a client on with a certificate in three calls of evaluate, steered by m_State: the first
 * loads the key store and writes the opening message, the second signs the server's nonce, the
 * third takes the logon name from the reply. setKeyStore has to come before the first call,
 * because the store is built there and kept in m_Store for the second. A step moves m_State on
 * only after its work succeeded; a failed one sets ERROR, from which further calls fail too.
 * Messages are encoded into m_Output and the caller's output refers to it, so one must be used
 * before the next is written.
 */
#include "Authentication/Client/Manager/MethodX509.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Authentication/Shared/Common/CodecParameterCollection.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "Crypto/VarbenCrypto/X509/VarbenCryptoInMemCertificateStore.hpp"
#include "mio/base/impl/exception.hpp"

namespace Authentication {
namespace Client {

char const* const METHOD_NAME_X509 = "X509";

// Indexed by InternalStatus, so the order has to follow the enum's values 0 to 4.
char const* const MethodX509::internalStatusText[5] = {"INITIALIZED", "AUTHENTICATION REQUEST SENT", "COMPLETED",
                                                       "AUTHENTICATED", "ERROR"};

namespace {
constexpr char kPemStart[] = "-----BEGIN ";
}

MethodX509::MethodX509(mion::allocator& allocator)
    : Method(allocator, MethodType_X509, METHOD_NAME_X509),
      m_State(INITIALIZED),
      m_Output(allocator, 0),
      m_KeyStore(allocator, 0),
      m_Failure(allocator) {}

MethodX509::~MethodX509() = default;

bool MethodX509::isApplicableToken(ParameterList const& parameters) const {
  return isMessageOf(parameters, m_MethodName);
}

// The bytes are stored with a closing zero so that setUpStore can read them as a C string. An
// empty name is therefore one byte long, not zero.
void MethodX509::setKeyStore(char const* name) {
  if (name == nullptr) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "Empty pointer for key store");
    return;
  }
  m_KeyStore.assign(name, std::strlen(name));
  unsigned char const zero = 0;
  m_KeyStore.append(&zero, 1);
}

// The state's name is read before m_State changes, so the trace shows the step that failed and not
// "ERROR". The constant false lets callers return the call directly.
bool MethodX509::fail(char const* text, Diagnose::TraceLevel level) {
  m_Failure.fail(text, internalStatusText[m_State], level);
  m_State = ERROR;
  return false;
}

bool MethodX509::fail(char const* text, unsigned long number, char const* suffix) {
  m_Failure.fail(text, number, suffix, internalStatusText[m_State]);
  m_State = ERROR;
  return false;
}

bool MethodX509::evaluate(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) {
  // Cleared at the start so that a step without a message, such as readConnectReply, leaves no
  // earlier one in output.
  output = Crypto::ReferenceBuffer();
  bool ok = false;
  switch (m_State) {
    case INITIALIZED:
      ok = sendAuthenticationRequest(output, status);
      break;
    case AUTHENTICATION_REQUEST_SENT:
      ok = answerNonce(input, output, status);
      break;
    case COMPLETED:
      ok = readConnectReply(input, status);
      break;
    default:
      // AUTHENTICATED and ERROR end here: the exchange is over and cannot be restarted on this
      // object. The empty text keeps the message of an earlier failure for getError.
      ok = fail("", Diagnose::Error);
      break;
  }
  if (!ok) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "status=" << internalStatusText[m_State]);
    output = Crypto::ReferenceBuffer();
    status = EvalStatus_FAILED;
    return false;
  }
  AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "status after evaluate=" << internalStatusText[m_State]);
  return true;
}

// When memory runs out, the exception passes through here and m_State stays as it was; other
// encoding errors end in ERROR.
bool MethodX509::writeMessage(CodecParameterCollection const& message, Crypto::ReferenceBuffer& output) {
  if (m_Failure.write(message, m_Output, output, internalStatusText[m_State])) return true;
  m_State = ERROR;
  return false;
}

// The store is loaded before anything is sent, so a missing or unusable key fails without a round
// trip. The message takes 8 bytes: the count 02 00, then 04 and the four letters of X509, then 00
// for the empty parameter.
bool MethodX509::sendAuthenticationRequest(Crypto::ReferenceBuffer& output, EvalStatus& status) {
  if (!setUpStore()) return false;
  CodecParameterCollection message(m_Allocator);
  message.addParameter(m_MethodName);
  message.addEmptyParameter();
  if (!writeMessage(message, output)) return false;
  m_State = AUTHENTICATION_REQUEST_SENT;
  status = EvalStatus_CONTINUE;
  return true;
}

bool MethodX509::setUpStore() {
  // Size 0 means that no name was set, size 1 that it was empty and only the closing zero is
  // there.
  if (m_KeyStore.size_used() <= 1) return fail("No key store or PEM found", Diagnose::Info);
  Crypto::Provider::Provider* provider = getProvider();
  // The order matters: the pointer is tested before its use, and initialize runs only for a
  // provider type that can be used here.
  if (provider == nullptr || provider->getType() == Crypto::Provider::MSCRYPTO || !provider->initialize()) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug,
               "Crypto provider not available, could not use X509 authentication");
    return fail("", Diagnose::Error);
  }
  char const* const text = reinterpret_cast<char const*>(m_KeyStore.get());
  mion::smartptr_handle<Crypto::X509::CertificateStore> store;
  // sizeof counts the array's final zero, so 11 characters are compared. A shorter name ends the
  // comparison at its own zero byte.
  if (std::strncmp(text, kPemStart, sizeof kPemStart - 1) == 0) {
    // Certificate and key as PEM text: an in-memory store, which only the
    // maker's library has.
    if (provider->getType() != Crypto::Provider::VARBENCRYPTO) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Debug, "PEM string only supported for VarbenCrypto");
      return fail("", Diagnose::Error);
    }
    // An exception leaves store null, and the test after both branches turns that into the
    // recorded failure; the details go only to the trace.
    try {
      store = Crypto::X509::VarbenCrypto::InMemCertificateStore::createInstanceFromPEM(nullptr, text, m_Allocator);
    } catch (mion::exception const& e) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "PEM key store refused: " << e.what());
      e.mark_processed();
    }
  } else {
    mion::basic_string<char> path(m_Allocator);
    if (!Crypto::X509::CertificateStore::filePath(provider->getType(), text, path)) {
      // A memory PSE of the maker's library: no file to look at.
      store = Crypto::X509::CertificateStore::createInstance(provider->getType(), text, m_Allocator);
    } else {
      Crypto::DynamicBuffer content(m_Allocator, 0);
      // readStoreFile has already recorded its failure and set ERROR, so calling fail again would
      // replace its more exact text.
      if (!readStoreFile(path, content)) return false;
      try {
        store = Crypto::X509::CertificateStore::createInstanceFromFile(provider->getType(), path.c_str(), content.get(),
                                                                       content.size_used(), m_Allocator);
      } catch (mion::exception const& e) {
        AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error, "Key store refused: " << e.what());
        e.mark_processed();
      }
    }
  }
  m_Store = store;
  if (!m_Store) return fail("Could not create certificate store");
  // Tested here although the certificate is fetched again in answerNonce: without it the client
  // would send its request and fail only when it had to sign.
  if (!m_Store->getOwnCertificate()) return fail("Certificate store has no private key");
  return true;
}

// Reads until end of file instead of relying on the size from fstat. content is grown as needed,
// and its used size counts just the bytes read so far.
bool MethodX509::readStoreFile(mion::basic_string<char> const& path, Crypto::DynamicBuffer& content) {
  // The file is opened where the back-end would open it, and checked and read
  // through that one descriptor, so the key used is the key checked.
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  // Closes the descriptor on every way out, including an exception while content grows. After a
  // failed open the value is negative and nothing is closed.
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  struct stat info {};
  // fstat is skipped when open failed, so errno still belongs to the call that went wrong.
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
               "Cannot open key store " << path.c_str() << ": " << std::strerror(errno));
    return fail("Could not create certificate store");
  }
  // The file holds the private key: like ssh, refuse it when anyone but its
  // owner may read or change it.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    mion::basic_string<char> message("Key store is accessible by other users than its owner: ", m_Allocator);
    message.append(path.c_str());
    // This text is built at run time and goes to m_Failure directly, so ERROR has to be set by
    // hand, after the state's name was read.
    m_Failure.fail(static_cast<mion::basic_string<char>&&>(message), internalStatusText[m_State]);
    m_State = ERROR;
    return false;
  }
  constexpr std::size_t piece = 4096;
  for (;;) {
    std::size_t const used = content.size_used();
    // Keeps at least 4096 bytes free for each read. The extra half makes the steps grow with the
    // file: at 0 used bytes it asks for 4096, at 4096 for 10240. The content read so far has to
    // survive the resize.
    if (content.size_reserved() - used < piece) content._resize(used + piece + used / 2, true, false);
    ssize_t const n = ::read(fd, content.get_nc() + used, content.size_reserved() - used);
    // A signal interrupted the read before any byte arrived; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Error,
                 "Cannot read key store " << path.c_str() << ": " << std::strerror(errno));
      return fail("Could not create certificate store");
    }
    if (n == 0) return true;
    content.size_used(used + static_cast<std::size_t>(n));
  }
}

// Builds the signed bytes and the message from the same DER buffers, so that the server can put
// together what was signed from what it receives. The certificates have to be in the same order in
// both.
bool MethodX509::answerNonce(ParameterList const& input, Crypto::ReferenceBuffer& output, EvalStatus& status) {
  if (!m_Store) return fail("Certificate store not loaded");
  if (!m_Failure.checkReplyHead(input, m_MethodName, internalStatusText[m_State])) {
    m_State = ERROR;
    return false;
  }
  CodecParameterReference const& nonce = input[1];
  // 63 bytes are refused, 64 and more are accepted. The nonce is part of what gets signed, so this
  // comes before the key is used.
  if (nonce.size_used() < MIN_SERVER_NONCE_LENGTH) return fail("server nonce too short (", nonce.size_used(), ")");
  Crypto::X509::CertificateHandle own = m_Store->getOwnCertificate();
  if (!own) return fail("Own certificate not found", Diagnose::Info);

  Crypto::DynamicBuffer ownDer(m_Allocator, 0);
  own->getASN1Encoded(ownDer);
  Crypto::X509::CertificateList chain(m_Allocator);
  // A missing chain is no failure: the logon goes on with the own certificate alone, and the
  // signature then covers own DER and nonce.
  if (!m_Store->getCertificateChain(own, chain) || chain.empty())
    AUTH_TRACE(TRACE_AUTHENTICATION, Diagnose::Info, "Chain certificates not found");
  mion::vector<Crypto::DynamicBuffer> chainDer(m_Allocator);
  chainDer.reserve(chain.size());
  Crypto::DynamicBuffer signedData(m_Allocator, 0);
  signedData.append(ownDer.get(), ownDer.size_used());
  for (Crypto::X509::CertificateHandle const& certificate : chain) {
    chainDer.push_back(Crypto::DynamicBuffer(m_Allocator, 0));
    certificate->getASN1Encoded(chainDer.back());
    signedData.append(chainDer.back().get(), chainDer.back().size_used());
  }
  signedData.append(nonce.get(), nonce.size_used());
  mion::basic_string<char> signature(m_Allocator);
  if (!m_Store->signData(signedData.get(), signedData.size_used(), signature, Crypto::Provider::HASH_SHA256,
                         Crypto::Provider::SIGN_RSA))
    return fail("Signing data failed");

  // The parameters refer to ownDer, chainDer and signature without copying them, so these must
  // stay alive and unchanged until writeMessage has encoded the message.
  CodecParameterCollection message(m_Allocator);
  message.addParameter(m_MethodName);
  // Certificate, chain and signature are told apart by position only, so the order of these calls
  // is part of the protocol. As a nested collection they may take 65535 bytes together; a longer
  // chain makes writeMessage fail.
  CodecParameterCollection& data = message.addParameterCollection();
  data.addParameter(ownDer);
  CodecParameterCollection& chainParameters = data.addParameterCollection();
  for (Crypto::DynamicBuffer const& der : chainDer) chainParameters.addParameter(der);
  // A self-signed certificate has no chain; an empty collection cannot be
  // written, so it goes as one empty parameter.
  if (chainDer.empty()) chainParameters.addEmptyParameter();
  data.addParameter(signature);
  if (!writeMessage(message, output)) return false;
  // FINAL ends the client's messages, not the logon: isAuthenticated stays false until
  // readConnectReply has read the server's answer.
  m_State = COMPLETED;
  status = EvalStatus_FINAL;
  return true;
}

bool MethodX509::readConnectReply(ParameterList const& input, EvalStatus& status) {
  if (!m_Failure.checkReplyHead(input, m_MethodName, internalStatusText[m_State])) {
    m_State = ERROR;
    return false;
  }
  ParameterList sub(m_Allocator);
  // The second parameter is itself a collection. sub holds views into the bytes of input, which is
  // enough as they are used before this call returns. An empty parameter is refused here as too
  // short.
  if (!CodecParameter::readParameters(input[1].get(), input[1].size_used(), sub))
    return fail("Could not read subparameters");
  if (sub.empty()) return fail("Wrong count of subparameters (", 0, ")");
  (void)setLogonName(sub[0].get(), sub[0].size_used());
  m_State = AUTHENTICATED;
  status = EvalStatus_AUTHENTICATED;
  return true;
}

}  // namespace Client
}  // namespace Authentication
