// The one FETCHNEXT a forward-only result set sends ahead of need: once the
// cursor has passed the middle of a large chunk the request goes out without
// waiting, and its reply is collected when the chunk is used up, or earlier by
// the connection, which reads it before it sends anything else.
#pragma once

#include <cstdint>
#include <limits>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Connection/PendingPrefetch.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"

namespace VELQOR {

class FetchChunk;
class FetchInfo;
class ResultSetHost;

class ResultSetPrefetch final : public PendingPrefetch {
 public:
  static constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();
  // Chunks of fewer rows start no prefetch.
  static constexpr std::int64_t MinimumChunkRows = 50;

  ResultSetPrefetch(ResultSetHost& host, FetchInfo* fetchInfo, std::int32_t resultSetType, mion::allocator& allocator);
  ResultSetPrefetch(const ResultSetPrefetch&) = delete;
  ResultSetPrefetch& operator=(const ResultSetPrefetch&) = delete;

  void setNextPosToPrefetch(const FetchChunk* chunk);
  VELQOR_Retcode sendPrefetchRequest(std::int64_t size, Error& error);
  // Hands over the reply: received now, or the one cached before.
  VELQOR_Retcode getPrefetchReply(ReplyPacket& reply, Error& error);
  VELQOR_Retcode receivePrefetchReply(ReplyPacket& reply, Error& error, bool clearConnection);
  // Called by the connection before it sends a request.
  VELQOR_Retcode receiveAndCachePrefetchReply(Error& error) override {
    return receiveAndCachePrefetchReply(error, true);
  }
  VELQOR_Retcode receiveAndCachePrefetchReply(Error& error, bool clearConnection);
  // Called by the connection before a transaction change.
  void receiveAndCachePrefetchReplyNoError() override;
  void discardPrefetchReply();
  // A FETCHNEXT reply the result set found no memory for: handed out by the next getPrefetchReply.
  void keepReply(ReplyPacket& reply, VELQOR_Retcode rc) noexcept;

  [[nodiscard]] bool isEnabled() const noexcept { return m_enabled; }
  [[nodiscard]] bool isOutstanding() const noexcept { return m_outstanding; }
  // Something outstanding, a cached reply or a cached error.
  [[nodiscard]] bool holdsAnything() const noexcept {
    return m_outstanding || !m_cachedReply.isEmpty() || bool(m_prefetchError);
  }
  [[nodiscard]] std::int64_t getNextPosToPrefetch() const noexcept { return m_nextPosToPrefetch; }

 private:
  ResultSetHost& m_host;
  mion::allocator& m_allocator;
  FetchInfo* m_fetchInfo;
  bool m_enabled = false;
  bool m_outstanding = false;
  bool m_receiving = false;
  std::int64_t m_nextPosToPrefetch = Never;
  ReplyPacket m_cachedReply;
  VELQOR_Retcode m_cachedRetcode = VELQOR_OK;
  Error m_prefetchError;
};

}  // namespace VELQOR
