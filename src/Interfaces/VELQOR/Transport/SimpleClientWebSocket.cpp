/*
 * Runs a client WebSocket connection over a TCP socket, directly or through an HTTP proxy, and
 * presents it as a byte stream. The constructor connects, does the upgrade handshake and starts a
 * receive thread, which from then on is the reader of the socket. That thread answers pings and
 * appends data payloads to a byte queue that receive() empties. m_mutex guards the queue and the
 * stop flags, m_hasData wakes a waiting receive(), and m_sendMutex keeps frames sent by caller and
 * thread apart. Whoever first sets m_closeSent sends the close frame, and close() joins the thread
 * before queue and socket go away.
 */
#include "Interfaces/VELQOR/Transport/SimpleClientWebSocket.hpp"

#include <sys/time.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Transport/FactoryObject.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"
#include "Interfaces/VELQOR/Transport/NetworkTrace.hpp"
#include "Interfaces/VELQOR/Transport/Proxy.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "Interfaces/VELQOR/Transport/StreamIo.hpp"
#include "Interfaces/VELQOR/Transport/WaitDeadline.hpp"
#include "Interfaces/VELQOR/Transport/WebSocketFrame.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Network {

namespace {

using Hold = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

constexpr std::size_t MaxHandshakeReply = 16384;
// Recorded when the thread finds m_aborted set, in place of the text of the I/O error that the
// abort itself provoked.
constexpr char AbortedText[] = "Socket operation aborted by application request";

// Wall clock in microseconds; 0 when it cannot be read.
std::int64_t nowMicros() noexcept {
  timeval tv{};
  if (::gettimeofday(&tv, nullptr) != 0) {
    return 0;
  }
  return static_cast<std::int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Never negative: a clock set back between the two readings is treated like a counter that
// wrapped, so start 1000 and end 400 give INT64_MAX - 600. A failed end reading (0) gives 0.
std::int64_t elapsed(std::int64_t start) noexcept {
  const std::int64_t end = nowMicros();
  if (end >= start) {
    return end - start;
  }
  return start > 0 && end > 0 ? INT64_MAX - start + end : 0;
}

// Shared by send() and receive(); mode ("send" or "recv") tells the two apart in the error.
[[noreturn]] void raiseDisconnected(const char* mode) {
  mion::runtime_error e(__FILE__, __LINE__, Network__ERR_NETWORK_WEBSOCKET_FAIL_DISCONNECT());
  e << mion::msgarg_text("mode", mode);
  mion::tThrow(e);
}

// The time-out travels as a signed 32-bit argument, so a value above INT32_MAX would show as
// negative.
[[noreturn]] void raiseTimeoutSigned(std::uint32_t timeout) {
  mion::runtime_error e(__FILE__, __LINE__, Network__ERR_NETWORK_CONNECT_TIMEOUT());
  e << mion::message_argument<std::int32_t>("timeout", static_cast<std::int32_t>(timeout));
  mion::tThrow(e);
}

// Request targets and host names go into the request line and header as they
// are: a blank or control character could add a line of its own.
bool isPlainToken(const char* text) noexcept {
  // An empty text is refused too, as neither the request target nor the host may be missing.
  if (*text == '\0') {
    return false;
  }
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Refuses the blank, CR, LF and the other control characters, DEL, and every byte from 0x80
    // up, so a host name must already be in ASCII form.
    if (c <= 0x20 || c >= 0x7F) {
      return false;
    }
  }
  return true;
}

// Looks the header up in the reply and compares its value without regard to case, as a whole or,
// with token set, element by element. A missing header counts as no match.
bool headerIs(const mion::basic_string<char>& head, const char* name, const char* value, bool token) {
  std::size_t length = 0;
  const char* v = findHttpHeader(head.c_str(), head.size(), name, length);
  if (v == nullptr) {
    return false;
  }
  const std::size_t n = std::strlen(value);
  if (!token) {
    // The lengths must agree first, since the comparison alone would accept a longer value that
    // merely begins with the wanted one.
    return length == n && BasisClient::strncasecmp(v, value, n) == 0;
  }
  // A comma-separated list holding the token.
  for (std::size_t i = 0; i + n <= length; ++i) {
    // A separator or the value's edge is needed on both sides, so "upgrade" is not found inside a
    // longer word. In "keep-alive, Upgrade" (length 19, n 7) the match is at i = 12: v[11] is a
    // blank and i + n reaches the end.
    const bool startOk = i == 0 || v[i - 1] == ',' || v[i - 1] == ' ';
    const bool endOk = i + n == length || v[i + n] == ',' || v[i + n] == ' ';
    if (startOk && endOk && BasisClient::strncasecmp(v + i, value, n) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------- receive thread

WebSocketRecvThread::WebSocketRecvThread(SimpleClientWebSocket& socket, std::uint64_t bufferSize)
    : Execution::Thread("WebSocketRecvThread"),
      m_socket(&socket),
      m_frameBuffer(static_cast<unsigned char*>(socket.allocator->allocate(bufferSize))) {}

// The frame buffer goes back to the socket's allocator, so this object must be destroyed while the
// socket object still exists.
WebSocketRecvThread::~WebSocketRecvThread() {
  if (m_socket != nullptr && m_frameBuffer != nullptr) {
    m_socket->allocator->deallocate(m_frameBuffer);
  }
}

// Lasts as long as the connection is read. The reason for the end is left in the socket's stop
// flags and error text, not in result.
bool WebSocketRecvThread::run(void*& result) {
  m_socket->receiveFrames(m_frameBuffer);
  result = nullptr;
  return true;
}

// ---------------------------------------------------------------- set-up

SimpleClientWebSocket::SimpleClientWebSocket(const VELQOR::RuntimeItem& item, std::uint64_t bufferSize,
                                             std::uint64_t queueLimit, std::uint32_t connectTimeout,
                                             std::uint32_t pingTimeout, const mion::basic_string<char>& url,
                                             const ProxyInfo& proxy, const mion::basic_string<char>& host,
                                             std::uint16_t port, Address::Resolve resolve, AbortSignal* abort)
    : VELQOR::RuntimeItem(item),
      m_pingTimeout(pingTimeout),
      m_bufferSize(bufferSize),
      m_queueLimit(queueLimit),
      m_errorText(*item.allocator) {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "SimpleClientWebSocket::SimpleClientWebSocket");
  // Kept so that close() can tell a forked child, where the runtime's count differs, from the
  // process that owns the connection.
  m_forkCount = runtime->getForkCount();
  const std::uint32_t mapped = connectTimeout == NoTimeout ? 0 : connectTimeout;
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
    *os << "timeout"
        << "=" << mapped;
    endTraceLine(*os);
  }
  // Checked before an address is resolved or a connection opened. url is only the request target,
  // hence the leading '/'.
  if (!isPlainToken(url.c_str()) || url[0] != '/' || !isPlainToken(host.c_str())) {
    raiseWebSocketError(__FILE__, __LINE__, "invalid WebSocket URL or host");
  }
  const bool proxied = proxy.isProxied();
  if (proxied) {
    if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Info)) {
      *os << "WebSocket::connect() - proxy configuration:";
      endTraceLine(*os);
      *os << "  HTTP proxy host:     " << proxy.getProxyHostname().c_str();
      endTraceLine(*os);
      *os << "  HTTP proxy port:     " << proxy.getProxyPort();
      endTraceLine(*os);
      *os << "  HTTP proxy username: " << proxy.getProxyUserID().c_str();
      endTraceLine(*os);
    }
  }
  const VELQOR::RuntimeItem socketItem(runtime, tracer, allocator);
  // With a proxy, the TCP connection goes to the proxy; the real host and port then appear only in
  // the tunnel request and the handshake.
  mion::auto_ptr<Address> remote(VELQOR::createOn<Address>(*allocator, socketItem, resolve,
                                                           proxied ? proxy.getProxyHostname().c_str() : host.c_str(),
                                                           proxied ? proxy.getProxyPort() : port),
                                 *allocator);
  // Connect, proxy dialogue and handshake share this block so that a time-out in any of them is
  // reported with the whole connect time-out; a single connect attempt would name only the time
  // that was left for it.
  try {
    m_socket = mion::auto_ptr<SimpleClientSocket>(
        VELQOR::createOn<SimpleClientSocket>(*allocator, socketItem, std::move(remote), nullptr, connectTimeout,
                                             KeepAliveSettings(), abort),
        *allocator);
    // Proxy reply and handshake reply, however they are paced, end within the connect time-out.
    m_socket->holdToConnectTimeout(true);
    if (proxied) {
      // Credentials only with a user: a password alone is never sent.
      traverseHttpConnect(*m_socket, proxy, host.c_str(), port, !proxy.getProxyUserID().empty(), tracer);
    }
    // Runs after the tunnel stands, since its bytes must reach the host and not the proxy.
    handshake(url, host, port);
  } catch (mion::exception& e) {
    if (e.is_identified_by(Network__ERR_NETWORK_CONNECT_TIMEOUT())) {
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Error)) {
        *os << "WebSocket::connect() - timeout exceeded";
        endTraceLine(*os);
      }
      raiseTimeoutSigned(mapped);
    }
    throw;
  }
  // The thread's wait for a frame is the ping time-out; 0 waits without limit.
  m_socket->holdToConnectTimeout(false);
  // The hold has to be off by now, or every read past the connect deadline would time out at once.
  // With a ping time-out of 30000, a read that stays quiet for 30 seconds raises the time-out that
  // receiveFrames() answers with a ping.
  m_socket->setTimeout(m_pingTimeout == 0 ? NoTimeout : m_pingTimeout);
  m_connected = true;
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
    *os << "WebSocket::connect() - connected!";
    endTraceLine(*os);
    *os << "WebSocket::connect() - starting recv thread";
    endTraceLine(*os);
  }
  // Comes last because the thread uses the socket, the mutexes and the queue immediately; the
  // handshake must have taken its reply off the socket before a second reader exists.
  m_recvThread = VELQOR::createOn<WebSocketRecvThread>(*allocator, *this, m_bufferSize);
  if (!m_recvThread->start(0)) {
    // A constructor that throws gets no destructor call, so the thread object, held by a raw
    // pointer, has to be destroyed by hand.
    VELQOR::destroyOn(*allocator, m_recvThread);
    m_recvThread = nullptr;
    m_connected = false;
    raiseWebSocketError(__FILE__, __LINE__, "the receive thread could not be started");
  }
}

// Sends the upgrade request with a fresh random key and accepts only a 101 reply that carries both
// upgrade headers and the accept value computed from that key; anything else raises. It reads the
// socket itself, so it must not run beside the receive thread.
void SimpleClientWebSocket::handshake(const mion::basic_string<char>& url, const mion::basic_string<char>& host,
                                      std::uint16_t port) {
  unsigned char nonce[16];
  randomBytes(nonce, sizeof nonce);
  // 16 bytes make 24 Base64 characters (six groups of four, the last one padded), plus the
  // terminator.
  char key[25];
  key[encodeBase64(nonce, sizeof nonce, key)] = '\0';
  // An IPv6 literal needs brackets, or its colons would run into the port: ::1 with port 443
  // becomes [::1]:443. A host that already starts with '[' is left as it is.
  const bool literal6 = std::strchr(host.c_str(), ':') != nullptr && host[0] != '[';
  mion::basic_string<char> request("GET ", *allocator);
  request.append(url);
  request.append(" HTTP/1.1\r\nHost: ");
  request.append(literal6 ? "[" : "");
  request.append(host);
  // Large enough: bracket, colon, a five-digit port, the fixed text and the 24-character key come
  // to 95 characters. The url and host have no such bound and are therefore appended to the string
  // directly.
  char tail[128];
  std::snprintf(tail, sizeof tail, "%s:%u\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: %s\r\n",
                literal6 ? "]" : "", static_cast<unsigned>(port), key);
  request.append(tail);
  request.append("Sec-WebSocket-Version: 13\r\n\r\n");
  std::int64_t time = 0;
  sendAll(*m_socket, request.c_str(), request.size(), time);

  mion::basic_string<char> head(*allocator);
  int status = 0;
  const char* reason = nullptr;
  std::size_t reasonLength = 0;
  if (!readHttpHead(*m_socket, head, MaxHandshakeReply) ||
      !parseHttpStatus(head.c_str(), head.size(), status, reason, reasonLength)) {
    raiseWebSocketError(__FILE__, __LINE__, "invalid handshake reply");
  }
  // Redirects and authentication demands are not followed; they raise like any other status, with
  // code and reason in the text, such as "403 Forbidden".
  if (status != 101) {
    mion::basic_string<char> text("Cannot upgrade to WebSocket connection: ", *allocator);
    char code[16];
    std::snprintf(code, sizeof code, "%d ", status);
    text.append(code);
    text.append(reason, reasonLength);
    raiseWebSocketError(__FILE__, __LINE__, text.c_str());
  }
  // The accept value is a 20-byte SHA-1 digest in Base64, which is 28 characters, with one more
  // byte for a terminator.
  char expected[29];
  webSocketAccept(key, std::strlen(key), expected);
  // Upgrade must be exactly "websocket", whereas Connection may be a list in which "upgrade" is
  // one element.
  if (!headerIs(head, "Upgrade", "websocket", false) || !headerIs(head, "Connection", "upgrade", true)) {
    raiseWebSocketError(__FILE__, __LINE__, "handshake reply without the upgrade to websocket");
  }
  std::size_t acceptLength = 0;
  const char* accept = findHttpHeader(head.c_str(), head.size(), "Sec-WebSocket-Accept", acceptLength);
  // Compared byte for byte, as Base64 distinguishes case. A match shows that the peer understood
  // this very request and did not just return some stored 101 reply.
  if (accept == nullptr || acceptLength != 28 || std::memcmp(accept, expected, 28) != 0) {
    raiseWebSocketError(__FILE__, __LINE__, "handshake reply with a wrong Sec-WebSocket-Accept");
  }
}

// close() joins the receive thread, which writes into the queue, so the queue may be freed only
// after it. Its exception is dumped here because one leaving a destructor would end the process.
SimpleClientWebSocket::~SimpleClientWebSocket() {
  if (m_connected) {
    try {
      close();
    } catch (mion::exception& e) {
      e.dump();
    }
  }
  if (m_queue != nullptr) {
    allocator->deallocate(m_queue);
  }
}

// Says goodbye, stops the thread and joins it. A second call, such as the destructor's after an
// explicit close(), finds m_closeSent set and m_recvThread null, so it neither sends another close
// frame nor joins again.
void SimpleClientWebSocket::close() {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "SimpleClientWebSocket::close");
  if (!m_connected) {
    return;
  }
  if (runtime->getForkCount() != m_forkCount) {
    // A forked child: the connection and the thread are the parent's. Nothing
    // is sent on it (a close frame would end the parent's session) and the
    // thread object is left alone.
    m_recvThread = nullptr;
    return;
  }
  // Status 1000, normal closure, high byte first (0x03E8).
  static constexpr unsigned char NormalClosure[2] = {0x03, 0xE8};
  // A connection the receive thread failed has had its close frame.
  if (!m_closeSent.exchange(true)) {
    try {
      std::int64_t time = 0;
      sendFrame(0x88, NormalClosure, sizeof NormalClosure, time);
    } catch (mion::exception& e) {
      // A close frame that cannot be sent must not end the shutdown here: the thread still has to
      // be woken and joined.
      e.dump();
    }
  }
  // The thread ends with the server's close frame, or at once on the abort.
  m_aborted = true;
  // m_aborted is set before this signal, so the thread that it wakes out of a read finds the flag
  // and records an abort, not a read error.
  m_socket->abort();
  WebSocketRecvThread* thread = m_recvThread;
  m_recvThread = nullptr;
  if (thread != nullptr) {
    void* result = nullptr;
    (void)thread->join(result);
    // Only after the join, since the thread reads into the frame buffer that this frees.
    VELQOR::destroyOn(*allocator, thread);
  }
}

// ---------------------------------------------------------------- send

void SimpleClientWebSocket::sendFrame(unsigned flags, const void* data, std::uint64_t length, std::int64_t& sendTime) {
  // Data from the caller and pings, pongs and close frames from the receive thread share one
  // stream; without the lock their bytes could mix within a frame.
  const Hold hold(m_sendMutex);
  writeWebSocketFrame(*m_socket, flags, data, length, sendTime);
}

std::int64_t SimpleClientWebSocket::send(void const* data, std::size_t length, std::int64_t& sendTime) {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "SimpleClientWebSocket::send");
  const std::int64_t start = nowMicros();
  sendTime = 0;
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
    *os << "size"
        << "=" << length;
    endTraceLine(*os);
  }
  if (!m_connected) {
    if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Error)) {
      *os << "WebSocket::send() - socket has been aborted, failing send";
      endTraceLine(*os);
    }
    raiseDisconnected("send");
  }
  // An empty send puts no frame on the wire and returns 0, though a closed connection has already
  // raised above.
  if (length != 0) {
    std::int64_t time = 0;
    try {
      // 0x82 is the final-fragment bit plus opcode 2: each call makes one complete binary message.
      sendFrame(0x82, data, length, time);
    } catch (mion::exception& e) {
      if (e.is_identified_by(Network__ERR_NETWORK_CONNECT_TIMEOUT())) {
        if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Error)) {
          *os << "WebSocket::send() - timeout exceeded";
          endTraceLine(*os);
        }
        raiseTimeoutSigned(m_timeout);
      }
      throw;
    }
  }
  // Measured over the whole call, so it includes waiting for m_sendMutex; the time reported for
  // the frame alone is dropped.
  sendTime = elapsed(start);
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
    *os << "sendtime"
        << "=" << sendTime;
    endTraceLine(*os);
  }
  return static_cast<std::int64_t>(length);
}

// ---------------------------------------------------------------- receive

SimpleClientWebSocket::Queued SimpleClientWebSocket::queue(const unsigned char* data, std::uint64_t length) {
  // The unread bytes are those from m_head up to m_tail. The receive thread appends here while
  // receive() advances m_head, both under this lock.
  const Hold hold(m_mutex);
  // Once the reader has caught up, starting at the front again saves moving bytes or growing the
  // buffer.
  if (m_head == m_tail) {
    m_head = m_tail = 0;
  }
  // Subtracting from the limit avoids the overflow that adding a large length could cause. With a
  // limit of 1000, head 200 and tail 900, 700 bytes are held and up to 300 more fit.
  if (length > m_queueLimit - (m_tail - m_head)) {
    // The unread bytes are dropped as well, so the next receive() meets the error instead of
    // working through the backlog first.
    m_head = m_tail = 0;
    return Queued::OverLimit;
  }
  // Too little room behind m_tail. With capacity 4096, head 3000, tail 4000 and length 500 only 96
  // bytes are free there, but the 1000 held plus 500 fit in the buffer, so the held bytes just
  // move to the front.
  if (m_capacity - m_tail < length) {
    const std::uint64_t held = m_tail - m_head;
    std::uint64_t capacity = m_capacity < 4096 ? 4096 : m_capacity;
    // Doubles until both parts fit: 3000 held plus 6000 new go from 4096 through 8192 to 16384.
    while (capacity < held + length) {
      capacity *= 2;
    }
    if (capacity != m_capacity) {
      void* grown = allocator->allocateNoThrow(capacity);
      if (grown == nullptr) {
        // Nothing has been changed yet, so the bytes queued earlier remain readable.
        return Queued::NoMemory;
      }
      if (m_queue != nullptr) {
        std::memcpy(grown, m_queue + m_head, held);
        allocator->deallocate(m_queue);
      }
      m_queue = static_cast<unsigned char*>(grown);
      m_capacity = capacity;
    } else {
      // memmove, because the old and new places may overlap.
      std::memmove(m_queue, m_queue + m_head, held);
    }
    m_head = 0;
    m_tail = held;
  }
  // The payload is copied, which leaves the caller free to reuse the frame buffer for the next
  // frame.
  std::memcpy(m_queue + m_tail, data, length);
  m_tail += length;
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Info)) {
    *os << "WebSocket::recv() - buffered " << length << " bytes";
    endTraceLine(*os);
  }
  return Queued::Yes;
}

// Ends the connection from this side because of what the peer sent; text becomes the error that
// receive() traces.
void SimpleClientWebSocket::failConnection(unsigned status, const char* text) {
  // The close frame goes out before the error shows: a close() that the error
  // wakes would otherwise send a normal closure in its place, or abort the
  // socket under this frame.
  if (!m_closeSent.exchange(true)) {
    // The status goes high byte first: 1009 is 0x03F1 and is sent as 03 F1.
    const unsigned char payload[2] = {static_cast<unsigned char>(status >> 8), static_cast<unsigned char>(status)};
    try {
      std::int64_t time = 0;
      sendFrame(0x88, payload, sizeof payload, time);
    } catch (mion::exception& e) {
      e.dump();
    }
  }
  stopReceiving(true, text);
}

// Publishes the end of receiving. With error false, text is not read and may be null. Bytes
// already queued can still be fetched, as receive() acts on the flags only when the queue is
// empty.
void SimpleClientWebSocket::stopReceiving(bool error, const char* text) {
  {
    const Hold hold(m_mutex);
    if (error) {
      m_errorText.assign(text);
      m_recvError = true;
    }
    m_recvStopped = true;
  }
  // Signalled after the lock is released, so the woken reader does not run straight into m_mutex.
  m_hasData.signal();
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
    *os << "WebSocket::recv() - signalled semaphore";
    endTraceLine(*os);
  }
}

// Reads frame after frame until the connection ends. Every way out passes through stopReceiving(),
// directly or by failConnection(); otherwise a receive() without a time-out would wait for ever.
void SimpleClientWebSocket::receiveFrames(unsigned char* frameBuffer) {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "WebSocketRecvThread::run");
  for (;;) {
    if (m_aborted) {
      stopReceiving(true, AbortedText);
      return;
    }
    WebSocketFrame received;
    bool started = false;
    try {
      readWebSocketFrame(*m_socket, frameBuffer, m_bufferSize, received, started);
    } catch (mion::exception& e) {
      // Asked before the exception is looked at, since an abort makes the read throw as well and
      // its own text would hide the cause.
      if (m_aborted) {
        stopReceiving(true, AbortedText);
        return;
      }
      // Only a time-out before the first byte of a frame means a quiet line. Within a frame the
      // position in the stream would be lost, and the next read would take payload for a header.
      if (started || !e.is_identified_by(Network__ERR_NETWORK_CONNECT_TIMEOUT())) {
        char reason[512];
        (void)VELQOR::plainErrorText(e, reason, sizeof reason);
        stopReceiving(true, reason);
        return;
      }
      // Quiet for a whole ping time-out: ask the server for a sign of life.
      const std::uint64_t count = ++m_pingCount;
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Info)) {
        *os << "WebSocket::recv() - timed out (" << m_pingTimeout << "ms), sending 1 byte ping #" << count;
        endTraceLine(*os);
      }
      try {
        std::int64_t time = 0;
        // 0x89 is the final bit plus the ping opcode. The payload byte is whatever the buffer
        // begins with; its value is irrelevant, as pongs are merely traced.
        sendFrame(0x89, frameBuffer, 1, time);
      } catch (mion::exception& failed) {
        char reason[512];
        (void)VELQOR::plainErrorText(failed, reason, sizeof reason);
        stopReceiving(true, reason);
        return;
      }
      // A missing pong is no failure in itself: the next read waits another ping time-out and, if
      // that passes quietly too, another ping follows.
      continue;
    }
    const unsigned opcode = received.opcode();
    if (opcode == WebSocketOpcode::Ping) {
      const std::uint64_t n = received.length == 0 ? 1 : received.length;
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Info)) {
        *os << "WebSocket::recv() - client ponging for ping (sending " << n << " bytes), looping recv";
        endTraceLine(*os);
      }
      try {
        std::int64_t time = 0;
        // 0x8A is the final bit plus the pong opcode; the ping's payload still lies in frameBuffer
        // and is returned from there.
        sendFrame(0x8A, frameBuffer, n, time);
      } catch (mion::exception& failed) {
        char reason[512];
        (void)VELQOR::plainErrorText(failed, reason, sizeof reason);
        stopReceiving(true, reason);
        return;
      }
    } else if (opcode == WebSocketOpcode::Pong) {
      // Nothing to do but trace: the frame's arrival has already ended the quiet spell.
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Info)) {
        *os << "WebSocket::recv() - server ponged (" << received.length << " bytes), looping recv";
        endTraceLine(*os);
      }
    } else if (opcode == WebSocketOpcode::Close) {
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Info)) {
        *os << "WebSocket::recv() - closing connection - close flag: Y";
        endTraceLine(*os);
      }
      // No error is set, so receive() can hand out what came before the close frame and fails only
      // afterwards. The close frame in reply is left to close().
      stopReceiving(false, nullptr);
      return;
    } else if (const char* refused = m_messages.refusal(received)) {
      // 1002 is the protocol-error status; the refused frame's payload never reaches the queue.
      failConnection(1002, refused);
      return;
    } else if (received.length != 0) {  // an empty data frame carries no bytes, and ends nothing
      const Queued queued = queue(frameBuffer, received.length);
      if (queued == Queued::OverLimit) {
        char text[112];
        std::snprintf(text, sizeof text, "more than %llu bytes received before they were asked for",
                      static_cast<unsigned long long>(m_queueLimit));
        // 1009 is the status for a message too big to process. queue() has already emptied itself,
        // so the reader gets nothing but the error.
        failConnection(1009, text);
        return;
      }
      if (queued == Queued::NoMemory) {
        // Stops without an error text: bytes queued before this frame can still be read, then
        // receive() fails as stopped.
        stopReceiving(false, nullptr);
        return;
      }
      m_hasData.signal();
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
        *os << "WebSocket::recv() - signalled semaphore";
        endTraceLine(*os);
      }
    }
  }
}

// Hands out queued bytes as a stream, without regard to frame borders, until length is reached or,
// with allowPartial, as soon as there are some. Each pass checks for an abort, then the queue,
// then the stop flags, and only then waits.
std::uint64_t SimpleClientWebSocket::receive(void* buffer, std::uint64_t length, bool allowPartial,
                                             std::int64_t& receiveTime) {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "SimpleClientWebSocket::recv");
  const std::int64_t start = nowMicros();
  // The time-out ends on the monotonic clock, where no clock change moves it.
  const std::uint64_t deadline = m_timeout == 0 || m_timeout == NoTimeout ? NoDeadline : monotonicMillis() + m_timeout;
  receiveTime = 0;
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
    *os << "size"
        << "=" << length;
    endTraceLine(*os);
    *os << "allowPartial"
        << "=" << allowPartial;
    endTraceLine(*os);
  }
  if (!m_connected) {
    if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Error)) {
      *os << "WebSocket::recv() - socket has been aborted, failing receive";
      endTraceLine(*os);
    }
    raiseDisconnected("recv");
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint64_t received = 0;
  for (;;) {
    // An abort that came before this receive, or during its wait, wins over
    // bytes at hand; resetAbort drops one from before the request.
    if (m_aborted) {
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Error)) {
        *os << "WebSocket::recv() - socket has been aborted, failing receive";
        endTraceLine(*os);
      }
      raiseDisconnected("recv");
    }
    bool gotData = false;
    bool stopSeen = false;
    {
      const Hold hold(m_mutex);
      const std::uint64_t available = m_tail - m_head;
      // Read under the same lock as the queue, so a stop seen here means that no bytes will be
      // added after those counted in available.
      stopSeen = m_recvError || m_recvStopped;
      // Bytes come before errors: the branches that raise are reached only with an empty queue.
      if (available > 0) {
        // Never more than the caller still wants: with length 100, 30 already received and 200
        // available, it takes 70 and leaves 130 queued.
        const std::uint64_t take = length - received < available ? length - received : available;
        if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Info)) {
          *os << "WebSocket::recv() - emptying " << take << " bytes, from " << available << " bytes available";
          endTraceLine(*os);
        }
        std::memcpy(out + received, m_queue + m_head, take);
        m_head += take;
        received += take;
        gotData = true;
      } else if (m_recvError) {
        if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Error)) {
          *os << "WebSocket::recv() - recv got an error: " << m_errorText.c_str();
          endTraceLine(*os);
        }
        raiseDisconnected("recv");
      } else if (m_recvStopped) {
        if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Error)) {
          *os << "WebSocket::recv() - recv thread stopped, failing receive";
          endTraceLine(*os);
        }
        raiseDisconnected("recv");
      }
    }
    // With length 100 and 40 bytes queued, allowPartial returns 40, while a full receive goes
    // round again. gotData makes even a receive of length 0 wait for queued bytes.
    if (gotData && (received == length || allowPartial)) {
      receiveTime = elapsed(start);
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
        *os << "receivetime"
            << "=" << receiveTime;
        endTraceLine(*os);
        *os << "retbytes"
            << "=" << received;
        endTraceLine(*os);
      }
      return received;
    }
    // The thread has ended and will not signal again, so waiting could last for ever. The next
    // pass finds the queue empty and raises, even though part of the buffer has been filled.
    if (stopSeen) {
      continue;
    }
    if (m_timeout == 0 || m_timeout == NoTimeout) {
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Info)) {
        *os << "WebSocket::recv() - size left: " << length - received << " bytes - waiting on semaphore";
        endTraceLine(*os);
      }
      // A signal may be left over from a frame that an earlier pass already took; waking to an
      // empty queue is harmless, as the loop checks everything again.
      m_hasData.wait();
    } else {
      // The deadline covers the whole call and does not start anew with each frame: with a
      // time-out of 5000 ms, a wait that begins 2000 ms in gets 3000 ms, passed on as 3000000
      // microseconds.
      const std::uint64_t now = monotonicMillis();
      if (now >= deadline) {
        raiseTimeoutSigned(m_timeout);
      }
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Info)) {
        *os << "WebSocket::recv() - size left: " << length - received
            << " bytes - waiting on semaphore for: " << (deadline - now) * 1000u;
        endTraceLine(*os);
      }
      // true: the wait timed out
      if (m_hasData.timedWait((deadline - now) * 1000u)) {
        if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::Error)) {
          *os << "WebSocket::recv() - semaphore returned after a timeout";
          endTraceLine(*os);
        }
        raiseTimeoutSigned(m_timeout);
      }
    }
    if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
      *os << "WebSocket::recv() - semaphore returned";
      endTraceLine(*os);
    }
  }
}

// Without a connection, text keeps whatever the caller had in it.
void SimpleClientWebSocket::getLocalAddress(mion::basic_string<char>& text) const {
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "SimpleClientWebSocket::getLocalAddress");
  if (m_connected) {
    m_socket->getLocalAddress(text);
  }
}

void SimpleClientWebSocket::abort() {
  // A receive under way wakes and fails; so does every later one until resetAbort.
  m_aborted = true;
  // Follows the flag, so a receive() that wakes sees the abort. The inner socket is not touched:
  // the receive thread notices the flag when its current read ends, whereas close() also aborts
  // that read.
  m_hasData.signal();
}

// Takes back only the flag. If the receive thread has stopped in the meantime, its stop flags
// remain and receive() keeps failing once the queue is empty.
void SimpleClientWebSocket::resetAbort() { m_aborted = false; }

}  // namespace Network
