#pragma once
// One network session of a logical connection with the server process of its
// location: owns the transport (made by the runtime's factory), opens it over
// the communication URI built from the connect properties, logs on through the
// runtime's logon handshake, sends and receives under its own mutex, sends
// heartbeat pings for the idle thread, and keeps per-session statistics.
//
// The session's identity lives in the RequestSession base, where the request
// packets read and write it: sessionId, packetSize, packetSizeLimit,
// serverConnectionId, clientConnectionId, the send-session-context flag
// (primarySessionChanged), clientInfoChanged and the lazy-drop queue.
//
// A failed heartbeat is kept and reported by every later request and receive;
// a session inherited across a fork never touches its socket.

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/SpinLock.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/VELQOR/Connection/Location.hpp"
#include "Interfaces/VELQOR/Packet/RequestSession.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "Interfaces/VELQOR/Transport/StopWatch.hpp"
#include "mio/base/impl/shared_ptr.hpp"

namespace Authentication::Client {
class Configuration;
}

namespace Communication::Protocol {
class DBConnectInfoPart;
}

namespace VELQOR {

class ClientCommunication;
class ConnectProperties;
class EncodedString;
class Error;
class LocationManager;
class PhysicalConnectionOwner;
class ReplyPacket;
class SessionVariableCacheDelta;
class Tracer;

class PhysicalConnection : public RequestSession, public RuntimeItem {
 public:
  static constexpr std::uint64_t MinimumPacketSize = 1048576;
  static constexpr std::uint64_t DefaultPacketSizeLimit = 2147483647;

  // Owns the mutex while the try succeeded; unlocks when destroyed.
  class Lock {
   public:
    Lock() noexcept = default;
    explicit Lock(Synchronization::SystemMutex* mutex) noexcept : m_mutex(mutex) {}
    Lock(Lock&& other) noexcept : m_mutex(other.m_mutex) { other.m_mutex = nullptr; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() {
      if (m_mutex != nullptr) m_mutex->unlock();
    }
    [[nodiscard]] bool ownsLock() const noexcept { return m_mutex != nullptr; }

   private:
    Synchronization::SystemMutex* m_mutex = nullptr;
  };

  // Nothing is opened. A null delta gives the session one of its own.
  PhysicalConnection(int clientConnectionId, const RuntimeItem& item, LocationManager& locationManager,
                     mion::smart_ptr<Location> location, mion::shared_ptr<SessionVariableCacheDelta> delta,
                     bool hintRouted, Error& error);
  virtual ~PhysicalConnection();
  PhysicalConnection(const PhysicalConnection&) = delete;
  PhysicalConnection& operator=(const PhysicalConnection&) = delete;

  void setConnTracer(mion::shared_ptr<Tracer> tracer);
  // The connection's own tracer when it has one, else the runtime's.
  [[nodiscard]] Tracer* getCurrentTracer() const;

  // The communication URI: "wolk:remote://host:port/" and every property,
  // each name and value percent-encoded.
  VELQOR_Retcode getConnectionURL(EncodedString& url, const ConnectProperties& properties, Error& error);
  // Opens the transport within the watch's remaining time; keeps the
  // manager's unreachable set up to date. secondary: a further session of a
  // connected logical connection.
  VELQOR_Retcode open(PhysicalConnectionOwner& connection, Error& error, const StopWatch& watch, bool secondary);
  // Logs on; user becomes the name the server accepted. reply owns the
  // CONNECT reply afterwards.
  VELQOR_Retcode authenticate(PhysicalConnectionOwner& connection, EncodedString& user, const EncodedString& password,
                              char* sessionCookie, unsigned long sessionCookieLength, ReplyPacket& reply,
                              const StopWatch& watch, Error& error, bool unused, const char* replayContextInfo,
                              const Authentication::Client::Configuration* configuration);
  // Which server process serves the named database: one request and one reply
  // on the open, not yet logged on session. Raises ERR_VELQOR_PROTOCOL_ERROR
  // for a malformed reply.
  VELQOR_Retcode getMasterIndexServerByDBName(PhysicalConnectionOwner& connection, const EncodedString& databaseName,
                                              const EncodedString& networkGroup, bool& onCorrectDatabase, int& port,
                                              mion::basic_string<char, mion::char_traits<char>>& host,
                                              const StopWatch& watch, mion::allocator& allocator, Error& error);
  // The answer's host, port and on-correct-database flag; raises a protocol
  // error for an option it does not know or a part that ends in an option.
  static void readDBConnectInfo(Communication::Protocol::DBConnectInfoPart& answer, bool& onCorrectDatabase, int& port,
                                mion::basic_string<char, mion::char_traits<char>>& host);
  // Traces the statistics and drops the transport; nothing when not connected.
  void close();
  // Drops the transport without m_mutex, statistics or time stamps.
  virtual void killConnection();
  // Breaks a blocked send or receive of another thread, and every later one
  // until resetAbort, and an open under way or still to come, however far it
  // got; takes only the communication's short lock, never m_mutex.
  void abort();
  // Drops an abort that came before: the request cycle's, as a request starts.
  // Inline: every request runs it twice, and mostly no abort ever came.
  void resetAbort() noexcept {
    if (m_abortGiven.load(std::memory_order_relaxed)) [[unlikely]] {
      resetGivenAbort_();
    }
  }
  [[nodiscard]] virtual bool isConnected() const { return static_cast<bool>(m_communication); }
  [[nodiscard]] bool isForkCountValid() const;

  // wireBytes grows by the bytes on the wire.
  virtual bool request(void* data, unsigned long length, unsigned long long& wireBytes, Runtime::Error& runtimeError);
  bool receive(void** buffer, unsigned long& length, unsigned long long& wireBytes, mion::allocator& allocator,
               Runtime::Error& runtimeError);
  // The two above for a caller that holds lockExchange's lock.
  bool requestHeld(void* data, unsigned long length, unsigned long long& wireBytes, Runtime::Error& runtimeError);
  bool receiveHeld(void** buffer, unsigned long& length, unsigned long long& wireBytes, mion::allocator& allocator,
                   Runtime::Error& runtimeError);

  virtual void sendHeartbeatPing();
  virtual void markHeartbeatFailed(const Runtime::Error& runtimeError);
  [[nodiscard]] virtual Lock tryLock();
  // Held by a request cycle across its send and receive (requestHeld and
  // receiveHeld): the pair costs one lock.
  [[nodiscard]] Lock lockExchange() {
    m_mutex.lock();
    return Lock(&m_mutex);
  }
  [[nodiscard]] virtual bool isRequestOutstanding() const { return m_requestOutstanding; }
  virtual void setRequestOutstanding(bool outstanding) { m_requestOutstanding = outstanding; }
  virtual void setCommunicationTimeout(unsigned int milliseconds) { m_timeoutMs = milliseconds; }
  [[nodiscard]] virtual unsigned int getCommunicationTimeout() const { return m_timeoutMs; }

  void getLocalAddress(mion::basic_string<char, mion::char_traits<char>>& address) const;
  // The server closed or reset the session between requests, as the socket
  // shows it without waiting; false where it cannot tell (TLS records or a
  // reply left unread, WebSocket) or no transport stands.
  [[nodiscard]] bool peerClosed() const noexcept;
  void enableCompression() noexcept { m_compressionEnabled = true; }
  [[nodiscard]] bool isCompressionEnabled() const noexcept { return m_compressionEnabled; }
  [[nodiscard]] SessionVariableCacheDelta* getVariableCacheDelta() const noexcept { return m_variableCacheDelta.get(); }
  [[nodiscard]] mion::shared_ptr<SessionVariableCacheDelta> shareVariableCacheDelta() const {
    return m_variableCacheDelta;
  }
  [[nodiscard]] const mion::smart_ptr<Location>& getLocation() const noexcept { return m_location; }
  // The topology's own entry of this session replaces the location it was opened with.
  void setLocation(const mion::smart_ptr<Location>& location) { m_location = location; }
  [[nodiscard]] LocationManager& getLocationManager() const noexcept { return m_locationManager; }

  // The block of the SQL trace.
  void sqlTrace(Ostream& out) const;
  // The five statistics lines written at close.
  void traceStatistics(Ostream& out) const;

  std::int32_t m_packetCount = 0;
  bool m_abandoned = false;
  bool m_hintRouted;
  std::int64_t m_lastSendDuration = 0;
  std::int64_t m_lastReceiveDuration = 0;
  std::int64_t m_sendTimeTotal = 0;
  std::uint64_t m_bytesSent = 0;
  std::uint64_t m_compressedBytesSent = 0;
  std::int32_t m_sendCount = 0;
  std::int64_t m_receiveTimeTotal = 0;
  std::uint64_t m_bytesReceived = 0;
  std::uint64_t m_compressedBytesReceived = 0;
  std::int32_t m_receiveCount = 0;
  std::int64_t m_serverProcessingTime = 0;
  internal::trace_ts m_lastSendTime{};
  internal::trace_ts m_lastReceiveTime{};
  internal::trace_ts m_connectTime{};
  internal::trace_ts m_disconnectTime{};

 private:
  // Time stamps of the last transfers are taken only while someone reads them.
  [[nodiscard]] bool isTransferTimeTraced() const;
  void recordTransfer(bool succeeded, std::int64_t duration, unsigned long long length, std::int64_t& timeTotal,
                      std::int32_t& count, std::uint64_t& bytes, std::uint64_t& compressedBytes,
                      internal::trace_ts& stamp, unsigned long long& wireBytes);
  void addSessionContext(PhysicalConnectionOwner& connection, ConnectProperties& properties, bool secondary);
  // Records the failed open; `tls` tells whether TLS was asked for, for the
  // hint when the peer closed early.
  void openFailed(const mion::exception& e, Error& error, bool tls);
  // The transport abort() reaches; the old one is released outside the lock.
  void setAbortable_(const mion::shared_ptr<ClientCommunication>& communication);
  // The old one is released outside the lock: the last reference closes the socket.
  void replaceCommunication_(const mion::shared_ptr<ClientCommunication>& communication) noexcept;
  [[nodiscard]] mion::shared_ptr<ClientCommunication> copyCommunication_() const noexcept;
  void resetGivenAbort_() noexcept;

  mion::smart_ptr<Location> m_location;
  mutable Synchronization::SystemMutex m_mutex;
  // Replaced only under m_communicationLock, under which abort copies it from
  // another thread (m_mutex is held across a request's wait).
  mion::shared_ptr<ClientCommunication> m_communication;
  // Guards m_communication's replacement, and the transport from its creation
  // in open until it goes with whether an abort came at all, for abort() of
  // another thread.
  mutable Synchronization::impl::SpinLock m_communicationLock;
  mion::shared_ptr<ClientCommunication> m_abortable;
  bool m_abortRequested = false;
  // Set after each abort given to a transport, once the transport has it;
  // cleared by the reset that drops it. False: no abort is waiting in the
  // transport, but for one being given right now, which then counts as given
  // after the reset.
  std::atomic<bool> m_abortGiven{false};
  LocationManager& m_locationManager;
  mion::shared_ptr<SessionVariableCacheDelta> m_variableCacheDelta;
  mion::shared_ptr<Tracer> m_connTracer;
  std::int32_t m_forkCount;
  unsigned int m_timeoutMs = 0;
  bool m_compressionEnabled = false;
  bool m_requestOutstanding = false;
  Runtime::Error m_heartbeatError;
};

}  // namespace VELQOR
