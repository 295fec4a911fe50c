#pragma once
// Request packets for transport tests: one request segment of a message type
// with one filler part, laid out to an exact total length.

#include <cstdint>
#include <cstring>
#include <vector>

namespace qesa::test {

inline void put32(std::vector<unsigned char>& p, std::size_t at, std::uint32_t v) { std::memcpy(&p[at], &v, 4); }

// total >= 72; the filler part's data runs to the end (the last part may miss its padding).
inline std::vector<unsigned char> requestPacket(unsigned char messageType, std::size_t total,
                                                unsigned char fill = 'x') {
  std::vector<unsigned char> p(total, 0);
  const auto varpart = static_cast<std::uint32_t>(total - 32);
  put32(p, 12, varpart);
  put32(p, 16, varpart);
  p[20] = 1;              // segments
  put32(p, 32, varpart);  // segment length
  p[40] = 1;              // parts
  p[42] = 1;              // segment number
  p[44] = 1;              // kind: request
  p[45] = messageType;
  p[56] = 99;  // a part kind the server ignores
  const auto data = static_cast<std::uint32_t>(total - 72);
  p[58] = 1;           // argument count
  put32(p, 64, data);  // buffer length
  put32(p, 68, data);  // buffer size
  std::memset(p.data() + 72, fill, data);
  return p;
}

constexpr unsigned char kDbConnectInfo = 82;
constexpr unsigned char kPing = 25;

}  // namespace qesa::test
