/*
 * Logs a user on over an open communication. runLogonHandshake carries the messages of an
 * authentication initiator in AUTHENTICATE requests until the initiator reports its last one,
 * sends that one in a CONNECT request and has the initiator check the reply. The initiator's
 * output and status link the rounds: what the evaluation of one reply yields is what the next
 * request carries. Requests and replies run through one ExchangeBuffer, so a reply must be read
 * completely before the next request is built. One Deadline spans the whole exchange, and errors
 * raised by the helpers end in the catch block of runLogonHandshake, which turns them into the
 * caller's error.
 */
#include "Interfaces/VELQOR/Transport/LogonHandshake.hpp"

#include <sys/utsname.h>

#include <cstring>

#include "Authentication/Client/Configuration/Configuration.hpp"
#include "Authentication/Client/Manager/Manager.hpp"
#include "BasisClient/StringFunctions.hpp"
#include "BasisClient/System/SystemTime.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/PacketTrace.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Transport/ClientCommunication.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/ConnectOptions.hpp"
#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {
using namespace Communication::Protocol;
using Authentication::Client::EvalStatus;

// Deadline::left() returns this for a timeout of 0 as well, so the send and receive calls see a
// single form of "no limit".
constexpr unsigned kNoLimit = 0xFFFFFFFFu;
// Becomes the error only when the initiator cannot be initialized after LDAP was taken out of its
// configuration; a logon that goes on with another method never reports it.
constexpr const char kLdapWithheld[] =
    "LDAP logon refused: the connection does not use TLS with a verified server certificate "
    "(the connect property authenticationLDAPWithoutVerifiedTLS allows it)";

// The recorded position is that of this helper, not of its caller, so the error definition is what
// tells one failure from another.
[[noreturn]] void raise(const mion::error_code& definition) {
  mion::tThrow(mion::exception(__FILE__, __LINE__, definition));
}

// A CESU-8 copy of a name or password, wiped before its memory goes back.
class Cesu8 {
 public:
  // An empty text allocates nothing: data() is then null and size() 0, which the logon below reads
  // as "no password".
  Cesu8(const char* text, unsigned long length, int encoding, mion::allocator& allocator) : m_allocator(allocator) {
    // Measured before allocating, because the converted length can differ from the input's: three
    // ASCII letters in a two-byte encoding take 6 bytes here and 3 in CESU-8.
    m_length = length != 0 ? support::UC::cesu8ByteLength(encoding, text, length) : 0;
    if (m_length == 0) return;
    // Exactly the converted bytes, with no room for a terminator, so data() may only be used
    // together with size().
    m_data = static_cast<char*>(allocator.allocate(m_length));
    (void)support::UC::convertString(support::UC::cesu8, m_data, m_length, nullptr, false, encoding, text, length,
                                     nullptr);
  }
  ~Cesu8() { release(); }
  Cesu8(const Cesu8&) = delete;
  Cesu8& operator=(const Cesu8&) = delete;
  // Lets the owner wipe the copy before the scope ends. The null pointer marks it as done, so the
  // destructor's second call does nothing.
  void release() {
    if (m_data == nullptr) return;
    Crypto::CryptoUtil::secureZero(m_data, m_length);
    m_allocator.deallocate(m_data);
    m_data = nullptr;
  }
  const char* data() const { return m_data; }
  // m_length keeps its value after release(), so the pointer decides: a released copy reports 0
  // bytes.
  std::size_t size() const { return m_data != nullptr ? m_length : 0; }

 private:
  mion::allocator& m_allocator;
  char* m_data = nullptr;
  std::size_t m_length = 0;
};

// The buffer the exchange runs in: the caller's request packet, or a reply
// buffer a receive took from the allocator. An own buffer goes back when a
// later reply replaces it and on every path but the one handing it over.
class ExchangeBuffer {
 public:
  // m_packet remembers the caller's packet for the whole exchange; a buffer that equals it is
  // never deallocated here.
  ExchangeBuffer(void* packet, mion::allocator& allocator) noexcept
      : m_packet(packet), m_data(packet), m_allocator(allocator) {}
  ~ExchangeBuffer() { replace(nullptr); }
  ExchangeBuffer(const ExchangeBuffer&) = delete;
  ExchangeBuffer& operator=(const ExchangeBuffer&) = delete;

  [[nodiscard]] void* get() const noexcept { return m_data; }
  // Passing the current buffer changes nothing, which is the case of a reply received in place.
  // Any other buffer is freed first unless it is the caller's packet or null.
  void replace(void* data) noexcept {
    if (m_data != data && m_data != m_packet && m_data != nullptr) m_allocator.deallocate(m_data);
    m_data = data;
  }
  // To the caller, who gives back what is not its own packet.
  void* handOver() noexcept {
    void* data = m_data;
    // Pointing back at the packet makes the destructor's replace(nullptr) free nothing, so the
    // buffer handed over stays valid for the caller.
    m_data = m_packet;
    return data;
  }

 private:
  void* const m_packet;
  void* m_data;
  mion::allocator& m_allocator;
};

// One reply into the exchange buffer; received holds its capacity on entry.
bool receiveReply(ClientRuntime& runtime, const mion::shared_ptr<ClientCommunication>& communication,
                  ExchangeBuffer& buffer, unsigned long& received, mion::allocator& allocator, unsigned timeout,
                  long long& receiveTime, Runtime::Error& error) {
  // receive gets the address of this pointer and may put another buffer there. Only a successful
  // receive reaches replace, which then frees an own buffer that was superseded.
  void* reply = buffer.get();
  if (!runtime.receive(communication, &reply, received, allocator, timeout, receiveTime, error)) return false;
  buffer.replace(reply);
  return true;
}

// A point in time fixed once, so that several sends and receives share one timeout instead of each
// getting the full one.
class Deadline {
 public:
  explicit Deadline(unsigned timeout)
      : m_limited(timeout != 0 && timeout != kNoLimit), m_end(System::getSystemMilliTimeUTC() + timeout) {}
  unsigned left() const {
    if (!m_limited) return kNoLimit;
    const std::uint64_t now = System::getSystemMilliTimeUTC();
    // With a timeout of 5000 ms, a call made 1200 ms after construction gets 3800. The comparison
    // before the subtraction keeps the unsigned difference from wrapping once the end has passed.
    return now >= m_end ? 0 : static_cast<unsigned>(m_end - now);
  }
  // Raises only when the end is exceeded; the exact millisecond of the end still passes.
  void check() const {
    if (m_limited && System::getSystemMilliTimeUTC() > m_end) raise(VELQOR__ERR_VELQOR_CONNECT_TIMEOUT());
  }

 private:
  bool m_limited;
  std::uint64_t m_end;
};

// A text of the logon driver as the runtime error: code -1, cut with "..."
// when it does not fit.
void setInitiatorError(Runtime::Error& error, const mion::basic_string<char>& text) {
  error.code = -1;
  const std::size_t room = sizeof error.message;
  // Strictly less, because the terminator needs a byte too. With room for 100 bytes, a text of 99
  // is copied whole, while one of 100 keeps its first 96 bytes, followed by three dots and the
  // terminator.
  if (text.size() < room) {
    std::memcpy(error.message, text.c_str(), text.size() + 1);
  } else {
    std::memcpy(error.message, text.data(), room - 4);
    std::memcpy(error.message + room - 4, "...", 4);
  }
}

// A failed step of the driver: its texts, or the protocol error when it has
// none, so that no failed logon is left without a reason.
void failStep(Authentication::Client::Manager::Initiator& initiator, Runtime::Error& error,
              mion::allocator& allocator) {
  // When the driver has a text this function returns normally, so the caller must still leave with
  // false; without a text it raises and does not come back.
  mion::basic_string<char> text(allocator);
  initiator.getError(text);
  if (text.empty()) raise(VELQOR__ERR_VELQOR_PROTOCOL_ERROR_AUTHENTICATION());
  setInitiatorError(error, text);
}

// Whether the transport runs TLS that checked the server's certificate (the
// same reading of the URI as the transport's).
bool verifiedTls(const ConnectionURI& uri) {
  // A replication connection counts as verified whatever the other arguments say. Otherwise
  // encryption must be switched on, and certificate validation must not be explicitly switched
  // off; leaving validation unmentioned counts as on.
  if (uri.getBooleanArgument(Crypto::Configuration::cSslDatabaseReplicationConnection, false)) return true;
  return uri.getBooleanArgument(Crypto::Configuration::cSslEncrypt, false) &&
         !uri.getExplicitlyFalseBooleanArgument(Crypto::Configuration::cSslExternalValidateCertificateIniStr);
}

// A replay answers from capture files whose AUTHENTICATION parts are zeroed:
// no logon can be read from them, so none is attempted.
bool replaying(const ConnectionURI& uri) {
  // The value is compared without regard to case; a missing argument means no replay.
  const char* state = uri.getArgument("CAPTUREREPLAYSTATE");
  return state != nullptr && BasisClient::strcasecmp(state, "replay") == 0;
}

Part authenticationPart(const ReplySegment& segment) {
  return segment.FindPart(PartKind(PartKindEnum::Authentication));
}

bool hasPart(const ReplySegment& segment, PartKindEnum kind) { return !segment.FindPart(PartKind(kind)).isEmpty(); }

// An error part whose every readable entry is a warning (level 0).
bool warningsOnly(const ReplySegment& segment) {
  const ErrorPart part(segment.FindPart(PartKind(PartKindEnum::Error)));
  // A missing error part and one without entries both give false; logonRefused therefore takes an
  // error part without entries for a refusal.
  if (part.isEmpty() || part.getArgumentCount() < 1) return false;
  unsigned offset = 0;
  for (int i = 0; i < part.getArgumentCount(); ++i) {
    ErrorEntry entry;
    // An entry that cannot be read counts like an error, so a damaged error part is never passed
    // off as a mere warning.
    if (part.getError(offset, entry) != PI_OK || entry.level != ErrorLevelEnum::Warning) return false;
  }
  return true;
}

// A reply that neither refuses nor carries an AUTHENTICATE part has logged
// nobody on, also when it only warns (the warnings go to the caller first).
[[noreturn]] void raiseWithoutAuthentication(const ReplySegment& segment, const LogonArguments& a) {
  // Decides both steps: an error part is shown to the callback and then raised as an
  // authentication protocol error, while a reply with neither part raises the general protocol
  // error.
  const bool warned = hasPart(segment, PartKindEnum::Error);
  if (warned && a.onWarnings != nullptr) a.onWarnings(a.warningsContext, segment);
  raise(warned ? VELQOR__ERR_VELQOR_PROTOCOL_ERROR_AUTHENTICATION() : VELQOR__ERR_VELQOR_PROTOCOL_ERROR());
}

// Raises when the part cannot be added or its data does not go in, so CONNECT is not sent with its
// authentication message or client id left out.
void addArgument(RequestSegment& segment, PartKindEnum kind, const void* data, std::size_t length) {
  Part part = segment.AddPart(kind, 0);
  if (part.isEmpty() || part.AddArgument(data, static_cast<int>(length)) != PI_OK)
    raise(VELQOR__ERR_VELQOR_INVALID_REQUESTPACKET());
  segment.ClosePart(part);
}
}  // namespace

bool logonRefused(const Communication::Protocol::ReplySegment& segment) {
  return hasPart(segment, PartKindEnum::Error) && !warningsOnly(segment);
}

// Passes itself on as the runtime that sends, receives, and supplies the client id and the connect
// options.
bool ClientRuntime::authenticate(const mion::shared_ptr<ClientCommunication>& communication,
                                 const LogonArguments& arguments, void** reply, mion::basic_string<char>& application,
                                 mion::basic_string<char>& applicationUser, mion::allocator& allocator, Tracer* tracer,
                                 Error& error) {
  return runLogonHandshake(*this, communication, arguments, reply, application, applicationUser, allocator, tracer,
                           error);
}

// The result says whether there is a reply to read, not whether the user is logged on: a refusal
// by the server also returns true, with the error part in *reply. With false, *reply is left
// untouched.
bool runLogonHandshake(ClientRuntime& runtime, const mion::shared_ptr<ClientCommunication>& communication,
                       const LogonArguments& a, void** reply, mion::basic_string<char>& application,
                       mion::basic_string<char>& applicationUser, mion::allocator& allocator, Tracer* tracer,
                       Runtime::Error& error) {
  try {
    // Packets are printed at any PACKET level; the connect options sent also
    // at DISTRIBUTION level 4 and above with PACKET or SQL trace on.
    const std::uint32_t levels = tracer != nullptr ? tracer->getTraceLevelWord() : 0;
    // The value of a type is the bit offset of its four-bit level: for a type of value 8, a level
    // word of 0x500 gives 5.
    auto level = [levels](Trace::Type type) { return (levels >> type) & 0xFu; };
    Tracer::ostream* trace = tracer != nullptr ? tracer->getStream() : nullptr;
    Tracer::ostream* packetTrace = trace != nullptr && level(Trace::Packet) != 0 ? trace : nullptr;
    Tracer::ostream* optionsTrace =
        trace != nullptr && (level(Trace::Packet) != 0 || level(Trace::Sql) != 0) && level(Trace::Distribution) >= 4
            ? trace
            : nullptr;
    if (!communication) raise(VELQOR__ERR_VELQOR_SESSION_NOT_CONNECTED());
    if (replaying(communication->getConnectionURI())) raise(VELQOR__ERR_VELQOR_CAPTURE_REPLAY_LOGON());
    communication->setUserName(a.user, a.userLength, a.userEncoding);
    Cesu8 user(a.user, a.userLength, a.userEncoding, allocator);
    // With a session cookie the password is not even converted, so no copy of it comes into being.
    Cesu8 password(a.cookieLength == 0 ? a.password : nullptr, a.cookieLength == 0 ? a.passwordLength : 0,
                   a.passwordEncoding, allocator);

    // Zeroed first, so that a failing uname leaves an empty host name for strlen rather than
    // undefined bytes.
    utsname node{};
    (void)uname(&node);
    // Used twice and must be the same both times: appended to the session cookie as the verifier,
    // and sent as the ClientId part of CONNECT.
    mion::basic_string<char> clientId(allocator);
    runtime.getClientId(node.nodename, std::strlen(node.nodename), VELQOR_StringEncodingType::Ascii, clientId);

    mion::smart_ptr<Authentication::Client::Manager::Initiator> initiator =
        Authentication::Client::Manager::createInitiatorSmartPtr(allocator);
    initiator->setLogonName(user.data(), user.size());
    user.release();
    const ConnectionURI& uri = communication->getConnectionURI();
    if (a.cookieLength == 0) {
      using Authentication::Client::Configuration;
      // The LDAP logon hands the password to the server, which passes it on to
      // a directory: offered only when the server proved who it is, or when the
      // application allows it explicitly.
      Configuration withoutLdap(a.configuration != nullptr ? *a.configuration : Configuration(allocator));
      // The caller's configuration is const and is used as it is unless LDAP must go; then the
      // pointer moves to the local copy, which has to live until initialize has run.
      const Configuration* configuration = a.configuration;
      bool ldapWithheld = false;
      // All three must hold: no verified TLS, no explicit permission in the URI, and LDAP active
      // in the configuration. Otherwise the list of methods stays as the caller set it.
      if (!verifiedTls(uri) && !uri.getBooleanArgument(Configuration::cAuthenticationLDAPWithoutVerifiedTLS, false) &&
          withoutLdap.isAuthenticationMethodActive(Authentication::MethodType_LDAP)) {
        withoutLdap.deactivateAuthenticationMethod(Authentication::MethodType_LDAP);
        configuration = &withoutLdap;
        ldapWithheld = true;
      }
      initiator->policy = Authentication::Client::AuthenticationPolicy_PASSWORD;
      // A failed initialize is reported here only if LDAP was withheld, since that explains the
      // failure to the user. Other failures show up in the first evaluate of the loop.
      if (!initiator->initialize(password.size() != 0, configuration) && ldapWithheld &&
          initiator->policy == Authentication::Client::AuthenticationPolicy_PASSWORD) {
        setInitiatorError(error, mion::basic_string<char>(kLdapWithheld, allocator));
        return false;
      }
      (void)initiator->setPlainVerifier(password.data(), password.size());
      password.release();
      // The X509 argument takes precedence; sslKeyStore is looked at only when the first is
      // absent, and without either no key store is set.
      if (const char* store = uri.getArgument(Authentication::Client::Configuration::cAuthenticationX509))
        initiator->setKeyStore(store);
      else if (const char* ssl = uri.getArgument("sslKeyStore"))
        initiator->setKeyStore(ssl);
      initiator->setCredentialDelegation(
          uri.getBooleanArgument(Authentication::Client::Configuration::cKerberosDelegation, false));
    } else {
      initiator->policy = Authentication::Client::AuthenticationPolicy_SESSIONCOOKIE;
      (void)initiator->initialize(false, nullptr);
      // The verifier is the cookie followed by the client id: a cookie of 32 bytes and an id of 10
      // give 42 bytes. The length is explicit because the cookie has no terminator.
      mion::basic_string<char> verifier(a.sessionCookie, a.cookieLength, allocator);
      verifier.append(clientId);
      (void)initiator->setPlainVerifier(verifier.data(), verifier.size());
      Crypto::CryptoUtil::secureZero(const_cast<char*>(verifier.data()), verifier.size());
    }

    // The time starts here, so preparing the initiator does not count against the timeout.
    const Deadline deadline(a.timeout);
    ExchangeBuffer buffer(a.packetBuffer, allocator);
    EvalStatus status = Authentication::Client::EvalStatus_NONE;
    long long sessionId = 0;
    unsigned bufferSize = 0;
    // Declared outside the loop, like received and output, because the CONNECT request after it
    // derives its room from the two lengths and carries the last output.
    unsigned long capacity = 0;
    unsigned long received = 0;
    long long sendTime = -1;
    long long receiveTime = -1;
    void* output = nullptr;
    std::size_t outputLength = 0;

    for (bool first = true;; first = false) {
      deadline.check();
      RequestPacket request(static_cast<RawPacket*>(buffer.get()));
      // The first round learns the packet's size from the header the caller set up. Later rounds
      // reset the packet to that remembered size, because a reply may have overwritten the header.
      if (first)
        bufferSize = request.getVarpartSize() + PacketHeader::Size;
      else
        request.reset(bufferSize);
      request.setSessionID(sessionId);
      request.setPacketCount(0);
      // For a variable part of 100000 bytes and the 32-byte header this is 100032, the room that
      // receive is told about below.
      capacity = request.getVarpartSize() + PacketHeader::Size;
      RequestSegment segment = request.addSegment(MessageTypeEnum::Authenticate);
      if (segment.isEmpty()) raise(VELQOR__ERR_VELQOR_INVALID_REQUESTPACKET());

      if (const char* name = uri.getArgument("SESSIONVARIABLE:APPLICATION")) application.assign(name);
      ClientContextPart context(segment.addClientContextInfoPart());
      (void)context.addClientContext(kClientVersion, "VELQOR", application.c_str(), nullptr);
      Part contextPart(context.getRawPart());
      segment.ClosePart(contextPart);
      if (a.workloadReplayText != nullptr) {
        WorkloadReplayContextPart replay(segment.AddPart(PartKindEnum::WorkloadReplayContext, 0));
        (void)replay.addTransactionInfo(a.workloadReplayText, static_cast<unsigned>(std::strlen(a.workloadReplayText)));
        Part replayPart(replay.getRawPart());
        segment.ClosePart(replayPart);
      }

      Part auth = segment.AddPart(PartKindEnum::Authentication, 0);
      // Only the first round asks the initiator for an opening message without input. In later
      // rounds the output already stems from the evaluation of the previous reply.
      if (status == Authentication::Client::EvalStatus_NONE)
        (void)initiator->evaluate(nullptr, 0, output, outputLength, status);
      if (status == Authentication::Client::EvalStatus_CONTINUE) {
        if (auth.isEmpty() || auth.AddArgument(output, static_cast<int>(outputLength)) != PI_OK)
          raise(VELQOR__ERR_VELQOR_INVALID_REQUESTPACKET());
      } else if (status == Authentication::Client::EvalStatus_FAILED) {
        failStep(*initiator, error, allocator);
      } else if (status == Authentication::Client::EvalStatus_NONE) {
        failStep(*initiator, error, allocator);  // nothing to offer: the reason when there is one
      }
      if (!auth.isEmpty()) segment.ClosePart(auth);
      if (status == Authentication::Client::EvalStatus_CREDENTIAL_MISSING)
        raise(VELQOR__ERR_VELQOR_LOGON_CREDENTIAL_MISSING());
      // Only CONTINUE means that there is a message to send. After failStep the error is already
      // filled, so returning false is enough.
      if (status != Authentication::Client::EvalStatus_CONTINUE) return false;
      (void)request.storeProfile(sendTime, receiveTime);
      if (packetTrace != nullptr) *packetTrace << request;

      const bool sent = runtime.request(communication, buffer.get(), request.getVarpartLength() + PacketHeader::Size,
                                        deadline.left(), sendTime, false, error);
      // The message may carry a token or a session cookie: it leaves no copy
      // in the packet buffer once sent.
      Crypto::CryptoUtil::secureZero(const_cast<unsigned char*>(auth.getReadData()),
                                     static_cast<std::size_t>(auth.getBufferLength()));
      // Looked at only after the wipe, so a failed send leaves no message in the buffer either.
      if (!sent) return false;
      deadline.check();
      // An in-out value: the room of the buffer goes in, the length of the reply comes out and is
      // what validate checks against.
      received = capacity;
      if (!receiveReply(runtime, communication, buffer, received, allocator, deadline.left(), receiveTime, error))
        return false;
      deadline.check();
      ReplyPacket answer(static_cast<RawPacket*>(buffer.get()));
      if (!answer.validate(static_cast<unsigned>(received))) raise(VELQOR__ERR_VELQOR_PROTOCOL_ERROR());
      if (packetTrace != nullptr) *packetTrace << answer;
      // The first request goes out with session id 0; the first id other than 0 that the server
      // returns is kept and set in all later AUTHENTICATE requests.
      if (sessionId == 0) sessionId = answer.getSessionID();
      ReplySegment replySegment = answer.GetFirstSegment();
      Part replyAuth = authenticationPart(replySegment);
      // Both cases end the exchange early and leave the decision to the caller, who reads the
      // redirection or the error from the reply. This is tested before the authentication part,
      // which such a reply need not have.
      if (hasPart(replySegment, PartKindEnum::DBConnectInfo) || logonRefused(replySegment)) {
        *reply = buffer.handOver();
        return true;
      }
      if (replyAuth.isEmpty()) raiseWithoutAuthentication(replySegment, a);
      // A warning beside the server's answer does not end the logon.
      if (hasPart(replySegment, PartKindEnum::Error) && a.onWarnings != nullptr)
        a.onWarnings(a.warningsContext, replySegment);
      if (replyAuth.getBufferLength() == 0 || replyAuth.getReadData() == nullptr)
        raise(VELQOR__ERR_VELQOR_PROTOCOL_ERROR_AUTHENTICATION());
      // Consumes the server's message and replaces output, outputLength and status, which decide
      // below between another round, CONNECT and failure.
      if (!initiator->evaluate(replyAuth.getReadData(), static_cast<std::size_t>(replyAuth.getBufferLength()), output,
                               outputLength, status)) {
        failStep(*initiator, error, allocator);
        return false;
      }
      if (status == Authentication::Client::EvalStatus_CONTINUE || status == Authentication::Client::EvalStatus_FINAL) {
        // The reply is read: the next request goes into the caller's buffer again.
        if (buffer.get() != a.packetBuffer) {
          // May free the buffer that answer, replySegment and replyAuth point into, so none of
          // them may be used after this.
          buffer.replace(a.packetBuffer);
          // The length belonged to the buffer given up. At 0 it cannot enlarge the room computed
          // for CONNECT, which is then the packet's capacity.
          received = 0;
        }
      }
      if (status == Authentication::Client::EvalStatus_CONTINUE) continue;
      if (status == Authentication::Client::EvalStatus_FINAL) break;
      if (status == Authentication::Client::EvalStatus_CREDENTIAL_MISSING)
        raise(VELQOR__ERR_VELQOR_LOGON_CREDENTIAL_MISSING());
      failStep(*initiator, error, allocator);
      return false;
    }

    // CONNECT with the final message.
    deadline.check();
    // With a capacity of 100032 and received at 0 the room is 100032, and the variable part below
    // is 100000.
    const unsigned long room = capacity > received ? capacity : received;
    RequestPacket request(static_cast<RawPacket*>(buffer.get()));
    auto* header = static_cast<unsigned char*>(buffer.get());
    const unsigned varpartSize = static_cast<unsigned>(room - PacketHeader::Size);
    // The header may still be that of the last reply, so the size of the variable part is written
    // back before the packet is reset for CONNECT.
    std::memcpy(header + PacketHeader::VarpartSize, &varpartSize, 4);
    request.reset(static_cast<unsigned>(room));
    RequestSegment segment = request.addSegment(MessageTypeEnum::Connect);
    if (segment.isEmpty()) raise(VELQOR__ERR_VELQOR_INVALID_REQUESTPACKET());
    // Only a routed or secondary connection tells the server about its primary and anchor
    // sessions. Missing hosts are sent as empty texts of length 0.
    if (uri.getBooleanArgument("HINTROUTED", false) || uri.getBooleanArgument("IS_SECONDARY_CONNECTION", false)) {
      SessionContextPart session(segment.addSessionContextPart());
      const char* primaryHost = uri.getArgument("PRIMARYLOCHOST");
      const char* anchorHost = uri.getArgument("ANCHORLOCHOST");
      auto number = [&uri](const char* name) {
        const char* v = uri.getArgument(name);
        // A missing argument gives 0, and so does one that does not start with a number.
        return v != nullptr ? std::atoi(v) : 0;
      };
      (void)session.addPrimarySessionInfo(
          number("PRIMARYCONNID"), primaryHost != nullptr ? primaryHost : "",
          primaryHost != nullptr ? static_cast<unsigned>(std::strlen(primaryHost)) : 0, number("PRIMARYLOCPORT"),
          number("ANCHORCONNID"), anchorHost != nullptr ? anchorHost : "",
          anchorHost != nullptr ? static_cast<unsigned>(std::strlen(anchorHost)) : 0, number("ANCHORLOCPORT"));
      Part sessionPart(session.getRawPart());
      segment.ClosePart(sessionPart);
    }
    Part emptyContext = segment.addClientContextInfoPart();
    segment.ClosePart(emptyContext);
    // The final message of the initiator, left in output by the evaluation that ended the loop
    // with FINAL.
    addArgument(segment, PartKindEnum::Authentication, output, outputLength);
    ConnectOptionsPart options(segment.AddPart(PartKindEnum::ConnectOptions, 0));
    runtime.setConnectOptions(communication, applicationUser.c_str(), options);
    Part optionsPart(options.getRawPart());
    segment.ClosePart(optionsPart);
    if (optionsTrace != nullptr) {
      *optionsTrace << "PROTOCOL CONNECT OPTIONS SENT BY CLIENT:";
      mion::endl(*optionsTrace);
      *optionsTrace << options;
    }
    addArgument(segment, PartKindEnum::ClientId, clientId.data(), clientId.size());
    (void)request.storeProfile(sendTime, receiveTime);
    if (packetTrace != nullptr) *packetTrace << request;

    if (!runtime.request(communication, buffer.get(), request.getVarpartLength() + PacketHeader::Size, deadline.left(),
                         sendTime, false, error))
      return false;
    deadline.check();
    // The same room is offered for the reply; receive overwrites it with the actual length.
    received = room;
    if (!receiveReply(runtime, communication, buffer, received, allocator, deadline.left(), receiveTime, error))
      return false;
    deadline.check();
    ReplyPacket answer(static_cast<RawPacket*>(buffer.get()));
    if (!answer.validate(static_cast<unsigned>(received))) raise(VELQOR__ERR_VELQOR_PROTOCOL_ERROR());
    if (packetTrace != nullptr) *packetTrace << answer;
    ReplySegment replySegment = answer.GetFirstSegment();
    Part replyAuth = authenticationPart(replySegment);
    if (replyAuth.isEmpty()) {
      // Without an authentication part only a refusal is a valid answer, and the caller reads its
      // errors. Anything else raises, so a reply lacking the server's proof never counts as a
      // logon.
      if (logonRefused(replySegment)) {
        *reply = buffer.handOver();
        return true;
      }
      raiseWithoutAuthentication(replySegment, a);
    }
    if (replyAuth.getBufferLength() == 0 || replyAuth.getReadData() == nullptr)
      raise(VELQOR__ERR_VELQOR_PROTOCOL_ERROR_AUTHENTICATION());
    if (!initiator->evaluate(replyAuth.getReadData(), static_cast<std::size_t>(replyAuth.getBufferLength()), output,
                             outputLength, status)) {
      // The server did not prove that it knows the verifier: not logged on.
      failStep(*initiator, error, allocator);
      // Comes after failStep because the line quotes the message that failStep has just filled in.
      if (packetTrace != nullptr) {
        *packetTrace << "WARNING : error evaluating CONNECT reply (error=" << error.message << ")";
        mion::endl(*packetTrace);
      }
      return false;
    }
    if (status == Authentication::Client::EvalStatus_CONTINUE || status == Authentication::Client::EvalStatus_FINAL) {
      const char* cookie = initiator->getSessionCookieStr();
      // The cookie is stored only if it is exactly 32 bytes long, the method is active (a null
      // configuration does not forbid it) and the caller gave a buffer. It overwrites a cookie
      // passed in for this logon, and no terminator is written.
      if (cookie != nullptr &&
          (a.configuration == nullptr ||
           a.configuration->isAuthenticationMethodActive(Authentication::MethodType_SESSIONCOOKIE)) &&
          std::strlen(cookie) == 32 && a.sessionCookie != nullptr)
        std::memcpy(a.sessionCookie, cookie, 32);
      // The name the driver reports after the logon replaces the one set from the arguments at the
      // start; without one, that first name stays.
      void* name = nullptr;
      std::size_t nameLength = 0;
      if (initiator->getLogonName(name, nameLength))
        communication->setUserName(static_cast<const char*>(name), nameLength, VELQOR_StringEncodingType::CESU8);
    }
    *reply = buffer.handOver();
    return true;
  } catch (const mion::exception& e) {
    // By now the unwinding has wiped the Cesu8 copies still held and freed an own reply buffer.
    // Only mion exceptions are turned into an error here.
    ClientRuntime::setRuntimeError(error, e);
    e.mark_processed();
    return false;
  }
}

}  // namespace VELQOR
