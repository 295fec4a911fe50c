/*
 * Picks bucket counts from a sorted table of primes: both public functions find their place by the
 * same binary search and clamp to the table's ends.
 */
#include "mio/base/impl/hash_size.hpp"

namespace mion {

namespace {

// Each prime near double the previous one.
constexpr unsigned long primes[] = {
    53UL,        97UL,        193UL,       389UL,       769UL,        1543UL,       3079UL,
    6151UL,      12289UL,     24593UL,     49157UL,     98317UL,      196613UL,     393241UL,
    786433UL,    1572869UL,   3145739UL,   6291469UL,   12582917UL,   25165843UL,   50331653UL,
    100663319UL, 201326611UL, 402653189UL, 805306457UL, 1610612741UL, 3221225473UL, 4294967291UL,
};
constexpr unsigned long primeCount = sizeof(primes) / sizeof(primes[0]);

// Index of the first prime not below n; primeCount when n is above all.
unsigned long firstNotBelow(unsigned long n) noexcept {
  // Primes before low are below n and those from high on are not, so the loop ends with both at
  // the answer. This needs the table in ascending order.
  unsigned long low = 0;
  unsigned long high = primeCount;
  while (low < high) {
    const unsigned long mid = low + (high - low) / 2;
    if (primes[mid] < n)
      low = mid + 1;
    else
      high = mid;
  }
  return low;
}

}  // namespace

unsigned long next_hash_size(unsigned long n) noexcept {
  const unsigned long i = firstNotBelow(n);
  // For example, 54 gives index 1 and so 97.
  return i == primeCount ? primes[primeCount - 1] : primes[i];
}

unsigned long lower_hash_size(unsigned long n) noexcept {
  const unsigned long i = firstNotBelow(n);
  if (i == primeCount) return primes[primeCount - 1];
  // For example, 100 finds 193 at index 2 and returns 97.
  return i == 0 ? primes[0] : primes[i - 1];
}

}  // namespace mion
