/*
 * Keeps one session alive by sending it a ping at intervals. delay says how long to wait, run
 * makes one attempt, and done reports that the session no longer exists. An attempt ends quietly
 * if the session is locked, closed, or has a request outstanding during which it may not be
 * pinged.
 */
#include "Interfaces/VELQOR/Connection/IdlePing.hpp"

#include <time.h>

#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"

namespace VELQOR {

namespace {

// Puts the session's time-out back however the ping ends.
class RestoreTimeout {
 public:
  RestoreTimeout(PhysicalConnection& connection, unsigned int timeout) : m_connection(connection), m_timeout(timeout) {}
  ~RestoreTimeout() { m_connection.setCommunicationTimeout(m_timeout); }
  RestoreTimeout(const RestoreTimeout&) = delete;
  RestoreTimeout& operator=(const RestoreTimeout&) = delete;

 private:
  PhysicalConnection& m_connection;
  unsigned int m_timeout;
};

}  // namespace

void IdlePing::create(const mion::shared_ptr<PhysicalConnection>& connection, unsigned long long intervalSeconds,
                      bool pingDuringRequest, mion::allocator& allocator, mion::shared_ptr<IdlePing>& out) {
  new (mion::sharedptr_mem_ref(out), allocator) IdlePing(connection, intervalSeconds, pingDuringRequest, allocator);
}

IdlePing::IdlePing(const mion::shared_ptr<PhysicalConnection>& connection, unsigned long long intervalSeconds,
                   bool pingDuringRequest, mion::allocator& allocator)
    : m_allocator(allocator),
      m_physicalConnection(connection),
      m_lastPingTime(nowMs()),
      m_intervalMs(intervalSeconds * 1000),
      m_intervalSeconds(intervalSeconds),
      m_pingDuringRequest(pingDuringRequest) {}

std::uint64_t IdlePing::nowMs() noexcept {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Fractions of a millisecond are cut off: 2 s and 1999999 ns give 2001.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

void IdlePing::run() {
  // The next attempt comes one full interval later, whether or not this one sends.
  m_lastPingTime = nowMs();
  m_intervalMs = m_intervalSeconds * 1000;
  // The locals unwind in reverse order: the time-out is put back while the session is still
  // locked, then the lock goes, and last the reference that keeps the session alive.
  const mion::shared_ptr<PhysicalConnection> connection = m_physicalConnection.lock();
  if (!connection) return;
  // Tries and does not wait, so a busy session cannot block the calling thread. The session's
  // state is read only after this succeeds.
  const PhysicalConnection::Lock lock = connection->tryLock();
  if (!lock.ownsLock()) return;  // a request, receive, open or close is running
  if (connection->isRequestOutstanding() && !m_pingDuringRequest) return;
  if (!connection->isConnected()) return;
  const RestoreTimeout restore(*connection, connection->getCommunicationTimeout());
  connection->setCommunicationTimeout(PingTimeoutMs);
  connection->sendHeartbeatPing();
}

bool IdlePing::done() { return m_physicalConnection.expired(); }

std::uint64_t IdlePing::delay() {
  const std::uint64_t now = nowMs();
  const std::uint64_t due = m_lastPingTime + m_intervalMs;
  // Subtracts only when due lies ahead, as the unsigned difference would wrap otherwise. The
  // factor turns milliseconds into microseconds: 500 ms ahead gives 500000.
  return due <= now ? 0 : (due - now) * 1000;
}

}  // namespace VELQOR
