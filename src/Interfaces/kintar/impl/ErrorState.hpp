#pragma once
// The error of the last call made on a connection or one of its statements:
// code, message and a five-character SQLSTATE, plus the application's warning
// callback. The mutex is the innermost lock of the call interface: held only
// for the few instructions that read or write the state, never across a call
// into the public handles or the callback.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "mio/base/impl/allocator.hpp"

namespace kintar {

class ErrorState {
 public:
  static constexpr std::int32_t INTERFACE_ERROR = -1;
  static constexpr const char* OUT_OF_MEMORY = "Out of memory.";
  static constexpr std::size_t RESERVED_MESSAGE = 256;

  explicit ErrorState(mion::allocator& allocator) noexcept : m_allocator(allocator) {}
  ~ErrorState();
  ErrorState(const ErrorState&) = delete;
  ErrorState& operator=(const ErrorState&) = delete;

  // Code 0, SQLSTATE "00000", no message. Every call begins with it, mostly
  // with nothing to clear: that case costs one load.
  void clear() noexcept {
    if (holdsError()) clearHeld();
  }
  // Whether clear has anything to do.
  [[nodiscard]] bool holdsError() const noexcept { return m_holdsError.load(std::memory_order_acquire); }
  // message: copied when given and not empty. sqlstate: its first five
  // characters, "HY000" when null. Without memory for the message its first
  // RESERVED_MESSAGE - 1 bytes go into a reserve the state owns: the code and
  // its text still reach the application (a -10806 that could not be read
  // would let the next commit succeed unwarned).
  void set(const char* message, std::int32_t code, const char* sqlstate) noexcept;
  void setOutOfMemory() noexcept;

  // kintar_error: copies at most size - 1 bytes of the message and a zero
  // (nothing for a null buffer or size 0); answers the code.
  std::int32_t copyMessage(char* buffer, std::size_t size) const noexcept;
  // kintar_error_length: the message length plus 1, 0 without a message.
  std::size_t messageLength() const noexcept;
  // kintar_sqlstate: copies min(size, 6) bytes of the SQLSTATE (null buffer: none) and answers that number.
  std::size_t copySqlState(char* buffer, std::size_t size) const noexcept;
  std::int32_t code() const noexcept;

  // kintar_register_warning_callback: clears the state, then stores both; a null callback drops warnings.
  void registerWarningCallback(kintar_warning_callback callback, void* userData) noexcept;
  // Hands a warning to the callback (nothing without one). The state is the
  // call's again when the callback returns: a refusal the callback met (a free
  // of a handle the call works on) was for the callback to read, and a state
  // clear before the callback is cleared again.
  void warn(kintar_stmt* statement, const char* message, std::int32_t code, const char* sqlstate);

 private:
  void clearHeld() noexcept;
  // Under the lock: drops the message held, whichever storage it is in.
  void dropMessage() noexcept;
  // Under the lock: the message's first bytes into the reserve.
  void reserveMessage(const char* message, std::size_t length) noexcept;

  mutable Synchronization::SystemMutex m_mutex;
  mion::allocator& m_allocator;
  // False while the state is clear: every call clears it first, mostly
  // with nothing to clear, and then needs no lock.
  std::atomic<bool> m_holdsError{false};
  std::int32_t m_code = 0;
  char* m_message = nullptr;
  std::size_t m_messageLength = 0;
  char m_reserve[RESERVED_MESSAGE] = {};
  char m_sqlState[6] = {'0', '0', '0', '0', '0', '\0'};
  kintar_warning_callback m_callback = nullptr;
  void* m_userData = nullptr;
};

}  // namespace kintar
