#include "Interfaces/VELQOR/Transport/SimpleClientSocket.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <climits>
#include <cstdio>

#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Transport/AddressString.hpp"
#include "Interfaces/VELQOR/Transport/Factory.hpp"
#include "Interfaces/VELQOR/Transport/FactoryObject.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"
#include "Interfaces/VELQOR/Transport/NetworkTrace.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "Interfaces/VELQOR/Transport/WaitDeadline.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Network {

namespace {

std::uint64_t nowMillis() noexcept { return monotonicMillis(); }

std::int64_t nowMicros() noexcept { return static_cast<std::int64_t>(Synchronization::impl::monotonicMicros()); }

}  // namespace

SimpleClientSocket::SimpleClientSocket(const VELQOR::RuntimeItem& item, mion::auto_ptr<Address>&& remote,
                                       const Address* bindAddress, std::uint32_t connectTimeout,
                                       const KeepAliveSettings& keepAlive, AbortSignal* abort)
    : VELQOR::RuntimeItem(item), m_remote(std::move(remote)), m_abort(abort) {
  if (m_abort == nullptr) {
    m_ownAbort = mion::auto_ptr<AbortSignal>(VELQOR::createOn<AbortSignal>(*allocator), *allocator);
    m_abort = m_ownAbort.get();
  }
  VELQOR::CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "SimpleClientSocket::SimpleClientSocket");
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
    *os << "connectTimeout"
        << "=" << connectTimeout;
    endTraceLine(*os);
  }
  const std::uint32_t total = connectTimeout == NoTimeout ? 0 : connectTimeout;
  const std::uint64_t deadline = nowMillis() + total;
  m_connectTimeout = total;
  m_connectDeadline = deadline;
  for (int attempt = 0;; ++attempt) {
    if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Debug, VELQOR::Trace::DebugLevel)) {
      const mion::basic_string<char> name = m_remote->getAddressName();
      mion::basic_string<char> target(*allocator);
      (void)CombineAddressStrAndPort(name.c_str(), name.size(), m_remote->getPort(), target);
      *os << "Trying to connect to " << target.c_str();
      endTraceLine(*os);
    }
    std::uint32_t attemptTime = NoTimeout;
    if (total != 0) {
      const std::uint64_t now = nowMillis();
      attemptTime = now >= deadline ? 0 : static_cast<std::uint32_t>(deadline - now);
      if (attemptTime == 0) {
        raiseTimeout(__FILE__, __LINE__, connectTimeout);
      }
    }
    try {
      m_socket = connectOnce(attemptTime, total != 0 ? deadline : NoDeadline, bindAddress, keepAlive);
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Distribution, VELQOR::Trace::Info)) {
        *os << "System call 'connect' succeeded " << m_remote->getHost().c_str() << ":" << m_remote->getPort();
        endTraceLine(*os);
        *os << "ADDRESS RESOLVED TO: " << m_remote->getAddressName().c_str();
        endTraceLine(*os);
      }
      return;
    } catch (mion::exception& e) {
      addHostToException(e);
      if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Distribution, VELQOR::Trace::Error)) {
        *os << e;
        endTraceLine(*os);
      }
      // The application ended the connect: no further candidate.
      if (e.is_identified_by(Network__ERR_NETWORK_SOCKET_ABORTED())) {
        throw;
      }
      if (m_remote->resolveNext()) {
        continue;
      }
      if (attempt != 0) {
        // Several servers were tried: the last one's address would mislead.
        mion::msgarg_text empty("host", "");
        empty.replace = true;
        e << empty;
      }
      throw;
    }
  }
}

mion::auto_ptr<SocketDescriptor> SimpleClientSocket::connectOnce(std::uint32_t attemptTime, std::uint64_t deadline,
                                                                 const Address* bindAddress,
                                                                 const KeepAliveSettings& keepAlive) {
  mion::auto_ptr<SocketDescriptor> socket(
      runtime->getFactory().createNonBlockingSocket(*runtime, *allocator, m_remote->getFamily()), *allocator);
  if (bindAddress != nullptr) {
    socket->bind(bindAddress->getSockAddr(), bindAddress->getSockAddrLength());
  }
  const int on = 1;
  socket->setsockopt(SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  if (keepAlive.idle != 0) {
    const int idle = static_cast<int>(keepAlive.idle);
    try {
      socket->setsockopt(IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    } catch (mion::exception& e) {
      e.dump();  // keep-alive tuning is a wish, not a condition
    }
  }
  socket->connect(m_remote->getSockAddr(), m_remote->getSockAddrLength());

  sockaddr_storage local{};
  socklen_t localLength = sizeof local;
  socket->getsockname(reinterpret_cast<sockaddr*>(&local), localLength);
  m_local = mion::auto_ptr<Address>(
      VELQOR::createOn<Address>(*allocator, *this, reinterpret_cast<const sockaddr*>(&local), localLength), *allocator);

  // An abort of the owner ends the wait as it ends a receive.
  if (socket->poll(POLLOUT, deadline, m_abort->descriptor()) == 0) {
    raiseTimeout(__FILE__, __LINE__, attemptTime);
  }
  int pending = 0;
  socklen_t pendingLength = sizeof pending;
  socket->getsockopt(SOL_SOCKET, SO_ERROR, &pending, pendingLength);
  if (pending != 0) {
    raiseSystemCallFailed(__FILE__, __LINE__, "connect", pending);
  }
  return socket;
}

std::uint64_t SimpleClientSocket::WaitBound::end() const noexcept { return timeout == 0 ? NoDeadline : deadline; }

SimpleClientSocket::WaitBound SimpleClientSocket::waitBound(std::uint64_t nowMs, std::uint32_t timeout) const noexcept {
  const std::uint32_t own = timeout == NoTimeout ? 0 : timeout;
  const WaitBound bound{own, nowMs + own};
  if (m_heldToConnect && m_connectTimeout != 0 && (own == 0 || m_connectDeadline < bound.deadline)) {
    return WaitBound{m_connectTimeout, m_connectDeadline};
  }
  return bound;
}

std::int64_t SimpleClientSocket::sendWithin(void const* data, std::size_t length, std::uint32_t timeout,
                                            std::int64_t& sendTime) {
  sendTime = 0;
  // An abort that came before is not dropped here: the owner drops aborts
  // once, as the request starts (resetAbort).
  // One clock read per pass: the end of one is the start of the next, and the first bounds the wait.
  const std::int64_t first = nowMicros();
  std::int64_t start = first;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t done = 0;
  while (done < length) {
    try {
      // Send first: a writable socket needs no poll; wait only when it would
      // block. An abort that came goes through the poll, where it wins.
      const std::uint64_t rest = length - done;
      const int n =
          m_abort->pending() ? -1 : m_socket->send(bytes + done, rest > INT_MAX ? INT_MAX : static_cast<int>(rest), 0);
      if (n > 0) {
        done += static_cast<std::uint64_t>(n);
      } else {
        awaitWritable_(first, timeout);
      }
    } catch (mion::exception& e) {
      sendTime += nowMicros() - start;
      addHostToException(e);
      throw;
    }
    const std::int64_t end = nowMicros();
    sendTime += end - start;
    start = end;
  }
  return static_cast<std::int64_t>(length);
}

[[gnu::noinline]] void SimpleClientSocket::awaitWritable_(std::int64_t first, std::uint32_t timeout) {
  const WaitBound bound = waitBound(static_cast<std::uint64_t>(first) / 1000u, timeout);
  // A peer that reads nothing more leaves the send here: an abort ends it.
  if (m_socket->poll(POLLOUT, bound.end(), m_abort->descriptor()) == 0 && bound.timeout != 0 &&
      nowMillis() >= bound.deadline) {
    raiseTimeout(__FILE__, __LINE__, bound.timeout);
  }
}

[[gnu::noinline]] int SimpleClientSocket::awaitReadable_(std::int64_t first, unsigned char* data, int length) {
  const WaitBound bound = waitBound(static_cast<std::uint64_t>(first) / 1000u);
  if (m_socket->poll(POLLIN, bound.end(), m_abort->descriptor()) != 0) {
    return m_socket->recv(data, length, 0);
  }
  if (bound.timeout != 0 && nowMillis() >= bound.deadline) {
    raiseTimeout(__FILE__, __LINE__, bound.timeout);
  }
  return -1;
}

// Inline, forced: both receives are this body.
[[gnu::always_inline]] inline std::uint64_t SimpleClientSocket::receive_(void* buffer, std::uint64_t length,
                                                                         bool allowPartial, std::int64_t& receiveTime) {
  receiveTime = 0;
  // As in a send: an abort that came before, between two receives of one
  // reply too, ends this one.
  if (!m_socket) {
    raise(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN());
  }
  // The first clock read bounds the wait; the bound is worked out only when a read would block.
  const std::int64_t first = nowMicros();
  std::int64_t start = first;
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::uint64_t done = 0;
  do {
    try {
      const std::uint64_t rest = length - done;
      const int piece = rest > INT_MAX ? INT_MAX : static_cast<int>(rest);
      // Bytes already there are taken without a poll; an abort that came in
      // meanwhile goes through the poll, where it wins over ready bytes.
      int n = m_abort->pending() ? -1 : m_socket->recv(bytes + done, piece, 0);
      if (n < 0) {
        n = awaitReadable_(first, bytes + done, piece);
      }
      if (n == 0) {
        raise(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN());
      }
      if (n > 0) {
        done += static_cast<std::uint64_t>(n);
      }
    } catch (mion::exception& e) {
      receiveTime += nowMicros() - start;
      addHostToException(e);
      throw;
    }
    const std::int64_t end = nowMicros();
    receiveTime += end - start;
    start = end;
  } while (done == 0 || (done < length && !allowPartial));
  return done;
}

std::uint64_t SimpleClientSocket::receive(void* buffer, std::uint64_t length, bool allowPartial,
                                          std::int64_t& receiveTime) {
  return receive_(buffer, length, allowPartial, receiveTime);
}

std::int64_t SimpleClientSocket::receive(void* buffer, std::size_t length, std::int64_t& receiveTime) {
  return static_cast<std::int64_t>(receive_(buffer, length, true, receiveTime));
}

void SimpleClientSocket::getLocalAddress(mion::basic_string<char>& text) const {
  text.clear();
  if (m_local) {
    try {
      text = m_local->getAddressName();
    } catch (mion::exception& e) {
      e.dump();
    }
  }
}

void SimpleClientSocket::abort() { m_abort->signal(); }

void SimpleClientSocket::resetAbort() { m_abort->reset(); }

bool SimpleClientSocket::peerClosed() noexcept {
  if (!m_socket) return false;
  try {
    // Not a peek: bytes that wait before the end (a TLS peer's close_notify)
    // would hide it, and no request is answered after it.
    return m_socket->peerEnded();
  } catch (...) {
    return true;  // a reset (or another failure that every later request meets too)
  }
}

void SimpleClientSocket::addHostToException(mion::exception& e) const {
  if (!e.is_identified_by(Network__ERR_NETWORK_SYSTEM_CALL_FAILED())) {
    return;
  }
  const char* existing = e.get_msgarg_by_name("host");
  if (existing != nullptr && existing[0] != '\0') {
    return;
  }
  mion::basic_string<char> text(" {", *allocator);
  text.append(m_remote->getAddressName());
  char digits[32];
  std::snprintf(digits, sizeof digits, ":%u}", static_cast<unsigned>(m_remote->getPort()));
  text.append(digits);
  if (m_local) {
    std::snprintf(digits, sizeof digits, " {ClientPort:%u}", static_cast<unsigned>(m_local->getPort()));
    text.append(digits);
  }
  e << mion::msgarg_text("host", text.c_str());
}

}  // namespace Network
