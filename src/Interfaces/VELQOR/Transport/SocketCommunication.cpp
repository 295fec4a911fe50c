/*
 * Carries a client session's request and reply packets over one byte stream, which is a plain TCP
 * socket, a proxied one, a WebSocket, a TLS filter on top of the socket, or a recording being
 * replayed. The constructor only reads the connection arguments; open builds the stream, sends the
 * info request and takes its answer, after which request and receive may be used. m_stream points
 * at whichever layer is outermost, while m_socket owns the connection beneath. A failure inside
 * open, request or receive tears everything down through destroyStream. Aborts may come from
 * another thread, so m_abortMutex guards m_opening and the hand-over of m_socket.
 */
#include "Interfaces/VELQOR/Transport/SocketCommunication.hpp"

#include <lz4.h>

#include <cstdlib>
#include <cstring>

#include "Crypto/Shared/SSL/Filter.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/AddressString.hpp"
#include "Interfaces/VELQOR/Transport/FactoryObject.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"
#include "Interfaces/VELQOR/Transport/NetworkTrace.hpp"
#include "Interfaces/VELQOR/Transport/Proxy.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "Interfaces/VELQOR/Transport/SimpleClientSocket.hpp"
#include "Interfaces/VELQOR/Transport/SimpleClientWebSocket.hpp"
#include "Interfaces/VELQOR/Transport/StopWatch.hpp"
#include "Interfaces/VELQOR/Transport/StreamIo.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace VELQOR {

namespace {

namespace Layout = Communication::Protocol;

constexpr unsigned long SegmentHeaderBytes = Layout::SegmentHeader::Size;

// The caller passes its own file and line, so the error names the place that raised it and not
// this helper.
[[noreturn]] void raiseClient(const char* file, int line, const mion::error_code& definition) {
  mion::runtime_error e(file, line, definition);
  mion::tThrow(e);
}

Layout::RawPacket* rawPacket(void* bytes) noexcept { return static_cast<Layout::RawPacket*>(bytes); }

}  // namespace

// ---------------------------------------------------------------- set-up

SocketCommunication::SocketCommunication(const ConnectionURI& uri, Runtime& runtime, mion::allocator& allocator,
                                         Tracer* tracer)
    : m_item(&runtime, tracer, &runtime.global_allocator()),
      m_capture(m_item),
      m_uri(uri, allocator),
      m_host(allocator),
      m_proxyHost(allocator),
      m_proxyUserId(allocator),
      m_proxyPassword(allocator),
      m_proxyAccount(allocator),
      m_webSocketUrl(allocator),
      m_compression(allocator),
      m_replies(m_compression, tracer),
      m_userName(allocator) {
  // Runs in the body because it needs the members built: it fills the strings and gives m_replies
  // the address of m_capture.
  initialize();
  // An abort before open began counts for the open.
  m_abort.hold(true);
}

SocketCommunication::~SocketCommunication() { destroyStream(); }

// A missing argument and an empty one both come back as an empty string. connectSocket relies on
// this when it takes an empty m_webSocketUrl to mean plain TCP.
mion::basic_string<char> SocketCommunication::text(const char* argument) const {
  const char* value = m_uri.getArgument(argument);
  return mion::basic_string<char>(value != nullptr ? value : "", m_host.get_allocator());
}

void SocketCommunication::initialize() {
  m_capture.initialize(m_uri.getArgument("CAPTUREREPLAYSTATE"), m_uri.getArgument("CAPTUREREPLAYTESTNAME"));
  m_replies.setCapture(&m_capture);
  const char* location = m_uri.getAddress();
  // A malformed address does not fail the construction. The result is kept and open raises the
  // error.
  m_locationValid = Network::SplitAddressStr(location, std::strlen(location), m_host, m_port);

  const std::uint32_t packetSize = m_uri.getUIntArgument("PACKETSIZE", DefaultPacketSize);
  // Sizes below the default or from 2^31 upwards fall back to the default, so the argument can
  // only enlarge the packet.
  m_packetSize = packetSize < DefaultPacketSize || packetSize >= 0x80000000u ? DefaultPacketSize : packetSize;
  const std::uint32_t limit = m_uri.getUIntArgument("PACKETSIZELIMIT", DefaultPacketSizeLimit);
  // A limit below the packet size is raised to it: with a packet size of 2000000 and a limit of
  // 1500000, the limit becomes 2000000. From 2^31 upwards the default limit is taken instead.
  m_packetSizeLimit = limit >= 0x80000000u ? DefaultPacketSizeLimit : limit < m_packetSize ? m_packetSize : limit;

  m_proxyHttp = m_uri.getBooleanArgument("proxyHttp", false);
  m_proxyHost = text("PROXY_HOST");
  if (const char* port = m_uri.getArgument("PROXY_PORT")) {
    m_proxyPort = static_cast<unsigned short>(std::atoi(port));
  }
  m_proxyUserId = text("PROXY_USERID");
  const char* password = m_uri.getArgument("PROXY_PASSWORD");
  m_proxyPassword.set(password != nullptr ? password : "", EncodedString::NullTerminated,
                      VELQOR_StringEncodingType::Ascii);
  m_proxyAccount = text("PROXY_RVN_ACCOUNT");
  m_webSocketUrl = text("WEBSOCKETURL");
  m_webSocketPingTimeout = m_uri.getUIntArgument("WEBSOCKETPINGTIMEOUT", 30000);
  m_resolve = Network::Address::ResolveStringToEnum(m_uri.getArgument("resolveHostName"));
  if (Network::TraceStream* os = Network::traceAt(m_item.tracer, Trace::Debug, Trace::DebugLevel)) {
    *os << "location"
        << "=" << location;
    Network::endTraceLine(*os);
    *os << "m_host"
        << "=" << m_host.c_str();
    Network::endTraceLine(*os);
    *os << "m_port"
        << "=" << m_port;
    Network::endTraceLine(*os);
  }
}

// Builds the connection and leaves its owner in m_socket; m_stream is set by open afterwards. A
// WebSocket URL takes precedence, and proxy settings are then handed to the WebSocket, which does
// its own tunnelling.
void SocketCommunication::connectSocket(unsigned int timeout) {
  mion::allocator& allocator = *m_item.allocator;
  const Network::ProxyInfo proxy(m_item, m_proxyHttp, m_proxyHost.c_str(), m_proxyPort, m_proxyUserId.c_str(),
                                 m_proxyPassword, m_proxyAccount.c_str());
  if (!m_webSocketUrl.empty()) {
    mion::auto_ptr<Communication::Raw::ClientSocket> socket(
        createOn<Network::SimpleClientWebSocket>(allocator, m_item, m_packetSize, m_packetSizeLimit, timeout,
                                                 m_webSocketPingTimeout, m_webSocketUrl, proxy, m_host, m_port,
                                                 m_resolve, &m_abort),
        allocator);
    // The lock covers only the hand-over, not the connect above. Otherwise an abort would wait for
    // the very connect it is meant to interrupt.
    const AbortLock hold(m_abortMutex);
    m_socket = std::move(socket);
    return;
  }
  Network::KeepAliveSettings keepAlive;
  keepAlive.count = m_uri.getUIntArgument("TCPKEEPALIVECOUNT", 5);
  keepAlive.idle = m_uri.getUIntArgument("TCPKEEPALIVEIDLE", 200);
  keepAlive.interval = m_uri.getUIntArgument("TCPKEEPALIVEINTERVAL", 4);

  mion::auto_ptr<Network::Address> bindAddress;
  if (const char* bind = m_uri.getArgument("BINDADDRESS")) {
    // Port 0 leaves the choice of the local port to the system; only the local address is fixed.
    bindAddress = mion::auto_ptr<Network::Address>(
        createOn<Network::Address>(allocator, m_item, m_resolve, bind, static_cast<unsigned short>(0)), allocator);
  }
  const RuntimeItem socketItem(m_item.runtime, m_item.runtime->getTracer(), &m_item.runtime->global_allocator());
  Network::SimpleClientSocket* tcp = nullptr;
  if (proxy.isProxied()) {
    mion::auto_ptr<Network::Address> proxyAddress(
        createOn<Network::Address>(allocator, socketItem, m_resolve, m_proxyHost.c_str(), m_proxyPort), allocator);
    // The TCP connection goes to the proxy's address. The server's host is passed on as a name and
    // is not resolved here.
    tcp = createOn<Network::Proxy>(allocator, socketItem, std::move(proxyAddress), std::move(bindAddress), timeout,
                                   keepAlive, proxy, m_host.c_str(), m_port, &m_abort);
  } else {
    mion::auto_ptr<Network::Address> remote(
        createOn<Network::Address>(allocator, socketItem, m_resolve, m_host.c_str(), m_port), allocator);
    // Unlike the proxy, which takes over the bind address, this socket gets a plain pointer; the
    // address stays owned here and is freed when the method returns.
    tcp = createOn<Network::SimpleClientSocket>(allocator, socketItem, std::move(remote), bindAddress.get(), timeout,
                                                keepAlive, &m_abort);
  }
  mion::auto_ptr<Communication::Raw::ClientSocket> socket(tcp, allocator);
  // The TLS handshake and the initialization exchange end with the connect
  // time-out however the peer paces its bytes.
  tcp->holdToConnectTimeout(true);
  // A second, non-owning pointer to the socket, kept so that open can lift the hold at its end.
  // destroyStream must clear it before the socket goes.
  m_heldSocket = tcp;
  const AbortLock hold(m_abortMutex);
  m_socket = std::move(socket);
}

// Leaves a stream ready for request, or throws with nothing left open. After success m_opening
// stays true until endLogon is called, so aborts during the logon still go to m_abort.
void SocketCommunication::open(unsigned int timeout) {
  // Checked before any state changes, so a second open leaves the running session as it was.
  if (m_stream != nullptr) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_SESSION_ALREADY_CONNECTED());
  }
  if (timeout == 0) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CONNECT_TIMEOUT());
  }
  {
    const AbortLock hold(m_abortMutex);
    m_opening = true;
  }
  m_abort.hold(true);
  // An abort stays held through the logon that follows; a failed open ends the hold.
  struct OpenEnds {
    SocketCommunication& self;
    bool opened = false;
    ~OpenEnds() {
      // Runs on success and on failure. After a failure the catch block has already called
      // destroyStream, which cleared m_heldSocket, so no freed socket is touched here.
      if (self.m_heldSocket != nullptr) {
        self.m_heldSocket->holdToConnectTimeout(false);
        self.m_heldSocket = nullptr;
      }
      if (!opened) self.endLogon();
    }
  } ends{*this};
  // One budget spans the whole open: if the timeout is 10000 and connecting uses 4000, about 6000
  // remain for the TLS handshake, the info request and its answer together.
  const StopWatch watch(timeout);
  // The peer took the connection: a time-out from here on is its silence.
  bool accepted = false;
  try {
    if (!m_locationValid) {
      mion::runtime_error e(__FILE__, __LINE__, Network__ERR_NETWORK_INVALID_REMOTE_ADDRESS());
      e << mion::msgarg_text("location", m_uri.getAddress());
      mion::tThrow(e);
    }
    if (m_capture.replaying()) {
      // No network: the recorded bytes lie above TLS, so none is set up.
      m_stream = &m_capture.replayStream();
    } else {
      connectSocket(timeout);
      accepted = true;
      m_stream = m_socket.get();
      startTls(watch);
    }
    sendInfoRequest(watch);
    // The answer's content is not examined, but its bytes must be taken off the stream, or they
    // would be read as the start of the first reply.
    unsigned char answer[InfoReplyBytes];
    (void)ReplyReader::receiveBuffer(*m_stream, answer, sizeof answer, watch);
    if (m_capture.capturing()) {
      m_capture.recordReceived(answer, sizeof answer);
    }
    ends.opened = true;
  } catch (mion::exception& e) {
    destroyStream();
    // Only the network's connect time-out is translated, depending on whether the connection had
    // been made; other errors pass on unchanged.
    if (e.is_identified_by(Network__ERR_NETWORK_CONNECT_TIMEOUT())) {
      raiseClient(__FILE__, __LINE__,
                  accepted ? VELQOR__ERR_VELQOR_CONNECT_UNANSWERED() : VELQOR__ERR_VELQOR_CONNECT_TIMEOUT());
    }
    throw;
  }
}

void SocketCommunication::endLogon() noexcept {
  // Afterwards aborts take the socket's own way; one left from the connect is dropped.
  {
    const AbortLock hold(m_abortMutex);
    m_opening = false;
  }
  // Must follow the clearing of m_opening: an abort arriving in between would otherwise signal
  // m_abort after the reset and be left over.
  m_abort.hold(false);
  m_abort.reset();
}

// Turns the connection arguments into a TLS configuration. An empty handle means no TLS, and
// contextType is then left as the caller set it.
Crypto::Configuration::Handle SocketCommunication::tlsConfiguration(Crypto::SSL::ContextType& contextType) const {
  using Config = Crypto::Configuration;
  mion::allocator& allocator = *m_item.allocator;
  const char* hostInCertificate = m_uri.getArgument(Config::cSslHostNameInCertificate);
  // Tested before the encrypt argument, so a replication connection gets TLS whatever that
  // argument says, and with certificate verification required.
  if (m_uri.getBooleanArgument(Config::cSslDatabaseReplicationConnection, false)) {
    contextType = Crypto::SSL::DATABASE_REPLICATION;
    Config::Handle config = Config::create(Crypto::Provider::VARBENCRYPTO, allocator);
    config->setProviderType(Crypto::Provider::VARBENCRYPTO);
    config->setExternalCertificateVerificationRequired(true);
    config->setHostname(m_host.c_str());
    config->setTargetPrincipalName(hostInCertificate);
    config->setExternalCreateSelfSignedCertificate(false);
    return config;
  }
  if (!m_uri.getBooleanArgument(Config::cSslEncrypt, false)) {
    return Config::Handle();
  }
  contextType = Crypto::SSL::EXTERNAL;
  const char* provider = m_uri.getArgument(Config::cSslCryptoProviderIniStr);
  Config::Handle config;
  // The names are compared case-sensitively. A missing or different name, such as "OpenSSL", gets
  // the default configuration, though the name is still passed on below.
  if (provider != nullptr && std::strcmp(provider, "varbencrypto") == 0) {
    config = Config::create(Crypto::Provider::VARBENCRYPTO, allocator);
  } else if (provider != nullptr && std::strcmp(provider, "mscrypto") == 0) {
    config = Config::create(Crypto::Provider::MSCRYPTO, allocator);
  } else if (provider != nullptr && std::strcmp(provider, "openssl") == 0) {
    config = Config::create(Crypto::Provider::OPENSSL, allocator);
  } else {
    config = Config::create(allocator);
  }
  config->setNewExternalConfiguration(provider, m_uri.getArgument(Config::cSslExternalKeyStoreNameIniStr),
                                      m_uri.getArgument(Config::cSslExternalTrustStoreNameIniStr));
  // Only an explicit "0", "FALSE" or "NO" switches the server certificate check off.
  if (m_uri.getExplicitlyFalseBooleanArgument(Config::cSslExternalValidateCertificateIniStr)) {
    config->setExternalCertificateVerificationRequired(false);
  } else {
    config->setExternalCertificateVerificationRequired(true);
    config->setTargetPrincipalName(hostInCertificate);
  }
  // The host name is checked against the certificate whether or not SNI names it.
  config->setHostname(m_host.c_str());
  if (m_uri.getBooleanArgument(Config::cSslExternalSNIRequest, true)) {
    config->setSNIName(m_uri.getArgument(Config::cSslExternalSNINameIniStr));
  } else {
    config->setSNIRequested(false);
  }
  if (const char* minimum = m_uri.getArgument(Config::cSslMinProtocolVersionIniStr)) {
    // Sets only the lower bound; the upper one stays at the highest version.
    config->setSSLVersions(Crypto::SSL::protocolversion_fromstring(minimum), Crypto::SSL::MAX);
  }
  if (m_uri.getBooleanArgument(Config::cSslExternalCreateSelfSignedCertificateIniStr, false)) {
    config->setExternalCreateSelfSignedCertificate(true);
  }
  if (m_uri.getExplicitlyFalseBooleanArgument(Config::cSslUseDefaultTrustStore)) {
    config->setClientOpenSSLDefaultStoreUsed(false);
  }
  return config;
}

// Without a configuration m_stream stays on the bare socket, which request later recognises by
// comparing the two pointers.
void SocketCommunication::startTls(const StopWatch& watch) {
  Crypto::SSL::ContextType contextType = Crypto::SSL::EXTERNAL;
  const Crypto::Configuration::Handle config = tlsConfiguration(contextType);
  if (!config) {
    return;
  }
  // Stored in the member before the handshake, so that destroyStream finds and destroys the filter
  // if connect throws.
  m_filter = Crypto::SSL::Filter::create(m_socket.get(), Crypto::SSL::Filter::INITIATOR, contextType, config,
                                         *m_item.allocator);
  const std::uint32_t left = watch.remaining();
  if (left == 0) {
    Network::raiseTimeout(__FILE__, __LINE__, watch.duration());
  }
  m_filter->setTimeout(left);
  m_filter->connect();
  // The handshake's time-out must not carry over: between calls the stream stands at NoTimeout,
  // and request counts on that.
  m_filter->setTimeout(NoTimeout);
  // Switched only after the handshake succeeded; from here on all traffic passes through the
  // filter.
  m_stream = m_filter;
}

void SocketCommunication::sendInfoRequest(const StopWatch& watch) {
  if (m_capture.replaying()) {
    // The recording holds the info request too, so it is passed over to keep the replay in step
    // with the answer read next.
    m_capture.skipSent();
    return;
  }
  if (m_capture.capturing()) {
    m_capture.recordSent(InfoRequest, sizeof InfoRequest, false);
  }
  if (watch.hasDuration()) {
    const std::uint32_t left = watch.remaining();
    if (left == 0) {
      Network::raiseTimeout(__FILE__, __LINE__, watch.duration());
    }
    m_stream->setTimeout(left);
  }
  std::int64_t sendTime = 0;
  Network::sendAll(*m_stream, InfoRequest, sizeof InfoRequest, sendTime);
  m_stream->setTimeout(NoTimeout);
}

// Returns to the unconnected state: request and receive then raise the not-connected error, and
// open may be called again.
void SocketCommunication::destroyStream() noexcept {
  // Declared outside the locked block so that the socket is destroyed after the lock is released,
  // and aborting threads do not wait for its closing.
  mion::auto_ptr<Communication::Raw::ClientSocket> socket;
  {
    // An abort of another thread that has reached the socket ends before the
    // socket (and its abort pipe) goes; a later one finds none.
    const AbortLock hold(m_abortMutex);
    socket = std::move(m_socket);
  }
  m_heldSocket = nullptr;
  m_stream = nullptr;
  // Bytes read ahead belong to the old connection and would corrupt the first reply of a new one.
  m_replies.forgetReadAhead();
  m_capture.close();
  // The filter's closure alert still needs the socket beneath it.
  Crypto::SSL::Filter::destroy(m_filter);
  m_filter = nullptr;
  socket.reset();
}

void SocketCommunication::getLocalAddress(mion::basic_string<char>& address) {
  address.clear();
  // The lock keeps the socket alive during the call. Without a socket, as in a replay, the address
  // stays empty.
  const AbortLock hold(m_abortMutex);
  if (m_socket) {
    m_socket->getLocalAddress(address);
  }
}

// Meant to be called from another thread while the session waits. With neither an open in progress
// nor a socket, it does nothing.
void SocketCommunication::abort() {
  const AbortLock hold(m_abortMutex);
  if (m_opening) {
    // Every wait of the open, the WebSocket's thread's too, polls this.
    m_abort.signal();
  } else if (m_socket) {
    m_socket->abort();
  }
}

void SocketCommunication::resetAbort() noexcept {
  const AbortLock hold(m_abortMutex);
  // While opening the abort is held, and the socket's signal is the held one.
  if (!m_opening && m_socket) m_socket->resetAbort();
}

bool SocketCommunication::peerClosed() noexcept {
  const AbortLock hold(m_abortMutex);
  // False also covers an open in progress, a replay and no connection at all, so it does not prove
  // that a live peer exists.
  return !m_opening && m_stream != nullptr && m_socket && m_socket->peerClosed();
}

void SocketCommunication::setUserName(const char* name, unsigned long length,
                                      VELQOR_StringEncodingType::Encoding encoding) {
  // A null name is stored as an empty one whatever length says. The bytes are kept unconverted,
  // with their encoding beside them.
  m_userName.assign(name != nullptr ? name : "", name != nullptr ? length : 0);
  m_userNameEncoding = encoding;
}

void SocketCommunication::getUserName(const char*& name, unsigned long& length,
                                      VELQOR_StringEncodingType::Encoding& encoding) {
  // The pointer leads into m_userName and holds only until the next setUserName or the end of this
  // object.
  name = m_userName.c_str();
  length = m_userName.size();
  encoding = m_userNameEncoding;
}

void SocketCommunication::ensureSize(void** buffer, unsigned long capacity, unsigned long needed,
                                     mion::allocator& allocator, bool force) {
  ReplyReader::ensureSize(buffer, capacity, needed, allocator, force);
}

// ---------------------------------------------------------------- requests

void SocketCommunication::request(void* packet, unsigned long length, unsigned int timeout, long long& sendTime,
                                  bool compress) {
  if (m_stream == nullptr) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_SESSION_NOT_CONNECTED());
  }
  m_lastCompressedDataLength = 0;
  try {
    if (m_capture.replaying()) {
      // A replay sends nothing; the packet is checked against the recording. Both this and
      // recordSent see the packet before compression, so the compress flag does not affect the
      // comparison.
      m_capture.compareSent(packet, length);
      sendTime = 0;
      return;
    }
    if (m_capture.capturing()) {
      m_capture.recordSent(packet, length, true);
    }
    const void* bytes = packet;
    if (compress) {
      compressRequest(bytes, length);
      // Counts the bytes that go out when compression was asked for, which is the full length if
      // compressRequest left the packet alone. Without compress the value stays 0.
      m_lastCompressedDataLength += length;
    }
    std::int64_t time = 0;
    if (m_stream == m_socket.get()) {
      // The socket itself sends every byte in one call, within the time-out as given.
      if (std::uint64_t(m_socket->sendWithin(bytes, length, timeout, time)) != length) Network::raiseSendShutdown();
    } else if (timeout == NoTimeout) {
      Network::sendAll(*m_stream, bytes, length, time);
    } else {
      // Set for this send alone and put back afterwards. If the send throws it is not restored,
      // which does no harm because the stream is destroyed.
      m_stream->setTimeout(timeout);
      Network::sendAll(*m_stream, bytes, length, time);
      m_stream->setTimeout(NoTimeout);
    }
    sendTime = time;
  } catch (mion::exception&) {
    // Part of the packet may already be out, and the peer would take the next request for its
    // remainder, so the connection cannot be used further.
    destroyStream();
    throw;
  }
}

// Replaces packet and length only when compression pays off. The new packet lies in m_compression,
// which m_replies also works with, so it must be sent before the next receive.
void SocketCommunication::compressRequest(const void*& packet, unsigned long& length) {
  if (length < CompressionThreshold) {
    return;
  }
  // Compression must save at least 5 percent: a request of 20000 bytes gets a budget of 19000,
  // headers included. LZ4 returns 0 if its output does not fit, and the request then goes out
  // uncompressed.
  const unsigned long budget = length * 95 / 100;
  m_compression.resize(budget);
  unsigned char* out = m_compression.data();
  const auto* in = static_cast<const unsigned char*>(packet);
  const int n =
      LZ4_compress_default(reinterpret_cast<const char*>(in + HeaderBytes), reinterpret_cast<char*>(out + HeaderBytes),
                           static_cast<int>(length - HeaderBytes), static_cast<int>(budget - HeaderBytes));
  Network::TraceStream* os = Network::traceAt(m_item.tracer, Trace::Packet, Trace::DebugLevel);
  if (n <= 0) {
    if (os != nullptr) {
      *os << "WARNING: COMPRESSION FAILED - LIKELY DUE TO UNCOMPRESSIBLE DATA";
      Network::endTraceLine(*os);
      Network::endTraceLine(*os);
    }
    return;  // would not shrink enough: sent as it is
  }
  if (os != nullptr) {
    *os << "REQUEST COMPRESSED PACKET UNCOMPRESSED VARPARTLENGTH: " << length - 32;
    Network::endTraceLine(*os);
    *os << "COMPRESSED VARPARTLENGTH: " << n + 24;
    Network::endTraceLine(*os);
    *os << "(PACKET COMPRESSION RATE: " << static_cast<float>(length) / static_cast<float>(n + 56) << ")";
    Network::endTraceLine(*os);
  }
  // The headers travel uncompressed. They are copied first because the adjustment changes them in
  // place, and the caller's packet must keep its original header.
  std::memcpy(out, in, HeaderBytes);
  // The segment header belongs to the variable part, so its size is added to the compressed
  // length.
  Layout::Packet::adjustHeaderAfterCompress(rawPacket(out), static_cast<unsigned>(n) + SegmentHeaderBytes);
  packet = out;
  length = static_cast<unsigned long>(n) + HeaderBytes;
}

// ---------------------------------------------------------------- replies

void SocketCommunication::receive(void** buffer, unsigned long capacity, unsigned long& length, unsigned int timeout,
                                  long long& receiveTime, mion::allocator& allocator) {
  // Set before anything can throw, so the caller has a defined value even on failure.
  receiveTime = 0;
  if (m_stream == nullptr) {
    raiseClient(__FILE__, __LINE__, VELQOR__ERR_VELQOR_SESSION_NOT_CONNECTED());
  }
  m_lastCompressedDataLength = 0;
  try {
    // No replay case is needed here, because m_stream is then the recording's stream and is read
    // in the same way.
    receiveTime = m_replies.receive(*m_stream, buffer, capacity, length, timeout, allocator, m_packetSizeLimit);
    m_lastCompressedDataLength = m_replies.lastCompressedDataLength();
  } catch (mion::exception&) {
    // After a failure the position within the reply is unknown, and after a time-out a late reply
    // could be taken for the answer to the next request.
    destroyStream();
    throw;
  }
}

}  // namespace VELQOR
