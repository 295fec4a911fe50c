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

  mion::allocator* allocator;
  unsigned char* buffer = nullptr;
  std::uint64_t length = 0;
  std::uint64_t capacity = 0;
  std::uint32_t changeCount = 0;
};

}  // namespace VELQOR
