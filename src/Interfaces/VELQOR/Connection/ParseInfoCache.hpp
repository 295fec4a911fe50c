// The connection's cache of prepared SQL texts. The cache list keeps parse
// infos no statement uses, their server statements still prepared, so a new
// prepare of the text costs no round trip; the track list keeps texts only
// (statements dropped, description cleared) with their prepare counts, so a
// text that keeps coming back earns a cache place. Admission and eviction
// follow the prepare counts; pruning and invalidation follow two logical
// clocks (releases and server prepares). Admissions, evictions and sizes go
// to the connection's SQL trace, the statistics to its distribution trace
// when the cache goes. No lock: callers hold the connection's lock. The
// connection holds the cache; its entries own parse infos, so its code sits
// with them (Statement/ParseInfoCache.cpp).
#pragma once

#include <cstdint>
#include <list>
#include <string_view>
#include <unordered_map>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "mio/base/impl/smart_ptr.hpp"

namespace VELQOR {

class ParseInfo;
class Tracer;

class ParseInfoCache {
 public:
  using Entry = mion::smart_ptr<ParseInfo>;

  struct Statistics {
    std::uint64_t preparedStatements = 0;
    std::uint64_t cacheHits = 0;
    std::uint64_t drops = 0;
    std::uint64_t cacheRejectedFull = 0;
    std::uint64_t cacheEvictedFull = 0;
    std::uint64_t cacheEvictedCold = 0;
    std::uint64_t trackEvictedFull = 0;
    std::uint64_t trackEvictedCold = 0;
  };

  // tracer: the owner's tracer slot, read at each trace (the owner may change its tracer).
  explicit ParseInfoCache(Tracer* const& tracer) noexcept;
  // Traces nothing.
  ParseInfoCache() noexcept;
  ~ParseInfoCache();
  ParseInfoCache(const ParseInfoCache&) = delete;
  ParseInfoCache& operator=(const ParseInfoCache&) = delete;

  // STATEMENTCACHESIZE and STATEMENTCACHETRACKSIZE (the latter counts the cached ones too).
  void resize(std::uint64_t cacheSize, std::uint64_t trackSize);
  [[nodiscard]] bool isEnabled() const noexcept { return m_cacheCapacity != 0; }
  // After DDL or a schema change: nothing prepared so far is admitted any more.
  void invalidateAll();
  void forgetAll() noexcept;

  // Takes a parse info of this text out of the cache or the track list; null when unknown.
  [[nodiscard]] Entry getParseInfo(const EncodedString& sql);
  // Stamps a parse info that was just prepared on the server.
  void applicationPrepare(Entry& parseInfo) noexcept;
  // Takes back the parse info of a released prepared statement.
  void applicationDrop(Entry& parseInfo);

  // The list sizes, at SQL trace level 4 while the cache is on.
  void printSize() const;

  [[nodiscard]] const Statistics& getStatistics() const noexcept { return m_statistics; }
  [[nodiscard]] std::uint64_t getCacheCapacity() const noexcept { return m_cacheCapacity; }
  [[nodiscard]] std::uint64_t getTrackCapacity() const noexcept { return m_trackCapacity; }
  [[nodiscard]] std::size_t cacheSize() const noexcept { return m_cache.size(); }
  [[nodiscard]] std::size_t trackSize() const noexcept { return m_recent.size(); }

 private:
  // Insertion-ordered list (front = oldest) indexed by SQL text; equal texts allowed.
  // The index views the text each entry keeps, and a lookup the caller's:
  // a large text is never copied to be found.
  class LinkedHash {
   public:
    using List = std::list<Entry>;
    using iterator = List::iterator;
    void push_back(const Entry& entry);
    [[nodiscard]] iterator find(const EncodedString& sql);
    void erase(iterator position);
    Entry pop_front();
    [[nodiscard]] iterator begin() { return m_list.begin(); }
    [[nodiscard]] iterator end() { return m_list.end(); }
    [[nodiscard]] std::size_t size() const noexcept { return m_list.size(); }
    void clear() noexcept;

   private:
    // The hash is taken once per key: the table asks for it again on every
    // node it passes, and compares texts only where it matches.
    struct Key {
      std::size_t hash;
      int encoding;
      std::string_view bytes;
      bool operator==(const Key&) const = default;
    };
    struct KeyHash {
      std::size_t operator()(const Key& key) const noexcept { return key.hash; }
    };
    static Key keyOf(const EncodedString& sql) noexcept;
    List m_list;
    // Each key views the SQL text of the entry it leads to, which the list keeps alive.
    std::unordered_multimap<Key, iterator, KeyHash> m_index;
  };

  static Tracer* const& noTracer() noexcept {
    static Tracer* const none = nullptr;
    return none;
  }
  bool shouldCache(Entry& parseInfo);
  [[nodiscard]] bool isValidForCache(const Entry& parseInfo);
  void track(Entry& parseInfo);
  bool shouldTrack();
  void pruneCache();
  void pruneRecent();
  // "<prefix>StatementIDs: " and the parse info's statement ids, at SQL trace level 4.
  void traceStatementIDs(const char* prefix, const Entry& parseInfo) const;
  void printStatistics() const;

  Tracer* const* m_tracer;
  LinkedHash m_cache;
  LinkedHash m_recent;
  std::uint64_t m_cacheCapacity = 0;
  std::uint64_t m_trackCapacity = 0;
  std::uint64_t m_dropTick = 0;
  std::uint64_t m_prepareTick = 0;
  std::uint64_t m_invalidationTick = 0;
  Statistics m_statistics;
};

}  // namespace VELQOR
