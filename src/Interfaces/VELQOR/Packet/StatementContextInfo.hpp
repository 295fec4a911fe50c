#pragma once
// The statement sequence info the server returns with a reply and expects back
// with every request; one per logical connection.

#include <cstdint>
#include <cstring>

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
  // kept as it was when no room can be had. Inline: every reply brings one,
  // mostly of the length before, which a short one copies in two moves.
  void assign(const unsigned char* value, unsigned length) noexcept {
    if (buffer == nullptr || capacity < length) {
      assignAnew_(value, length);
      return;
    }
    if (length >= 8 && length <= 16) {
      std::uint64_t head;
      std::uint64_t tail;
      std::memcpy(&head, value, 8);
      std::memcpy(&tail, value + length - 8, 8);
      std::memcpy(buffer, &head, 8);
      std::memcpy(buffer + length - 8, &tail, 8);
    } else {
      std::memcpy(buffer, value, length);
    }
    ++changeCount;
    this->length = length;
  }

  mion::allocator* allocator;
  unsigned char* buffer = nullptr;
  std::uint64_t length = 0;
  std::uint64_t capacity = 0;
  std::uint32_t changeCount = 0;

 private:
  // assign into a new buffer.
  void assignAnew_(const unsigned char* value, unsigned length) noexcept;
};

}  // namespace VELQOR
