// Little-endian values into and out of the peer's packet bytes (the host is
// little-endian, as the peer announces).
#pragma once

#include <cstring>
#include <vector>

namespace qesa::bench {

template <typename T>
void put(std::vector<unsigned char>& out, T value) {
  const std::size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}
template <typename T>
void putAt(std::vector<unsigned char>& out, std::size_t at, T value) {
  std::memcpy(out.data() + at, &value, sizeof(T));
}
template <typename T>
T getAt(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

}  // namespace qesa::bench
