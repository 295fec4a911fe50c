#pragma once
// The start of a statement's last EXECUTE request, from its segment header to
// its statement ID part (statement context, profile, command info on the
// way), kept with the inputs it was written from. While they stay the same
// and the session owes the server nothing (no session context, queued drops,
// client info or session variables) and no trace is on, the next request
// starts as a copy of it; the statement context's sequence info, which most
// replies renew, is written into the copy each time.

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace VELQOR {

// What the statement adds to the start, beside what its connection adds.
struct RequestStartInputs {
  unsigned char statementID[8];
  std::uint32_t queryTimeout;
  std::uint32_t commandInfoVersion;  // 0 without command info
  std::int32_t holdability;
  unsigned char messageType;
  bool commit;
  bool scrollable;
  bool localOnly;
  bool holdOverRollback;
  unsigned char unused[3];  // no padding: compared as bytes
};
static_assert(std::has_unique_object_representations_v<RequestStartInputs>);

class RequestStartImage {
 public:
  // Starts longer than this are written part by part every time.
  static constexpr unsigned Capacity = 256;

  [[nodiscard]] bool matches(const RequestStartInputs& inputs) const noexcept {
    return m_length != 0 && std::memcmp(&inputs, &m_inputs, sizeof inputs) == 0;
  }
  void clear() noexcept { m_length = 0; }

  // Takes `length` bytes from a segment's start; offsets count from there.
  void keep(const RequestStartInputs& inputs, const unsigned char* start, unsigned length, unsigned contextOffset,
            unsigned contextLength, unsigned profileOffset, bool withProfile) noexcept;

  [[nodiscard]] const unsigned char* bytes() const noexcept { return m_bytes; }
  [[nodiscard]] unsigned length() const noexcept { return m_length; }
  [[nodiscard]] unsigned contextOffset() const noexcept { return m_contextOffset; }
  [[nodiscard]] unsigned contextLength() const noexcept { return m_contextLength; }
  [[nodiscard]] unsigned profileOffset() const noexcept { return m_profileOffset; }
  [[nodiscard]] bool withProfile() const noexcept { return m_withProfile; }

 private:
  RequestStartInputs m_inputs{};
  unsigned m_length = 0;
  unsigned m_contextOffset = 0;
  unsigned m_contextLength = 0;
  unsigned m_profileOffset = 0;  // 0: no PROFILE part
  bool m_withProfile = false;    // the connection asked for one
  unsigned char m_bytes[Capacity];
};

}  // namespace VELQOR
