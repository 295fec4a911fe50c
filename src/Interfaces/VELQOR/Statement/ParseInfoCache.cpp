/*
 * Keeps the parse infos of dropped statements for the next prepare of the same text, in two lists.
 * Entries in m_cache still have their statement ids and descriptions; those in m_recent keep
 * little more than text and counters, so that a text prepared often can earn its way back.
 * getParseInfo takes an entry out of its list and applicationDrop puts it into one of them again.
 * Age is measured in ticks of prepares and drops, not in time.
 */
#include "Interfaces/VELQOR/Connection/ParseInfoCache.hpp"

#include <algorithm>

#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"

namespace VELQOR {

// Keeps the address of the caller's pointer, not its value: a tracer set later is used too, and
// the pointer itself must outlive the cache.
ParseInfoCache::ParseInfoCache(Tracer* const& tracer) noexcept : m_tracer(&tracer) {}

ParseInfoCache::ParseInfoCache() noexcept : ParseInfoCache(noTracer()) {}

ParseInfoCache::~ParseInfoCache() {
  printStatistics();
  forgetAll();
}

void ParseInfoCache::traceStatementIDs(const char* prefix, const Entry& parseInfo) const {
  ostream* os = statementSqlTrace(*m_tracer, 4);
  if (os == nullptr) return;
  *os << prefix << "StatementIDs: ";
  for (const StatementID& id : parseInfo->getStatementIDs()) *os << id;
  *os << "\n";
}

void ParseInfoCache::printSize() const {
  if (m_cacheCapacity == 0) return;
  if (ostream* os = statementSqlTrace(*m_tracer, 4)) {
    *os << "PreparedStatementCurrentCacheSize: " << static_cast<unsigned long long>(m_cache.size())
        << "\nPreparedStatementCurrentTrackSize: " << static_cast<unsigned long long>(m_cache.size() + m_recent.size())
        << "\n";
  }
}

void ParseInfoCache::printStatistics() const {
  Tracer* tracer = *m_tracer;
  if (m_cacheCapacity == 0 || tracer == nullptr ||
      !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::Distribution, Trace::Info)) {
    return;
  }
  ostream* os = tracer->getStream();
  if (os == nullptr) return;
  const Statistics& s = m_statistics;
  *os << "PreparedStatementCount: " << s.preparedStatements << "\nPreparedStatementCacheHitCount: " << s.cacheHits
      << "\nPreparedStatementDropCount: " << s.drops
      << "\nPreparedStatementCacheRejectedFullCount: " << s.cacheRejectedFull
      << "\nPreparedStatementCacheEvictedFullCount: " << s.cacheEvictedFull
      << "\nPreparedStatementCacheEvictedColdCount: " << s.cacheEvictedCold
      << "\nPreparedStatementTrackEvictedFullCount: " << s.trackEvictedFull
      << "\nPreparedStatementTrackEvictedColdCount: " << s.trackEvictedCold << "\n";
  os->flush();
}

ParseInfoCache::LinkedHash::Key ParseInfoCache::LinkedHash::keyOf(const EncodedString& sql) noexcept {
  const std::string_view bytes =
      sql.buffer() != nullptr ? std::string_view(sql.buffer(), sql.length()) : std::string_view();
  const int encoding = static_cast<int>(sql.getEncoding());
  // The encoding is part of the key, because equal bytes in two encodings are different texts.
  return Key{std::hash<std::string_view>()(bytes) ^ static_cast<std::size_t>(encoding), encoding, bytes};
}

void ParseInfoCache::LinkedHash::push_back(const Entry& entry) {
  m_list.push_back(entry);
  try {
    m_index.emplace(keyOf(entry->getSQL()), std::prev(m_list.end()));
  } catch (...) {
    // Without its index entry the element could not be found by text, so it leaves the list as
    // well and both stay in step.
    m_list.pop_back();
    throw;
  }
}

ParseInfoCache::LinkedHash::iterator ParseInfoCache::LinkedHash::find(const EncodedString& sql) {
  const auto found = m_index.find(keyOf(sql));
  return found == m_index.end() ? m_list.end() : found->second;
}

void ParseInfoCache::LinkedHash::erase(iterator position) {
  // Matched by position, not by text alone: track adds to m_recent without looking for an equal
  // text. The index goes first, as its key is worked out from the entry the list still holds.
  const auto range = m_index.equal_range(keyOf((*position)->getSQL()));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == position) {
      m_index.erase(it);
      break;
    }
  }
  m_list.erase(position);
}

ParseInfoCache::Entry ParseInfoCache::LinkedHash::pop_front() {
  // The list must not be empty; the callers check its size. The copy keeps the entry alive past
  // the erase.
  Entry front = m_list.front();
  erase(m_list.begin());
  return front;
}

void ParseInfoCache::LinkedHash::clear() noexcept {
  m_index.clear();
  m_list.clear();
}

void ParseInfoCache::resize(std::uint64_t cacheSize, std::uint64_t trackSize) {
  std::uint64_t asked = 0;
  // A trackSize above cacheSize counts both lists together, so 50 and 200 leave 150 for tracking.
  // Otherwise it is the tracked number itself, and 0 means nine times the cache: 100 and 0 ask for
  // 900, cut to 500 below.
  if (trackSize > cacheSize) {
    asked = trackSize - cacheSize;
  } else {
    asked = trackSize != 0 ? trackSize : 9 * cacheSize;
  }
  m_cacheCapacity = std::min<std::uint64_t>(cacheSize, 1000);
  // Without a cache nothing is tracked either.
  m_trackCapacity = m_cacheCapacity == 0 ? 0 : std::min<std::uint64_t>(asked, 500);
}

ParseInfoCache::Entry ParseInfoCache::getParseInfo(const EncodedString& sql) {
  ++m_statistics.preparedStatements;
  auto cached = m_cache.find(sql);
  if (cached != m_cache.end()) {
    ++m_statistics.cacheHits;
    traceStatementIDs("Reusing ", *cached);
    Entry found = *cached;
    // Out of the cache while in use: a second prepare of the same text meanwhile does not find
    // this entry.
    m_cache.erase(cached);
    return found;
  }
  auto tracked = m_recent.find(sql);
  if (tracked != m_recent.end()) {
    // A tracked entry comes back without statement ids, so the text has to be prepared again, but
    // its prepare count goes on.
    Entry found = *tracked;
    m_recent.erase(tracked);
    return found;
  }
  return Entry();
}

void ParseInfoCache::applicationPrepare(Entry& parseInfo) noexcept {
  ++m_prepareTick;
  parseInfo->m_lastPrepareTick = m_prepareTick;
}

void ParseInfoCache::applicationDrop(Entry& parseInfo) {
  ++m_statistics.drops;
  ++m_dropTick;
  parseInfo->m_lastDropTick = m_dropTick;
  // Cold entries are looked for only at every hundredth drop, and only in a list that is full.
  if (m_dropTick % 100 == 0) {
    if (m_cacheCapacity != 0 && m_cache.size() == m_cacheCapacity) pruneCache();
    if (m_trackCapacity != 0 && m_recent.size() == m_trackCapacity) pruneRecent();
  }
  if (shouldCache(parseInfo)) {
    traceStatementIDs("Caching - ", parseInfo);
    m_cache.push_back(parseInfo);
  } else {
    track(parseInfo);
  }
  printSize();
}

bool ParseInfoCache::isValidForCache(const Entry& parseInfo) {
  if (parseInfo->m_lastPrepareTick < m_invalidationTick) return false;
  // One entry per text: a second statement with the same text that is dropped later goes to track.
  if (m_cache.find(parseInfo->getSQL()) != m_cache.end()) return false;
  return parseInfo->m_forceRoutedSite == ParseInfo::NoForcedSite;
}

bool ParseInfoCache::shouldCache(Entry& parseInfo) {
  if (!isValidForCache(parseInfo)) return false;
  if (m_cache.size() < m_cacheCapacity) return true;
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
    // The newcomer needs more than one and a half times the prepares: 7 displace an entry with 4
    // (14 > 12) but not one with 5 (14 < 15). The first such entry from the front goes, not the
    // least used.
    if (2 * parseInfo->m_prepareCount > 3 * (*it)->m_prepareCount) {
      traceStatementIDs("Evicting ", *it);
      Entry evicted = *it;
      m_cache.erase(it);
      track(evicted);
      ++m_statistics.cacheEvictedFull;
      return true;
    }
  }
  ++m_statistics.cacheRejectedFull;
  return false;
}

void ParseInfoCache::track(Entry& parseInfo) {
  if (!shouldTrack()) return;
  // Added before the ids are dropped, so a failed insertion leaves the entry's description as it
  // was.
  m_recent.push_back(parseInfo);
  parseInfo->dropStatements();
  parseInfo->clearDescription();
}

bool ParseInfoCache::shouldTrack() {
  if (m_recent.size() < m_trackCapacity) return true;
  // Empty and yet not below the capacity means the capacity is 0: there is nothing to evict.
  if (m_recent.size() == 0) return false;
  ++m_statistics.trackEvictedFull;
  const Entry oldest = m_recent.pop_front();
  if (ostream* os = statementDebugTrace(*m_tracer)) {
    printText(*os << "Evicting oldest ParseInfo\nm_recent.front()->getSQL()=", oldest->getSQL()) << "\n";
  }
  return true;
}

void ParseInfoCache::pruneCache() {
  // Cold means not dropped within this many drops: 100 for a capacity of 30, 400 for one of 200.
  // Entries join m_cache at the back as they are dropped, so the front one has waited longest and
  // is the only one examined.
  const std::uint64_t window = std::max<std::uint64_t>(100, 2 * m_cacheCapacity);
  auto front = m_cache.begin();
  if (front == m_cache.end() || (*front)->m_lastDropTick + window > m_dropTick) return;
  ++m_statistics.cacheEvictedCold;
  traceStatementIDs("Pruning Cache - ", *front);
  Entry cold = *front;
  m_cache.erase(front);
  track(cold);
}

void ParseInfoCache::pruneRecent() {
  const std::uint64_t window = std::max<std::uint64_t>(500, 5 * m_trackCapacity);
  auto front = m_recent.begin();
  if (front == m_recent.end() || (*front)->m_lastDropTick + window > m_dropTick) return;
  ++m_statistics.trackEvictedCold;
  if (ostream* os = statementDebugTrace(*m_tracer)) printText(*os << "(*it)->getSQL()=", (*front)->getSQL()) << "\n";
  m_recent.erase(front);
}

void ParseInfoCache::invalidateAll() {
  // Entries in use are not in the lists, so the tick catches them at their drop: after 7 prepares
  // it becomes 8, an entry last prepared at 7 is refused by isValidForCache, and the next prepare,
  // at 8, is accepted.
  m_invalidationTick = m_prepareTick + 1;
  while (m_cache.size() != 0) {
    Entry entry = m_cache.pop_front();
    traceStatementIDs("Removing from cache (DDL) - ", entry);
    // The ids go but the prepare counts stay, where tracking has room.
    track(entry);
  }
}

// The ids of entries without another owner are dropped on the server by ~ParseInfo, so their
// connection must still be there.
void ParseInfoCache::forgetAll() noexcept {
  m_cache.clear();
  m_recent.clear();
}

}  // namespace VELQOR
