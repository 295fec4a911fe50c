#pragma once
// The heartbeat of one session: every interval the idle thread sends a PING on
// it, unless the session is busy (its mutex is taken) or has a request in
// flight that the server does not want pinged during. It holds the session
// only weakly, so a session that goes away ends its ping; a closed session
// that still exists keeps it and sends nothing. Intervals run on the
// monotonic clock, so a change of the wall clock neither stops nor floods it.

#include <cstdint>

#include "Interfaces/VELQOR/Transport/IdleThread.hpp"
#include "mio/base/impl/shared_ptr.hpp"

namespace VELQOR {

class PhysicalConnection;

class IdlePing : public Work {
 public:
  // The time-out of the session while a ping is sent.
  static constexpr unsigned int PingTimeoutMs = 5000;

  // A heartbeat ping of the session, built straight into a shared reference
  // (out is replaced; raises bad_alloc when memory runs out). It holds the session only
  // weakly; the caller hands it to an idle thread.
  static void create(const mion::shared_ptr<PhysicalConnection>& connection, unsigned long long intervalSeconds,
                     bool pingDuringRequest, mion::allocator& allocator, mion::shared_ptr<IdlePing>& out);

  // The first ping is due one interval after construction.
  IdlePing(const mion::shared_ptr<PhysicalConnection>& connection, unsigned long long intervalSeconds,
           bool pingDuringRequest, mion::allocator& allocator);
  ~IdlePing() override = default;
  IdlePing(const IdlePing&) = delete;
  IdlePing& operator=(const IdlePing&) = delete;

  void run() override;
  [[nodiscard]] bool done() override;
  [[nodiscard]] std::uint64_t delay() override;

  [[nodiscard]] mion::allocator& getAllocator() const noexcept { return m_allocator; }

 private:
  [[nodiscard]] static std::uint64_t nowMs() noexcept;

  mion::allocator& m_allocator;
  mion::weak_ptr<PhysicalConnection> m_physicalConnection;
  std::uint64_t m_lastPingTime;
  std::uint64_t m_intervalMs;
  std::uint64_t m_intervalSeconds;
  bool m_pingDuringRequest;
};

}  // namespace VELQOR
