#pragma once
// Prime bucket counts of the hash tables.

namespace mion {

// The first table prime not below n; the largest prime when n is above all.
unsigned long next_hash_size(unsigned long n) noexcept;

// The prime just below next_hash_size(n); 53 when n is at most 53; the
// largest prime when n is above all.
unsigned long lower_hash_size(unsigned long n) noexcept;

// Size policy of mion::hashtable.
struct hash_size {
  static unsigned long next(unsigned long n) noexcept { return next_hash_size(n); }
};

}  // namespace mion
