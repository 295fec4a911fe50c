/*
 * Runs the link of one session to one server process: it opens a transport to the location, logs
 * on, moves requests and replies, and counts times and bytes on the way. open must succeed before
 * authenticate, and requests then use the same transport until close or killConnection drops it.
 * m_mutex serializes open, logon, transfers and close. The separate m_communicationLock is held
 * only to swap or copy the transport pointers, so abort can reach the transport while another
 * thread waits in it. The outcome of an open is also recorded on the location and in the location
 * manager, for later connects.
 */
#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"

#include <cstring>
#include <utility>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Crypto/Shared/Common/ErrorCodes.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/ClientInfo.hpp"
#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"
#include "Interfaces/VELQOR/Connection/ErrorTextSuffix.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnectionOwner.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/ReplySegment.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Packet/SessionVariableCacheDelta.hpp"
#include "Interfaces/VELQOR/Transport/ClientCommunication.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"
#include "Interfaces/VELQOR/Transport/Factory.hpp"
#include "Interfaces/VELQOR/Transport/LogonHandshake.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/sstream.hpp"

namespace VELQOR {

namespace {

using Hold = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

// Thrown inside the try blocks of requestHeld and receiveHeld, so a missing transport reaches the
// caller the same way as a transport failure.
[[noreturn]] void raiseNotConnected() {
  mion::runtime_error e(__FILE__, __LINE__, VELQOR__ERR_VELQOR_SESSION_NOT_CONNECTED());
  mion::tThrow(e);
}

// No tracer reads as all categories off. The stream helpers rely on it: they ask the tracer for
// its stream only after finding a bit set, so the pointer is not null there.
std::uint32_t levelWord(Tracer* tracer) { return tracer == nullptr ? 0u : tracer->getTraceLevelWord(); }

// Bits 2 or 3 of the category's nibble.
Ostream* infoStream(Tracer* tracer, Trace::Type type) {
  if (!TraceFlags::isTraceAtLeastInfo(levelWord(tracer), type)) return nullptr;
  return tracer->getStream();
}

// Any of bits 1-3 of the SQL or the DISTRIBUTION nibble.
Ostream* sqlOrDistributionStream(Tracer* tracer) {
  const std::uint32_t word = levelWord(tracer);
  // 14 is binary 1110, so a nibble with only bit 0 set does not open the stream.
  if ((word & ((14u << Trace::Sql) | (14u << Trace::Distribution))) == 0) return nullptr;
  return tracer->getStream();
}

Ostream* packetStream(Tracer* tracer) {
  // Packet trace needs all four bits of its nibble; a lower setting writes nothing.
  if (TraceFlags::extractTraceSeverityLevel(levelWord(tracer), Trace::Packet) != 15) return nullptr;
  return tracer->getStream();
}

void putNumber(ConnectProperties& properties, const char* key, long long value) {
  // Large enough for the longest value: a sign, 19 digits and the closing zero make 21 characters.
  char text[24];
  std::snprintf(text, sizeof text, "%lld", value);
  properties.put(key, text);
}

// Counts 1048576 bytes to the megabyte, so 1572864 bytes print as 1.50.
void printMegabytes(Ostream& os, std::uint64_t bytes) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / 1048576.0);
  os << text;
}

// Plain over compressed: 3000 bytes that travelled as 1000 print as 3.00.
void printRate(Ostream& os, std::uint64_t plain, std::uint64_t compressed) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f",
                static_cast<double>(static_cast<float>(plain) / static_cast<float>(compressed)));
  os << text;
}

}  // namespace

// Does no network work; open makes the link. A null location is accepted here and refused later by
// getConnectionURL. The runtime's fork count is kept so that isForkCountValid can compare it
// before each transfer.
PhysicalConnection::PhysicalConnection(int clientConnectionId, const RuntimeItem& item,
                                       LocationManager& locationManager, mion::smart_ptr<Location> location,
                                       mion::shared_ptr<SessionVariableCacheDelta> delta, bool hintRouted,
                                       Error& /*error*/)
    : RuntimeItem(item),
      m_hintRouted(hintRouted),
      m_location(location),
      m_locationManager(locationManager),
      m_variableCacheDelta(delta),
      m_forkCount(item.runtime->getForkCount()) {
  this->clientConnectionId = clientConnectionId;
  primarySessionChanged = true;
  clientInfoChanged = false;
  packetSize = MinimumPacketSize;
  packetSizeLimit = static_cast<unsigned>(DefaultPacketSizeLimit);
  // Without a delta from the caller the connection makes one of its own, built in place in the
  // memory of the shared pointer. sharedDelta is only a raw view of it, which is why the
  // destructor clears it before letting the delta go.
  if (!m_variableCacheDelta) {
    new (mion::sharedptr_mem_ref(m_variableCacheDelta), *allocator) SessionVariableCacheDelta(*allocator);
  }
  sharedDelta = m_variableCacheDelta.get();
  if (m_location.get() != nullptr) {
    host = m_location->hostPort.host.c_str();
    port = m_location->hostPort.port;
  }
}

PhysicalConnection::~PhysicalConnection() {
  // Comes first because close still traces, and getCurrentTracer may return m_connTracer, which is
  // dropped further down. close does nothing for a session that is not connected, so the two calls
  // at the end release any transport still held.
  close();
  lazyDropQueue.clear();
  m_connTracer.reset();
  sharedDelta = nullptr;
  m_variableCacheDelta.reset();
  setAbortable_(mion::shared_ptr<ClientCommunication>());
  replaceCommunication_(mion::shared_ptr<ClientCommunication>());
}

// Both are set together, as the raw pointer is good only while m_connTracer keeps the tracer
// alive.
void PhysicalConnection::setConnTracer(mion::shared_ptr<Tracer> tracer) {
  m_connTracer = tracer;
  this->tracer = m_connTracer.get();
}

Tracer* PhysicalConnection::getCurrentTracer() const {
  if (m_connTracer) return m_connTracer.get();
  return runtime->getTracer();
}

// After a fork the child shares the parent's socket. A count that differs from the one taken at
// construction makes transfers refuse, so two processes do not mix their bytes in one stream.
bool PhysicalConnection::isForkCountValid() const { return runtime->getForkCount() == m_forkCount; }

VELQOR_Retcode PhysicalConnection::getConnectionURL(EncodedString& url, const ConnectProperties& properties,
                                                    Error& error) {
  Tracer* current = getCurrentTracer();
  // The only failure of this method. Once it has succeeded, m_location is known to be set, and
  // open and openFailed use it untested.
  if (m_location.get() == nullptr) {
    error.setRuntimeError(current, ERR_CONNECT_NO_REACHABLE_HOST);
    return VELQOR_NOT_OK;
  }
  EncodedString address(*allocator, false);
  m_location->getHostPortUsedForConnect(address);
  ConnectionURI::String text(*allocator);
  ConnectionURI::appendPrefix(text, address.buffer());
  Ostream* sql = infoStream(current, Trace::Sql);
  // Written while the text holds only the address: the arguments appended below do not show in
  // this line.
  if (sql != nullptr) {
    *sql << "CONNECTION URL: " << text.c_str();
    mion::endl(*sql);
  }
  // Names and values are encoded here, so no value can add or override an argument.
  properties.forEachProperty([&](const ConnectProperties::String& key, const EncodedString& value) {
    ConnectionURI::appendArgument(text, key.c_str(), value.buffer(), value.length());
  });
  if (sql != nullptr) *sql << properties;
  url.set(text.c_str(), static_cast<std::int64_t>(text.size()), VELQOR_StringEncodingType::Ascii);
  return VELQOR_OK;
}

void PhysicalConnection::addSessionContext(PhysicalConnectionOwner& connection, ConnectProperties& properties,
                                           bool secondary) {
  // A hint-routed session gets the context whatever the setting; another session gets it only when
  // it is secondary and the connection has the setting on.
  if (!m_hintRouted && !(secondary && connection.isSessionContextOnSecondary())) return;
  Ostream* sql = infoStream(getCurrentTracer(), Trace::Sql);
  const int anchorId = connection.getAnchorConnectionId();
  const int primaryId = connection.getPrimaryConnection();
  // Id 0 means that no such connection is set. The open goes on without the context rather than
  // failing.
  if (anchorId == 0 || primaryId == 0) {
    if (sql != nullptr) {
      *sql << "INTERNAL ERROR: FOUND INVALID PRIMARY (" << primaryId << ") OR ANCHOR (" << anchorId
           << ") CONNECTION ID - NOT SENDING CONTEXT";
      mion::endl(*sql);
    }
    return;
  }
  const RequestSession* anchor = connection.findPhysicalConnection(anchorId);
  const RequestSession* primary = connection.findPhysicalConnection(primaryId);
  // An id that leads to no physical connection also leaves the properties untouched.
  if (anchor == nullptr || primary == nullptr) return;
  if (sql != nullptr) {
    *sql << "  ANCHOR  CONN IS: " << anchor->serverConnectionId << " SESSION ID: " << anchor->sessionId;
    mion::endl(*sql);
    *sql << "  PRIMARY CONN IS: " << primary->serverConnectionId << " SESSION ID: " << primary->sessionId;
    mion::endl(*sql);
  }
  // Hint routing wins: a session that is both hint-routed and secondary sends HINTROUTED and not
  // the other mark.
  if (m_hintRouted) {
    if (sql != nullptr) {
      *sql << "SENDING CURRENT SESSION CONTEXT TO NEW HINT-ROUTED CONNECTION WITH SESSION ID: " << sessionId;
      mion::endl(*sql);
    }
    properties.put("HINTROUTED", "1");
  } else {
    if (sql != nullptr) {
      *sql << "SENDING CURRENT SESSION CONTEXT TO NEW SECONDARY CONNECTION WITH SESSION ID: " << sessionId;
      mion::endl(*sql);
    }
    properties.put("IS_SECONDARY_CONNECTION", "1");
  }
  // The server's own connection ids are sent, as the client's numbering means nothing to it.
  // Anchor and primary may be the same session, and then both sets of values are equal.
  putNumber(properties, "PRIMARYCONNID", primary->serverConnectionId);
  properties.put("PRIMARYLOCHOST", primary->host.c_str());
  putNumber(properties, "PRIMARYLOCPORT", primary->port);
  putNumber(properties, "ANCHORCONNID", anchor->serverConnectionId);
  properties.put("ANCHORLOCHOST", anchor->host.c_str());
  putNumber(properties, "ANCHORLOCPORT", anchor->port);
}

// Builds the properties and the URL, creates the transport, makes it reachable for abort, opens
// it, and only then publishes it for requests. An exception on the way ends in openFailed, which
// sets the error and may mark the location unreachable.
VELQOR_Retcode PhysicalConnection::open(PhysicalConnectionOwner& connection, Error& error, const StopWatch& watch,
                                        bool secondary) {
  Hold hold(m_mutex);
  // The old transport goes first, so a failed open leaves the session with none instead of an
  // outdated one.
  replaceCommunication_(mion::shared_ptr<ClientCommunication>());
  Tracer* current = getCurrentTracer();
  // A separate object: the session context and the WebSocket path added below belong to this
  // session and must not get into the connection's own properties.
  ConnectProperties properties(connection.getConnectProperties(), *allocator);
  addSessionContext(connection, properties, secondary);
  if (m_location.get() != nullptr && !m_location->webSocketPath.empty()) {
    properties.put("WEBSOCKETURL", m_location->webSocketPath.c_str());
  }
  EncodedString url(*allocator, false);
  const VELQOR_Retcode rc = getConnectionURL(url, properties, error);
  // No host was tried yet, so this failure changes nothing about the reachability of a location.
  if (rc != VELQOR_OK) {
    if (Ostream* os = infoStream(current, Trace::Distribution)) {
      *os << "::PHYSICAL CONNECTION OPEN FAILED WITH " << rc;
      mion::endl(*os);
    }
    return rc;
  }
  // Sizes settled with an earlier server must not carry over; the new transport's values replace
  // these once it is open.
  packetSize = MinimumPacketSize;
  packetSizeLimit = static_cast<unsigned>(DefaultPacketSizeLimit);
  try {
    const ConnectionURI uri(url.buffer(), *allocator);
    mion::shared_ptr<ClientCommunication> communication;
    runtime->getFactory().createSharedSocketCommunication(uri, *runtime, *allocator, current, communication);
    // An abort from before this point ends the open at its first wait.
    m_communicationLock.lock();
    // Storing the transport and reading the flag under one lock leaves no gap: a concurrent abort
    // either finds the transport in m_abortable or has already set the flag read here.
    m_abortable = communication;
    const bool aborted = m_abortRequested;
    m_communicationLock.unlock();
    if (aborted) {
      communication->abort();
      // Set only after the transport has the abort, as in abort itself, so that resetGivenAbort_
      // finds it there to drop.
      m_abortGiven.store(true, std::memory_order_release);
    }
    // The wait gets what is left of the watch, not a fresh timeout.
    communication->open(watch.remaining());
    const unsigned long long size = communication->getPacketSize();
    // Never goes below the minimum, even if the transport reports a smaller size.
    packetSize = static_cast<unsigned>(size < MinimumPacketSize ? MinimumPacketSize : size);
    packetSizeLimit = static_cast<unsigned>(communication->getPacketSizeLimit());
    // Only a transport that opened gets here, so requests cannot run into one that is still
    // connecting.
    replaceCommunication_(communication);
  } catch (const mion::exception& e) {
    // WebSocket and HTTP proxies run TLS unless ENCRYPT says no.
    const bool tlsByDefault = (m_location.get() != nullptr && !m_location->webSocketPath.empty()) ||
                              properties.getBooleanProperty("proxyHttp", false);
    // With a WebSocket path and no ENCRYPT given this is true; with ENCRYPT explicitly false it is
    // false. It decides only which hint openFailed adds to the text.
    const bool tls = properties.getBooleanProperty("ENCRYPT", false) ||
                     (tlsByDefault && !properties.isPropertySetExplicitlyFalse("ENCRYPT"));
    // The failed transport is withdrawn, so a later abort finds nothing to call.
    setAbortable_(mion::shared_ptr<ClientCommunication>());
    openFailed(e, error, tls);
    return VELQOR_NOT_OK;
  }
  m_connectTime = internal::currentTimeStamp();
  Ostream* dist = infoStream(current, Trace::Distribution);
  if (dist != nullptr) {
    *dist << "::PHYSICAL CONNECTION OPEN " << m_connectTime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*dist);
  }
  // Undoes both marks that openFailed leaves: the flag on the location and the entry in the
  // location manager.
  if (!m_location->reachable) {
    if (dist != nullptr) {
      *dist << "LOCATION " << *m_location << " CHANGED FROM UNREACHABLE TO REACHABLE";
      mion::endl(*dist);
    }
    m_location->reachable = true;
    m_locationManager.removeUnreachable(m_location->hostPort, nullptr);
  }
  return VELQOR_OK;
}

namespace {

// The peer ended the connection during the TLS handshake or the first
// exchange after it: the commonest cause is TLS on one side only.
bool closedByPeerEarly(const mion::exception& e, const char* text) {
  if (e.is_identified_by(Network__ERR_NETWORK_SOCKET_SHUTDOWN())) return true;
  // A failed system call counts when it was a reset.
  if (e.is_identified_by(Network__ERR_NETWORK_SYSTEM_CALL_FAILED())) return std::strstr(text, "rc=104:") != nullptr;
  if (e.is_identified_by(Crypto__ErrorSSLHandshake())) {
    // Other handshake errors, a refused certificate for example, do not point to TLS on one side
    // only and get no hint.
    return std::strstr(text, "Channel closed during handshake") != nullptr;
  }
  return false;
}

// Why a peer that ends the connection early may not be a database server at
// all: another service on the port answers the first bytes in its own way and
// closes, as a TLS server does with a plain client.
constexpr char kOtherServiceHint[] = "the peer may not be a database server: check the port in SERVERNODE";

// The peer closed or reset the connection (a send into it fails with a broken pipe).
bool endedByPeer(const Runtime::Error& e) {
  // Works on the numeric code, because the logon reports its failure as a Runtime::Error and the
  // exception is gone by then.
  if (e.code == Network__ERR_NETWORK_SOCKET_SHUTDOWN().value()) return true;
  return e.code == Network__ERR_NETWORK_SYSTEM_CALL_FAILED().value() &&
         (std::strstr(e.message, "rc=104:") != nullptr || std::strstr(e.message, "rc=32:") != nullptr);
}

// message must already end in a zero. With size 10 and 6 characters in use, at most 3 more are
// added and the closing zero takes the tenth byte; a longer text is cut.
void appendText(char* message, std::size_t size, const char* text) {
  const std::size_t used = std::strlen(message);
  if (used + 1 < size) std::strncat(message, text, size - used - 1);
}

// A plain password without a user: no logon method can take it (a token,
// an X.509 key store or a session cookie would have one).
bool isPasswordWithoutUser(const ConnectProperties& properties, const EncodedString& user,
                           const EncodedString& password, unsigned long sessionCookieLength) {
  if (user.length() != 0 || password.length() == 0 || sessionCookieLength != 0) return false;
  // A value that opens like a token is not a plain password, so a missing user does not explain
  // the failure.
  if (password.startsWith("<") || password.startsWith("Aj") || password.startsWith("ey")) return false;
  return !properties.containsProperty("authenticationX509") && !properties.containsProperty("sslKeyStore");
}

// A user without a password (a PWD left out or misspelt): only the logons
// that need none were tried, and their reasons alone would not say so.
bool isUserWithoutPassword(const EncodedString& user, const EncodedString& password,
                           unsigned long sessionCookieLength) {
  return user.length() != 0 && password.length() == 0 && sessionCookieLength == 0;
}

}  // namespace

// Turns the transport's exception into the connection error and then records the failure of the
// host. The reason text must be complete, hint included, before it is put into error. open calls
// this after the URL was built, so m_location is set.
void PhysicalConnection::openFailed(const mion::exception& e, Error& error, bool tls) {
  Tracer* current = getCurrentTracer();
  Runtime::Error reason;
  const mion::message_iterator first = e.begin();
  if (first != mion::exception::end()) {
    // The last byte is zeroed here and the size passed on is one less, so the message is closed
    // even when the text fills all the room it is given.
    reason.message[sizeof reason.message - 1] = '\0';
    plainErrorText(first, reason.message, sizeof reason.message - 1);
  } else {
    std::strcpy(reason.message, "Unknown error (no message)");
  }
  // The hint shows only in the two connection-failed branches below; the timeout branches do not
  // use the reason text.
  if (closedByPeerEarly(e, reason.message)) {
    if (tls) {
      appendText(reason.message, sizeof reason.message,
                 "; the server may not use TLS: connect without ENCRYPT=TRUE if it does not");
    } else {
      appendText(reason.message, sizeof reason.message, "; the server may expect TLS: connect with ENCRYPT=TRUE, or ");
      appendText(reason.message, sizeof reason.message, kOtherServiceHint);
    }
  }
  if (e.is_identified_by(VELQOR__ERR_VELQOR_CONNECT_TIMEOUT())) {
    error.setRuntimeError(current, ERR_CONNECT_TIMEOUT);
  } else if (e.is_identified_by(VELQOR__ERR_VELQOR_CONNECT_UNANSWERED())) {
    // Silence after the accept: a web server waiting for its request, or a
    // service that speaks first, more likely than a slow database server.
    error.setRuntimeError(current, ERR_CONNECT_TIMEOUT);
    mion::basic_stringstream<char> cause(*allocator);
    cause << ": no answer to the connect request from " << m_location->hostPort << "; " << kOtherServiceHint;
    appendToErrorText(error, cause.str().c_str(), *allocator);
  } else if (e.error_no() == 0) {
    // There is no error number to show, so the short form goes out, without number and address.
    error.setRuntimeError(current, ERR_CONNECTION_FAILED, "RTE", reason.message);
  } else {
    mion::basic_stringstream<char> where(*allocator);
    where << '(' << m_location->hostPort << ')';
    error.setRuntimeError(current, ERR_CONNECTION_FAILED_DETAILS, "RTE", e.error_no(), reason.message,
                          where.str().c_str());
  }
  m_connectTime = internal::currentTimeStamp();
  if (Ostream* os = sqlOrDistributionStream(current)) {
    *os << "::PHYSICAL CONNECTION OPEN " << m_connectTime << " FAILED " << error.getErrorCode() << " / "
        << error.getErrorText();
    mion::endl(*os);
  }
  // Without memory the open never reached the host: that says nothing of the host.
  if (m_location->reachable && dynamic_cast<const mion::bad_alloc*>(&e) == nullptr) {
    if (Ostream* os = infoStream(current, Trace::Distribution)) {
      *os << "LOCATION " << *m_location << " CHANGED FROM REACHABLE TO UNREACHABLE";
      mion::endl(*os);
    }
    // The test of the flag above means that a location already marked is not reported to the
    // manager again.
    m_location->reachable = false;
    m_locationManager.addUnreachable(m_location->hostPort, current);
  }
}

// Logs on over the transport that open published. On success the reply packet moves to reply, the
// session id and packet count are taken from it, and user receives the name the transport reports.
// On failure the error text names the missing half of user and password where that explains it
// better than the reasons collected.
VELQOR_Retcode PhysicalConnection::authenticate(PhysicalConnectionOwner& connection, EncodedString& user,
                                                const EncodedString& password, char* sessionCookie,
                                                unsigned long sessionCookieLength, ReplyPacket& reply,
                                                const StopWatch& watch, Error& error, bool /*unused*/,
                                                const char* replayContextInfo,
                                                const Authentication::Client::Configuration* configuration) {
  Tracer* current = getCurrentTracer();
  // An abort from the open on stays held through every exchange of the logon, however it ends.
  struct LogonEnds {
    // A reference of its own: endLogon reaches the same transport even if it is replaced
    // meanwhile. The destructor runs on every return from here on, the early ones included.
    mion::shared_ptr<ClientCommunication> communication;
    ~LogonEnds() {
      if (communication) communication->endLogon();
    }
  } ends{copyCommunication_()};
  if (!isConnected()) {
    error.setRuntimeError(current, ERR_SESSION_NOT_CONNECTED);
    return VELQOR_NOT_OK;
  }
  // A remaining time of 0 counts as a timeout only when the watch has a duration at all; without
  // one there is no limit.
  if (watch.hasDuration() && watch.remaining() == 0) {
    error.setRuntimeError(current, ERR_CONNECT_TIMEOUT);
    return VELQOR_NOT_OK;
  }
  Hold hold(m_mutex);
  RequestPacket packet(*this);
  const VELQOR_Retcode rc = connection.getRequestPacket(
      packet, error, replayContextInfo != nullptr ? static_cast<std::uint32_t>(packetSize) : 0);
  if (rc != VELQOR_OK) return rc;
  const ClientInfo& clientInfo = connection.getConnectionClientInfo();
  // Tested before the properties are read, so no logon goes out with client info that may be
  // incomplete.
  if (clientInfo.hasAllocationFailed()) {
    error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  mion::basic_string<char> application = clientInfo.getCESU8Property("APPLICATION");
  mion::basic_string<char> applicationUser = clientInfo.getCESU8Property("APPLICATIONUSER");

  // Borrows the buffers of user, password, cookie and request packet, which therefore have to stay
  // alive and unchanged until the runtime's authenticate returns.
  LogonArguments arguments;
  arguments.user = user.buffer();
  arguments.userLength = user.length();
  arguments.userEncoding = user.getEncoding();
  arguments.password = password.buffer();
  arguments.passwordLength = password.length();
  arguments.passwordEncoding = password.getEncoding();
  arguments.sessionCookie = sessionCookie;
  arguments.cookieLength = sessionCookieLength;
  arguments.packetBuffer = packet.getRawPacket();
  arguments.timeout = watch.remaining();
  arguments.workloadReplayText = replayContextInfo;
  arguments.configuration = configuration;
  // Warnings of the AUTHENTICATE replies join the error once the logon stands,
  // so that they never mask an error that ends it.
  Error warnings(*allocator);
  struct WarningSink {
    PhysicalConnectionOwner& connection;
    Error& warnings;
  } sink{connection, warnings};
  arguments.warningsContext = &sink;
  // Captures nothing and gets the sink back through the context pointer. The sink lives in this
  // stack frame, so the callback must not run once this method has returned.
  arguments.onWarnings = [](void* context, const Communication::Protocol::ReplySegment& segment) {
    auto* w = static_cast<WarningSink*>(context);
    (void)VELQOR::ReplySegment(segment, w->connection).getSQLError(w->warnings);
  };
  Runtime::Error runtimeError;
  void* answer = nullptr;
  if (!runtime->authenticate(m_communication, arguments, &answer, application, applicationUser, *allocator, current,
                             runtimeError)) {
    // Both codes are reported as the same connect timeout as an expired watch above, without the
    // reasons of the logon.
    if (runtimeError.code == 200109 || runtimeError.code == 89009) {
      error.setRuntimeError(current, ERR_CONNECT_TIMEOUT);
    } else {
      // Only where no method could take the password: a network failure keeps its own text.
      if (runtimeError.code / 1000 != 89 &&
          isPasswordWithoutUser(connection.getConnectProperties(), user, password, sessionCookieLength)) {
        // Reached only for codes outside 89000 to 89999: the integer division turns 89009, for
        // example, into 89.
        std::strcpy(runtimeError.message,
                    "UID is missing: a password logon needs the user name (UID) as well; a PWD given alone is "
                    "taken as a token (JWT, SAML assertion or logon ticket)");
      } else if (runtimeError.code / 1000 != 89 && isUserWithoutPassword(user, password, sessionCookieLength)) {
        // Copied out first, as the message buffer is emptied and then rebuilt from this copy.
        const mion::basic_string<char> reasons(runtimeError.message, *allocator);
        runtimeError.message[0] = '\0';
        appendText(runtimeError.message, sizeof runtimeError.message,
                   "PWD is missing: no password was given, so only the logons that need none were tried: ");
        // One line: the reasons follow each other.
        for (const char* reason = reasons.c_str(); *reason != '\0';) {
          const char* end = std::strchr(reason, '\n');
          if (end == nullptr) end = reason + std::strlen(reason);
          if (reason != reasons.c_str()) appendText(runtimeError.message, sizeof runtimeError.message, "; ");
          const mion::basic_string<char> one(reason, static_cast<std::size_t>(end - reason), *allocator);
          appendText(runtimeError.message, sizeof runtimeError.message, one.c_str());
          reason = *end == '\n' ? end + 1 : end;
        }
      } else if (endedByPeer(runtimeError)) {
        // The opening bytes were answered, the logon was not.
        appendText(runtimeError.message, sizeof runtimeError.message, "; ");
        appendText(runtimeError.message, sizeof runtimeError.message, kOtherServiceHint);
      }
      mion::basic_stringstream<char> where(*allocator);
      where << '(' << m_location->hostPort.host.c_str() << ':' << static_cast<unsigned>(m_location->hostPort.port)
            << ')';
      error.setRuntimeError(current, ERR_CONNECTION_FAILED_DETAILS, "RTE", static_cast<int>(runtimeError.code),
                            runtimeError.message, where.str().c_str());
    }
    return VELQOR_NOT_OK;
  }
  const char* name = nullptr;
  unsigned long nameLength = 0;
  VELQOR_StringEncodingType::Encoding nameEncoding = VELQOR_StringEncodingType::Ascii;
  m_communication->getUserName(name, nameLength, nameEncoding);
  // A logon by token may start without a name, and this is where the caller learns it. A null name
  // leaves user as it was.
  if (name != nullptr) user.set(name, static_cast<std::int64_t>(nameLength), nameEncoding);

  // A reply in the request packet's buffer is copied out: that buffer goes
  // back to the connection with the request packet.
  unsigned replySize = 0;
  if (answer == packet.getRawPacket()) {
    const Communication::Protocol::Packet view(static_cast<Communication::Protocol::RawPacket*>(answer));
    // Only the header and the used part of the buffer are copied: with a variable part of 200
    // bytes that is the header size plus 200.
    replySize = Communication::Protocol::PacketHeader::Size + view.getVarpartLength();
    void* copy = allocator->allocate(replySize);
    std::memcpy(copy, answer, replySize);
    answer = copy;
  } else {
    // This answer does not lie in the request packet's buffer, so it is taken over without a copy.
    const Communication::Protocol::Packet view(static_cast<Communication::Protocol::RawPacket*>(answer));
    replySize = Communication::Protocol::PacketHeader::Size + view.getVarpartLength();
  }
  // Receives the memory together with its allocator and passes it on to reply, which carries it
  // out of this method.
  ReplyPacket owned(answer, replySize, allocator, nullptr, clientConnectionId);
  owned.movePacketMemoryTo(reply);
  sessionId = reply.getSessionID();
  m_packetCount = reply.getPacketCount();
  // A refusal inside the reply also returns VELQOR_OK, without the warnings, so the caller has to
  // look into reply before it takes the session as logged on.
  if (warnings.getErrorCount() == 0 || logonRefused(reply.GetFirstSegment())) return VELQOR_OK;
  error.add(warnings);
  return VELQOR_SUCCESS_WITH_INFO;
}

// Returns at once when not connected, so the destructor can call it whatever happened before.
void PhysicalConnection::close() {
  Hold hold(m_mutex);
  if (!isConnected()) return;
  Tracer* current = getCurrentTracer();
  m_disconnectTime = internal::currentTimeStamp();
  Ostream* dist = infoStream(current, Trace::Distribution);
  if (dist != nullptr) {
    *dist << "::PHYSICAL CONNECTION CLOSE " << m_disconnectTime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*dist);
  }
  if (Ostream* os = sqlOrDistributionStream(current)) {
    *os << "CLOSING SERVER CONNECTION ID: " << serverConnectionId;
    mion::endl(*os);
  }
  if (dist != nullptr) traceStatistics(*dist);
  // Both pointers have to go: either one alone would keep the transport, and with it the socket,
  // alive.
  setAbortable_(mion::shared_ptr<ClientCommunication>());
  replaceCommunication_(mion::shared_ptr<ClientCommunication>());
}

void PhysicalConnection::traceStatistics(Ostream& out) const {
  // The time totals are in microseconds, and the integer division drops the rest: 2500 prints as 2
  // MSEC.
  out << "NUM RECV ON PCONN: " << m_receiveCount << ", SUM RECV TIME: " << m_receiveTimeTotal / 1000 << " MSEC";
  mion::endl(out);
  out << "DATA RECV ON PCONN: ";
  // The second condition also keeps printRate from dividing by zero when nothing compressed was
  // counted. The send side below does the same.
  if (m_compressionEnabled && m_compressedBytesReceived != 0) {
    printMegabytes(out, m_compressedBytesReceived);
    out << " MB UNCOMPRESSED: ";
    printMegabytes(out, m_bytesReceived);
    out << " MB (COMPRESSION RATE: ";
    printRate(out, m_bytesReceived, m_compressedBytesReceived);
    out << ")";
  } else {
    printMegabytes(out, m_bytesReceived);
    out << " MB";
  }
  mion::endl(out);
  out << "NUM SEND ON PCONN: " << m_sendCount << ", SUM SEND TIME: " << m_sendTimeTotal / 1000 << " MSEC";
  mion::endl(out);
  out << "DATA SENT ON PCONN: ";
  if (m_compressionEnabled && m_compressedBytesSent != 0) {
    printMegabytes(out, m_compressedBytesSent);
    out << " MB UNCOMPRESSED: ";
    printMegabytes(out, m_bytesSent);
    out << " MB (COMPRESSION RATE: ";
    printRate(out, m_bytesSent, m_compressedBytesSent);
    out << ")";
  } else {
    printMegabytes(out, m_bytesSent);
    out << " MB";
  }
  mion::endl(out);
  out << "SERVER PROCESSING TIME ON PCONN: " << m_serverProcessingTime / 1000 << " MSEC";
  mion::endl(out);
}

void PhysicalConnection::replaceCommunication_(const mion::shared_ptr<ClientCommunication>& communication) noexcept {
  m_communicationLock.lock();
  // The old pointer moves to a local that outlives the locked section. If it was the last
  // reference, the transport is torn down after the unlock and not while other threads wait for
  // the lock.
  mion::shared_ptr<ClientCommunication> previous(std::move(m_communication));
  m_communication = communication;
  m_communicationLock.unlock();
}

// The copy keeps the transport alive for the caller after the lock is released, even if the
// session is closed in the meantime.
mion::shared_ptr<ClientCommunication> PhysicalConnection::copyCommunication_() const noexcept {
  m_communicationLock.lock();
  mion::shared_ptr<ClientCommunication> copy = m_communication;
  m_communicationLock.unlock();
  return copy;
}

// Does not take m_mutex, so unlike close it does not wait for a transfer that holds it. Nothing is
// traced and the disconnect time stays as it was.
void PhysicalConnection::killConnection() {
  setAbortable_(mion::shared_ptr<ClientCommunication>());
  replaceCommunication_(mion::shared_ptr<ClientCommunication>());
}

void PhysicalConnection::setAbortable_(const mion::shared_ptr<ClientCommunication>& communication) {
  // Declared before the lock is taken, so a last reference is released only after the unlock, as
  // in replaceCommunication_.
  mion::shared_ptr<ClientCommunication> old;
  m_communicationLock.lock();
  old = std::move(m_abortable);
  m_abortable = communication;
  m_communicationLock.unlock();
}

// Meant for another thread than the one that waits for a reply. It must not take m_mutex, which
// that thread holds for the whole transfer.
void PhysicalConnection::abort() {
  // A copy: the request's thread may close the session meanwhile.
  m_communicationLock.lock();
  // Set even when there is no transport yet: open reads it when it stores the new one.
  m_abortRequested = true;
  const mion::shared_ptr<ClientCommunication> communication = m_abortable;
  m_communicationLock.unlock();
  if (!communication) return;
  try {
    // An exception from the transport goes no further, and m_abortGiven is set all the same.
    communication->abort();
  } catch (const mion::exception&) {
  }
  // Release, after the transport has it: a reset that reads true (acquire)
  // then sees the transport's abort and drops it.
  m_abortGiven.store(true, std::memory_order_release);
}

// When no abort was given this costs one atomic exchange; lock and transport are touched only
// otherwise.
void PhysicalConnection::resetGivenAbort_() noexcept {
  // Cleared before the drop: an abort given meanwhile sets it again, and at
  // worst the next reset looks in vain.
  if (!m_abortGiven.exchange(false, std::memory_order_acquire)) return;
  m_communicationLock.lock();
  const mion::shared_ptr<ClientCommunication> communication = m_abortable;
  m_communicationLock.unlock();
  if (communication) communication->resetAbort();
}

bool PhysicalConnection::isTransferTimeTraced() const {
  const std::uint32_t word = levelWord(getCurrentTracer());
  return TraceFlags::isTraceFlagEnabled(word, Trace::Sql) || TraceFlags::isTraceFlagEnabled(word, Trace::Distribution);
}

// Inline: request and receive are its only callers.
inline void PhysicalConnection::recordTransfer(bool succeeded, std::int64_t duration, unsigned long long length,
                                               std::int64_t& timeTotal, std::int32_t& count, std::uint64_t& bytes,
                                               std::uint64_t& compressedBytes, internal::trace_ts& stamp,
                                               unsigned long long& wireBytes) {
  // The global flag is tested first, so without any tracing neither the tracer is asked nor the
  // clock read.
  if (succeeded && g_isAnyTracingEnabled.load(std::memory_order_relaxed) && isTransferTimeTraced()) {
    stamp = internal::currentTimeStamp();
  }
  // -1 means that the transport reported no duration, and then the transfer is not counted. A
  // failed transfer that did report one adds to time and count, but not to the bytes.
  if (duration != -1) {
    timeTotal += duration;
    ++count;
  }
  if (!succeeded) return;
  bytes += length;
  unsigned long long wire = length;
  if (m_compressionEnabled) {
    // m_communication is set here, since succeeded is true only after a transfer over it. A packet
    // of 1000 bytes that travelled as 400 adds 1000 to bytes and 400 to the compressed and wire
    // totals; a reported length of 0 means it went as it was, and 1000 is added to all three.
    const unsigned long long compressed = m_communication->getLastCompressedDataLength();
    if (compressed != 0) wire = compressed;
    compressedBytes += wire;
  }
  // Added and not assigned, so the caller must set a start value and can sum up several transfers.
  wireBytes += wire;
}

bool PhysicalConnection::request(void* data, unsigned long length, unsigned long long& wireBytes,
                                 Runtime::Error& runtimeError) {
  Hold hold(m_mutex);
  return requestHeld(data, length, wireBytes, runtimeError);
}

// The caller must hold m_mutex; request is the variant that takes it.
bool PhysicalConnection::requestHeld(void* data, unsigned long length, unsigned long long& wireBytes,
                                     Runtime::Error& runtimeError) {
  // runtimeError is left as it was here, so the caller has to go by the return value.
  if (!isForkCountValid()) return false;
  if (m_heartbeatError.code != 0) {
    runtimeError = m_heartbeatError;
    return false;
  }
  m_lastSendDuration = -1;
  // Stays -1 when the transport throws before it sets a duration, and recordTransfer then does not
  // count the transfer.
  long long duration = -1;
  // The transport directly: the runtime's part was only this guard.
  bool sent = false;
  try {
    if (!m_communication) raiseNotConnected();
    m_communication->request(data, length, m_timeoutMs, duration, m_compressionEnabled);
    sent = true;
  } catch (const mion::exception& e) {
    ClientRuntime::setRuntimeError(runtimeError, e);
  }
  m_lastSendDuration = duration;
  recordTransfer(sent, duration, length, m_sendTimeTotal, m_sendCount, m_bytesSent, m_compressedBytesSent,
                 m_lastSendTime, wireBytes);
  return sent;
}

bool PhysicalConnection::receive(void** buffer, unsigned long& length, unsigned long long& wireBytes,
                                 mion::allocator& replyAllocator, Runtime::Error& runtimeError) {
  Hold hold(m_mutex);
  return receiveHeld(buffer, length, wireBytes, replyAllocator, runtimeError);
}

// The counterpart of requestHeld, with the same checks in the same order and the receive counters.
// Here too the caller must hold m_mutex.
bool PhysicalConnection::receiveHeld(void** buffer, unsigned long& length, unsigned long long& wireBytes,
                                     mion::allocator& replyAllocator, Runtime::Error& runtimeError) {
  if (!isForkCountValid()) return false;
  if (m_heartbeatError.code != 0) {
    runtimeError = m_heartbeatError;
    return false;
  }
  m_lastReceiveDuration = -1;
  long long duration = -1;
  // The transport directly, as the send does.
  bool received = false;
  try {
    if (!m_communication) raiseNotConnected();
    m_communication->receive(buffer, length, length, m_timeoutMs, duration, replyAllocator);
    received = true;
  } catch (const mion::exception& e) {
    ClientRuntime::setRuntimeError(runtimeError, e);
  }
  m_lastReceiveDuration = duration;
  // length now holds what the transport left in it and is counted as the bytes received.
  recordTransfer(received, duration, length, m_receiveTimeTotal, m_receiveCount, m_bytesReceived,
                 m_compressedBytesReceived, m_lastReceiveTime, wireBytes);
  return received;
}

// Sends a packet of one header and one empty segment; the reply is not read here. The buffer is
// larger than what is sent and is given back right after the send.
void PhysicalConnection::sendHeartbeatPing() {
  constexpr unsigned BufferSize = 448;
  constexpr unsigned PingSize =
      Communication::Protocol::PacketHeader::Size + Communication::Protocol::SegmentHeader::Size;
  void* buffer = allocator->allocate(BufferSize);
  // Zeroed, so that header bytes which are not written explicitly go out as 0 and not as old
  // memory contents.
  std::memset(buffer, 0, BufferSize);
  Communication::Protocol::RequestPacket ping(static_cast<Communication::Protocol::RawPacket*>(buffer));
  ping.reset(PingSize);
  (void)ping.addSegment(Communication::Protocol::MessageTypeEnum::Ping);
  Tracer* current = getCurrentTracer();
  if (Ostream* os = packetStream(current)) {
    *os << "SENDING HEARTBEAT IDLE PING " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
  }
  Runtime::Error runtimeError;
  unsigned long long wireBytes = 0;
  // The ping has no caller to report to, so its error is kept and comes back from the next request
  // or receive.
  if (!request(buffer, PingSize, wireBytes, runtimeError)) markHeartbeatFailed(runtimeError);
  allocator->deallocate(buffer);
}

void PhysicalConnection::markHeartbeatFailed(const Runtime::Error& runtimeError) {
  // requestHeld and receiveHeld read the heartbeat error under this mutex, so it is written under
  // it as well.
  Hold hold(m_mutex);
  m_heartbeatError = runtimeError;
}

// Never waits. An empty Lock means that the mutex is taken, for instance by a transfer in
// progress, and the caller must test for it before using the session.
PhysicalConnection::Lock PhysicalConnection::tryLock() {
  if (!m_mutex.tryLock()) return Lock();
  return Lock(&m_mutex);
}

// Works on its own reference and so needs no m_mutex. Without a transport address stays as it was,
// and a transport error is not passed on.
void PhysicalConnection::getLocalAddress(mion::basic_string<char, mion::char_traits<char>>& address) const {
  const mion::shared_ptr<ClientCommunication> communication = copyCommunication_();
  if (!communication) return;
  try {
    communication->getLocalAddress(address);
  } catch (const mion::exception&) {
  }
}

bool PhysicalConnection::peerClosed() const noexcept {
  const mion::shared_ptr<ClientCommunication> communication = copyCommunication_();
  // False also when there is no transport at all, so it does not prove that a link exists.
  return communication && communication->peerClosed();
}

void PhysicalConnection::sqlTrace(Ostream& out) const {
  out << "  PHYSICAL CONNECTION - [" << static_cast<const void*>(this) << "]";
  if (m_abandoned) {
    out << "  [ABANDONED]\n";
  } else if (isConnected()) {
    out << (m_location.get() != nullptr && m_location->isMaster ? "  [CONNECTED - MASTER]\n" : "  [CONNECTED]\n");
    out << "  CONNECTED AT        : " << m_connectTime << '\n';
    // A connected session has a disconnect time only if it was closed before and opened again.
    if (m_disconnectTime.valid) out << "  LAST DISCONNECTED AT: " << m_disconnectTime << '\n';
  } else {
    out << "  [DISCONNECTED]\n";
    out << "  CONNECTED AT        : " << m_connectTime << '\n';
    out << "  DISCONNECTED AT     : " << m_disconnectTime << '\n';
  }
  if (m_location.get() != nullptr) {
    out << "  LOCATION            : " << *m_location << '\n';
  } else {
    out << "  LOCATION            : \n";
  }
  out << "  SERVER CONNECTION ID: " << serverConnectionId << '\n';
  out << "  CLIENT CONNECTION ID: " << clientConnectionId << '\n';
  // Without a location the default id 0xFFFFFFFF is used, which shows as volume 16777215 and site
  // 255.
  const SiteVolumeID id = m_location.get() != nullptr ? m_location->siteVolumeId : SiteVolumeID{};
  out << "  VOLUME ID           : " << id.volumeId() << '\n';
  out << "  SESSION ID          : " << static_cast<unsigned long long>(sessionId) << '\n';
  // The site id sits in the top eight bits, so values up to 0x00FFFFFF belong to site 0 and get no
  // site lines. 0x01000003 is site 1, volume 3, and gets them.
  if (id.value > 0x00FFFFFFu) {
    out << "  SITE TYPE           : " << siteTypeName(id.siteType) << '\n';
    out << "  SITE ID             : " << id.siteId() << '\n';
    out << "  HINT ROUTED?        : " << (m_hintRouted ? 1 : 0) << '\n';
  }
  if (TraceFlags::isTraceFlagEnabled(levelWord(getCurrentTracer()), Trace::Distribution)) {
    if (m_lastSendTime.valid) out << "  LAST SEND TIME      : " << m_lastSendTime << '\n';
    if (m_lastReceiveTime.valid) out << "  LAST RECEIVE TIME   : " << m_lastReceiveTime << '\n';
  }
  out.flush();
}

}  // namespace VELQOR
