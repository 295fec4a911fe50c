#pragma once
// The statement sequence info the server returns with a reply and expects back
// with every request; one per logical connection.

#include <cstdint>

namespace mion {
class allocator;
}

namespace VELQOR {

struct StatementContextInfo {
  explicit StatementContextInfo(mion::allocator& a) noexcept : allocator(&a) {}
  StatementContextInfo(const StatementContextInfo&) = delete;
  StatementContextInfo& operator=(const StatementContextInfo&) = delete;
  ~StatementContextInfo();

  // Takes length > 0 bytes of a reply's sequence info as the one to send back;
  // kept as it was when no room can be had.
  void assign(const unsigned char* value, unsigned length) noexcept;

  mion::allocator* allocator;
  unsigned char* buffer = nullptr;
  std::uint64_t length = 0;
  std::uint64_t capacity = 0;
  std::uint32_t changeCount = 0;
};

}  // namespace VELQOR
