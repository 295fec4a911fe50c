#pragma once
// A hashed index over the entries of a map whose keys are stored in normal
// form (upper-cased as KeyCase.hpp folds them). A key is looked up by one
// pass over its characters that folds and hashes them together, so a lookup
// neither copies nor allocates and compares one stored key at most (almost
// always). The map keeps the entries in key order for traces and URIs; the
// index points into its nodes, which stay in place while the map changes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Interfaces/VELQOR/Transport/KeyCase.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

namespace keyindex {

constexpr std::uint64_t Ones = 0x0101010101010101ULL;
constexpr std::uint64_t High = Ones * 0x80;

// Eight characters upper-cased at once: a byte below 0x80 that adding
// (0x80 - 'a') lifts to the high bit while adding (0x80 - 'z' - 1) does not
// is a lower-case letter (no carry crosses a byte of seven bits).
inline std::uint64_t foldWord(std::uint64_t x) noexcept {
  const std::uint64_t low = x & ~High;
  const std::uint64_t lower = (low + Ones * (0x80 - 'a')) & ~(low + Ones * (0x80 - 'z' - 1)) & ~x & High;
  return x - (lower >> 2);
}

// The up to eight characters of key from i on in normal form, zero-padded.
inline std::uint64_t normalWord(const char* key, std::size_t i, std::size_t length, std::size_t folded) noexcept {
  std::uint64_t x = 0;
  if (length - i >= 8) {
    std::memcpy(&x, key + i, 8);
  } else {
    std::memcpy(&x, key + i, length - i);
  }
  if (i >= folded) return x;
  // Past the end the padding folds to itself.
  if (i + 8 <= folded || folded == length) return foldWord(x);
  char bytes[8];
  std::memcpy(bytes, &x, 8);
  for (std::size_t j = 0; j < folded - i; ++j) bytes[j] = foldKeyChar(bytes[j]);
  std::memcpy(&x, bytes, 8);
  return x;
}

// Of the length and the first and last eight characters: cheap for long keys,
// and keys of one map seldom share all three.
inline std::uint32_t hash(const char* key, std::size_t length, std::size_t folded) noexcept {
  std::uint64_t h = (0x9E3779B97F4A7C15ULL ^ length) * 0xBF58476D1CE4E5B9ULL;
  h = (h ^ normalWord(key, 0, length, folded)) * 0x94D049BB133111EBULL;
  if (length > 8) h = (h ^ (h >> 29) ^ normalWord(key, length - 8, length, folded)) * 0xBF58476D1CE4E5B9ULL;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

}  // namespace keyindex

// The hash of a key already in normal form.
inline std::uint32_t normalKeyHash(const char* key, std::size_t n) noexcept { return keyindex::hash(key, n, 0); }

// A zero-terminated key as looked up: its first `folded` characters are
// upper-cased in its normal form, the others kept.
struct KeyProbe {
  static constexpr std::size_t FoldAll = static_cast<std::size_t>(-1);

  const char* text;
  std::size_t length;
  std::size_t folded;
  std::uint32_t hash;

  KeyProbe(const char* key, std::size_t foldedLimit) noexcept
      : text(key),
        length(std::strlen(key)),
        folded(foldedLimit < length ? foldedLimit : length),
        hash(keyindex::hash(key, length, folded)) {}

  // True when the stored key is this key's normal form.
  [[nodiscard]] bool matches(const char* stored, std::size_t storedLength) const noexcept {
    if (storedLength != length) return false;
    for (std::size_t i = 0; i < length; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, stored + i, length - i < 8 ? length - i : 8);
      if (word != keyindex::normalWord(text, i, length, folded)) return false;
    }
    return true;
  }
};

// Entry: the map's value type, whose `first` is the stored key.
template <class Entry>
class KeyIndex {
 public:
  explicit KeyIndex(mion::allocator& allocator) noexcept : m_slots(allocator) {}
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  [[nodiscard]] Entry* find(const KeyProbe& probe) const noexcept {
    if (m_slots.empty()) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = probe.hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = m_slots[i];
      if (slot.entry == nullptr) return nullptr;
      if (slot.hash == probe.hash && probe.matches(slot.entry->first.c_str(), slot.entry->first.size())) {
        return slot.entry;
      }
    }
  }

  // Room for one entry more, made before the map grows so that adding it
  // cannot fail; may throw, leaving the index as it was.
  template <class Map>
  void reserveOneMore(Map& map) {
    if (2 * (m_used + 1) <= m_slots.size()) return;
    rebuild(map, m_slots.empty() ? 16 : 2 * m_slots.size());
  }

  // After reserveOneMore: an entry just inserted into the map.
  void add(Entry& entry, std::uint32_t hash) noexcept {
    place(entry, hash);
    ++m_used;
  }

  // Every entry of the map again (after a copy); may throw.
  template <class Map>
  void rebuild(Map& map) {
    std::size_t capacity = 16;
    while (capacity < 2 * map.size() + 2) capacity *= 2;
    rebuild(map, capacity);
  }

  // Before the entry leaves the map.
  void remove(const Entry& entry) noexcept {
    if (m_slots.empty()) return;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t hole = normalKeyHash(entry.first.c_str(), entry.first.size()) & mask;
    while (m_slots[hole].entry != &entry) {
      if (m_slots[hole].entry == nullptr) return;
      hole = (hole + 1) & mask;
    }
    // Linear probing without tombstones: move back each later entry of the
    // run whose home is not between the hole and itself.
    for (std::size_t next = (hole + 1) & mask; m_slots[next].entry != nullptr; next = (next + 1) & mask) {
      const std::size_t home = m_slots[next].hash & mask;
      const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (!stays) {
        m_slots[hole] = m_slots[next];
        hole = next;
      }
    }
    m_slots[hole] = Slot{};
    --m_used;
  }

  void clear() noexcept {
    for (std::size_t i = 0; i < m_slots.size(); ++i) m_slots[i] = Slot{};
    m_used = 0;
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    Entry* entry = nullptr;
  };

  template <class Map>
  void rebuild(Map& map, std::size_t capacity) {
    mion::vector<Slot> slots(capacity, Slot{}, m_slots.get_allocator());
    m_slots = std::move(slots);
    m_used = 0;
    for (auto& entry : map) add(entry, normalKeyHash(entry.first.c_str(), entry.first.size()));
  }

  void place(Entry& entry, std::uint32_t hash) noexcept {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].entry != nullptr) i = (i + 1) & mask;
    m_slots[i] = Slot{hash, &entry};
  }

  mion::vector<Slot> m_slots;
  std::size_t m_used = 0;
};

}  // namespace VELQOR
