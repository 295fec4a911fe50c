#pragma once

// Where the four-port test server keeps a key of a table PARTITION BY HASH (ID)
// PARTITIONS 4: the volume from the hash of the key's decimal text, 1 to 4 (the
// port index plus one; volume 1 is the anchor's port).

#include <string>

#include "Interfaces/VELQOR/Statement/ValueHash.hpp"

namespace qesa::test {

inline long long volumeOfKey(long long key) {
  const std::string text = std::to_string(key);
  return VELQOR::ValueHash::getHash(text.data(), static_cast<long long>(text.size())) % 4 + 1;
}

// The first key above `after` whose row lives on the volume.
inline int keyOn(long long volume, int after = 0) {
  int key = after + 1;
  while (volumeOfKey(key) != volume) ++key;
  return key;
}

}  // namespace qesa::test
