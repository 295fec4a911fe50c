/*
 * Keeps one error at a time (code, SQLSTATE and message) under m_mutex and passes warnings to a
 * registered callback. A new error replaces the held one, and the readers copy it out without
 * changing it. The message lies either in a block from m_allocator or, when none can be had, in
 * the fixed m_reserve.
 */
#include "Interfaces/kintar/impl/ErrorState.hpp"

#include <cstring>
#include <mutex>

namespace kintar {

namespace {
// Six bytes each, as m_sqlState: whole-array copies take the terminator along.
constexpr char CLEAR_STATE[6] = "00000";
constexpr char GENERAL_ERROR_STATE[6] = "HY000";
}  // namespace

ErrorState::~ErrorState() { dropMessage(); }

// Callers other than the destructor hold m_mutex. m_reserve is no allocated block and must not
// reach the allocator.
void ErrorState::dropMessage() noexcept {
  if (m_message != nullptr && m_message != m_reserve) m_allocator.deallocate(m_message);
  m_message = nullptr;
  m_messageLength = 0;
}

void ErrorState::reserveMessage(const char* message, std::size_t length) noexcept {
  dropMessage();
  // If the cut falls between C3 and A9 of a two-byte character, message[length] is A9, and A9 & C0
  // is 80: length steps back to C3 and the whole character goes.
  if (length > sizeof m_reserve - 1) {
    // Cut at a character's start: the text stays valid UTF-8.
    length = sizeof m_reserve - 1;
    while (length > 0 && (static_cast<unsigned char>(message[length]) & 0xC0) == 0x80) --length;
  }
  std::memmove(m_reserve, message, length);
  m_reserve[length] = '\0';
  m_message = m_reserve;
  m_messageLength = length;
}

void ErrorState::clearHeld() noexcept {
  std::lock_guard<Synchronization::SystemMutex> guard(m_mutex);
  m_holdsError.store(false, std::memory_order_release);
  m_code = 0;
  std::memcpy(m_sqlState, CLEAR_STATE, sizeof m_sqlState);
  dropMessage();
}

// The copy is made before the lock is taken, so readers never wait for the allocator.
void ErrorState::set(const char* message, std::int32_t code, const char* sqlstate) noexcept {
  char* copy = nullptr;
  std::size_t length = 0;
  if (message != nullptr && message[0] != '\0') {
    length = std::strlen(message);
    copy = static_cast<char*>(m_allocator.allocateNoThrow(length + 1));
    if (copy != nullptr) std::memcpy(copy, message, length + 1);
  }
  std::lock_guard<Synchronization::SystemMutex> guard(m_mutex);
  m_holdsError.store(true, std::memory_order_release);
  m_code = code;
  // A length without a copy means the allocation failed; a null or empty message has length 0 and
  // leaves no text.
  if (copy == nullptr && length > 0) {
    reserveMessage(message, length);
  } else {
    dropMessage();
    m_message = copy;
    m_messageLength = length;
  }
  if (sqlstate == nullptr) sqlstate = GENERAL_ERROR_STATE;
  const std::size_t n = strnlen(sqlstate, 5);
  std::memcpy(m_sqlState, sqlstate, n);
  m_sqlState[n] = '\0';
}

void ErrorState::setOutOfMemory() noexcept {
  // Never fails in turn: the text goes into the reserve.
  std::lock_guard<Synchronization::SystemMutex> guard(m_mutex);
  m_holdsError.store(true, std::memory_order_release);
  reserveMessage(OUT_OF_MEMORY, std::strlen(OUT_OF_MEMORY));
  m_code = INTERFACE_ERROR;
  std::memcpy(m_sqlState, GENERAL_ERROR_STATE, sizeof m_sqlState);
}

std::int32_t ErrorState::copyMessage(char* buffer, std::size_t size) const noexcept {
  std::lock_guard<Synchronization::SystemMutex> guard(m_mutex);
  if (buffer != nullptr && size >= 1) {
    const std::size_t n = m_messageLength < size - 1 ? m_messageLength : size - 1;
    if (n > 0) std::memcpy(buffer, m_message, n);
    buffer[n] = '\0';
  }
  return m_code;
}

// Counts the terminator, so the result is the buffer size copyMessage needs: 11 for ten
// characters, 0 without a message.
std::size_t ErrorState::messageLength() const noexcept {
  std::lock_guard<Synchronization::SystemMutex> guard(m_mutex);
  return m_message == nullptr ? 0 : m_messageLength + 1;
}

std::size_t ErrorState::copySqlState(char* buffer, std::size_t size) const noexcept {
  const std::size_t n = size < sizeof m_sqlState ? size : sizeof m_sqlState;
  std::lock_guard<Synchronization::SystemMutex> guard(m_mutex);
  if (buffer != nullptr && n > 0) std::memcpy(buffer, m_sqlState, n);
  return n;
}

std::int32_t ErrorState::code() const noexcept {
  std::lock_guard<Synchronization::SystemMutex> guard(m_mutex);
  return m_code;
}

// Both members change under one lock, so warn never pairs a new callback with the old userData.
void ErrorState::registerWarningCallback(kintar_warning_callback callback, void* userData) noexcept {
  clear();
  std::lock_guard<Synchronization::SystemMutex> guard(m_mutex);
  m_callback = callback;
  m_userData = userData;
}

void ErrorState::warn(kintar_stmt* statement, const char* message, std::int32_t code, const char* sqlstate) {
  kintar_warning_callback callback;
  void* userData;
  {
    std::lock_guard<Synchronization::SystemMutex> guard(m_mutex);
    callback = m_callback;
    userData = m_userData;
  }
  // The mutex is free again here, so the callback can read this state.
  if (callback == nullptr) return;
  const bool heldBefore = holdsError();
  callback(statement, message, code, sqlstate, userData);
  // An error the callback left here, such as a refused kintar_disconnect, must not outlive the
  // warning; one held before is not cleared.
  if (!heldBefore) clear();
}

}  // namespace kintar
