#include "Interfaces/kintar/impl/ValuePieces.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Interfaces/kintar/impl/ErrorTranslator.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"

namespace kintar {

namespace {

// No charset takes more bytes for one counted character of a LOB (UTF-8
// needs 4 only for a character whose two surrogate halves count as two).
constexpr std::uint64_t MaxBytesPerCharacter = 4;

constexpr HandleError NoHandleError{0, nullptr, nullptr};

int noMoreResult(kintar_stmt& statement) {
  (void)mapRetcode(statement.errors(), &statement, VELQOR_NO_DATA_FOUND, NoHandleError, false);
  return -1;
}

int failPiece(kintar_stmt& statement, const char* message) {
  (void)statement.fail(message);
  return -1;
}

// Reads on into the window's free room (position as LOBPieceSource::read
// takes it); false with the state set.
bool fill(LOBPieceSource& source, PieceWindow& window, std::int64_t position) {
  std::int64_t written = 0;
  const VELQOR_Retcode rc =
      source.read(window.data + window.length, std::int64_t(window.capacity - window.length), position, written);
  window.valid = false;
  if (rc == VELQOR_NO_DATA_FOUND) {
    window.ended = true;
  } else if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC && source.map(rc) == 0) {
    return false;
  } else {
    window.length += std::uint64_t(std::max<std::int64_t>(written, 0));
    window.ended = rc == VELQOR_OK;
  }
  window.valid = true;
  return true;
}

// Slides the window on through the value until it holds offset or the
// value ends; false with the state set.
bool readOnTo(kintar_stmt& statement, LOBPieceSource& source, std::uint64_t offset, PieceWindow& window) {
  do {
    window.start += window.length;
    window.length = 0;
    if (!fill(source, window, 0)) return false;
    if (window.length == 0 && !window.ended) return failPiece(statement, PieceTooSmall), false;
  } while (offset >= window.start + window.length && !window.ended);
  return true;
}

// The window from the value's start (text) or from offset (binary) on until
// it holds offset; false with the state set.
bool moveTo(kintar_stmt& statement, LOBPieceSource& source, bool text, std::uint64_t offset, PieceWindow& window) {
  window.valid = false;
  window.length = 0;
  window.ended = false;
  if (!text) {
    // A binary position is the offset; no LOB reaches the last 64-bit one.
    if (offset >= std::uint64_t(std::numeric_limits<std::int64_t>::max())) return noMoreResult(statement), false;
    window.start = offset;
    return fill(source, window, std::int64_t(offset) + 1);
  }
  // A text position counts characters: the bytes before offset are read again.
  window.start = 0;
  if (!fill(source, window, 1)) return false;
  return offset < window.length || window.ended || readOnTo(statement, source, offset, window);
}

}  // namespace

bool startsCharacter(const unsigned char* text, std::uint64_t length, std::uint64_t at,
                     KINTARCharset charset) noexcept {
  if (at >= length) return at == length;
  switch (charset) {
    case CharsetUcs2:
      // Even, and not the second half of a surrogate pair (little-endian units).
      return at % 2 == 0 && (at + 1 >= length || (text[at + 1] & 0xFC) != 0xDC);
    case CharsetUtf8:
      // Not a continuation byte, nor the second half of a pair written as CESU-8.
      if ((text[at] & 0xC0) == 0x80) return false;
      return !(text[at] == 0xED && at + 1 < length && (text[at + 1] & 0xF0) == 0xB0);
    default:
      return true;
  }
}

std::uint64_t wholeCharacters(const unsigned char* text, std::uint64_t length, std::uint64_t at, std::uint64_t room,
                              KINTARCharset charset) noexcept {
  if (at >= length) return 0;
  std::uint64_t end = at + std::min(room, length - at);
  while (end > at && !startsCharacter(text, length, end, charset)) --end;
  return end - at;
}

bool PieceWindow::reserve(mion::allocator& allocator, std::uint64_t size) noexcept {
  if (capacity >= size) return true;
  release(allocator);
  data = static_cast<unsigned char*>(allocator.allocateNoThrow(size));
  if (data == nullptr) return false;
  capacity = size;
  return true;
}

void PieceWindow::release(mion::allocator& allocator) noexcept {
  if (data != nullptr) allocator.deallocate(data);
  *this = PieceWindow{};
}

int readLOBPiece(kintar_stmt& statement, LOBPieceSource& source, bool text, std::uint64_t offset, PieceWindow& window,
                 void* buffer, std::uint64_t room) {
  if (!window.reserve(statement.allocator, PieceWindow::WindowSize)) {
    statement.errors().setOutOfMemory();
    return -1;
  }
  const std::uint64_t end = window.start + window.length;
  const bool held = window.valid && offset >= window.start && (offset < end || (offset == end && window.ended));
  if (text && !held && offset != 0 && !(window.valid && offset == end)) {
    // A jump: first whether the offset can be inside the value at all.
    const std::int64_t length = source.length();
    if (length >= 0 && offset / MaxBytesPerCharacter >= std::uint64_t(length)) return noMoreResult(statement);
  }
  // A large piece on in order from where the window ends is read straight
  // into the buffer below, not through the window first.
  const bool straight = window.valid && !window.ended && offset == end && room >= window.capacity / 2;
  // On in order (a text also when jumping ahead), else from where the piece starts.
  const bool ahead = window.valid && !window.ended && (offset == end || (text && offset > end));
  if (!straight && (ahead ? !readOnTo(statement, source, offset, window)
                          : !held && !moveTo(statement, source, text, offset, window))) {
    return -1;
  }
  const std::uint64_t left = window.start + window.length - std::min(offset, window.start + window.length);
  if (!window.ended && left < room && offset >= window.start) {
    const std::uint64_t at = offset - window.start;
    if (text && !startsCharacter(window.data, window.length, at, statement.charset)) {
      return failPiece(statement, PieceInsideCharacter);
    }
    if (room < window.capacity / 2) {
      // A small piece: what is left moves to the front, the rest of the window is read on.
      std::memmove(window.data, window.data + at, left);
      window.start = offset;
      window.length = left;
      if (!fill(source, window, 0)) return -1;
    } else {
      // A large piece takes what is left and reads on into the buffer itself.
      if (left > 0) std::memcpy(buffer, window.data + at, left);
      std::int64_t written = 0;
      const VELQOR_Retcode rc =
          source.read(static_cast<unsigned char*>(buffer) + left, std::int64_t(room - left), 0, written);
      window.valid = false;
      if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC && rc != VELQOR_NO_DATA_FOUND && source.map(rc) == 0) return -1;
      const std::uint64_t copied = left + std::uint64_t(std::max<std::int64_t>(written, 0));
      window.start = offset + copied;
      window.length = 0;
      window.ended = rc != VELQOR_DATA_TRUNC;
      window.valid = true;
      if (copied == 0) return offset == 0 ? 0 : noMoreResult(statement);
      if (text && copied < room) static_cast<char*>(buffer)[copied] = '\0';
      if (!window.ended && mapRetcode(statement.errors(), &statement, VELQOR_DATA_TRUNC, NoHandleError, false) == 0) {
        return -1;
      }
      return int(copied);
    }
  }
  return cutPiece(statement, window, text, offset, buffer, room, false);
}

int cutPiece(kintar_stmt& statement, const PieceWindow& window, bool text, std::uint64_t offset, void* buffer,
             std::uint64_t room, bool truncationIsError) {
  const std::uint64_t end = window.start + window.length;
  if (offset < window.start || offset >= end) {
    // An empty value is one empty piece at offset 0.
    if (offset == 0 && end == 0 && window.ended) {
      if (text) static_cast<char*>(buffer)[0] = '\0';
      return 0;
    }
    return noMoreResult(statement);
  }
  const std::uint64_t at = offset - window.start;
  const KINTARCharset charset = statement.charset;
  if (text && !startsCharacter(window.data, window.length, at, charset)) {
    return failPiece(statement, PieceInsideCharacter);
  }
  const std::uint64_t n =
      text ? wholeCharacters(window.data, window.length, at, room, charset) : std::min(room, end - offset);
  if (n == 0) return failPiece(statement, PieceTooSmall);
  std::memcpy(buffer, window.data + at, n);
  if (text && n < room) static_cast<char*>(buffer)[n] = '\0';
  const bool last = window.ended && offset + n == end;
  if (!last && mapRetcode(statement.errors(), &statement, VELQOR_DATA_TRUNC, NoHandleError, truncationIsError) == 0) {
    return -1;
  }
  return int(n);
}

}  // namespace kintar
