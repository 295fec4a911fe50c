#pragma once
// The X/Open branch an application started last on the connection: the
// session that started it (where its end, prepare and completion go, while it
// lives) and its XID, and whether that session was lost while the branch was
// open (between the start and the end). Everything the application runs in
// that time belongs to the branch: after such a loss every statement until the
// branch's end fails with that loss, none runs on a new session outside it.

#include <cstdint>
#include <cstring>

#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

class XopenBranch {
 public:
  static constexpr std::size_t XidRecordLength = 140;

  explicit XopenBranch(mion::allocator& allocator) : m_lossText(allocator) {}

  // The session that started the branch; 0 when none did.
  [[nodiscard]] int session() const noexcept { return m_session; }
  [[nodiscard]] bool isLost() const noexcept { return m_lost; }
  // Whether the wire record names the branch.
  [[nodiscard]] bool names(const unsigned char (&record)[XidRecordLength]) const noexcept {
    return m_session != 0 && std::memcmp(record, m_record, XidRecordLength) == 0;
  }
  // The communication error of the loss, for the error of every later statement.
  [[nodiscard]] std::int32_t lossCode() const noexcept { return m_lossCode; }
  [[nodiscard]] const mion::string& lossText() const noexcept { return m_lossText; }

  void started(int session, const unsigned char (&record)[XidRecordLength]) noexcept {
    clear();
    m_session = session;
    std::memcpy(m_record, record, XidRecordLength);
  }

  void onSessionLost(std::int32_t code, const char* text) noexcept {
    if (m_lost) return;  // the first loss is the branch's
    m_lost = true;
    m_lossCode = code;
    try {
      m_lossText.assign(text);
    } catch (...) {
      m_lossText.clear();
    }
  }

  // The application ended its work in the branch: what it runs from here on
  // is its own again. The branch's session stays where the branch goes on.
  void endAssociation() noexcept {
    m_lost = false;
    m_lossCode = 0;
    m_lossText.clear();
  }

  void clear() noexcept {
    endAssociation();
    m_session = 0;
  }

 private:
  int m_session = 0;
  bool m_lost = false;
  std::int32_t m_lossCode = 0;
  unsigned char m_record[XidRecordLength] = {};
  mion::string m_lossText;
};

}  // namespace VELQOR
