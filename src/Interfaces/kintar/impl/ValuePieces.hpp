#pragma once
// Pieces of one value for kintar_get_data and kintar_get_param_data. An
// offset counts bytes of the value as the application receives it (text in
// the connection's charset); a text piece holds whole characters only, and a
// character that does not fit the buffer fails the call rather than ending
// the value. Pieces are cut from a window that holds part of the value: the
// whole value when it is not a LOB, read once per row; for a LOB up to
// WindowSize bytes read on from where the window ended, so that reading in
// order, in pieces of any size, reads and converts every byte once. A large
// piece read on in order goes from the reply straight into the buffer.

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/kintar/impl/TypeMaps.hpp"
#include "mio/base/impl/allocator.hpp"

struct kintar_stmt;

namespace kintar {

inline constexpr const char* PieceTooSmall = "The buffer is too small for the next character of the value.";
inline constexpr const char* PieceInsideCharacter = "The offset is inside a character of the value.";

// Whether a character of text (in the charset's encoding) starts at byte at;
// the end counts as a start.
[[nodiscard]] bool startsCharacter(const unsigned char* text, std::uint64_t length, std::uint64_t at,
                                   KINTARCharset charset) noexcept;
// Bytes of the whole characters from at that fit room (0: not even the next one).
[[nodiscard]] std::uint64_t wholeCharacters(const unsigned char* text, std::uint64_t length, std::uint64_t at,
                                            std::uint64_t room, KINTARCharset charset) noexcept;

// What a column or output parameter holds of the value it hands out in pieces.
struct PieceWindow {
  static constexpr std::uint64_t WindowSize = 32768;
  unsigned char* data = nullptr;
  std::uint64_t capacity = 0;
  std::uint64_t start = 0;   // the value's byte offset of data[0]
  std::uint64_t length = 0;  // bytes held from there
  bool ended = false;        // they reach the value's end
  // Held for the current value; for a LOB its reader stands at start + length.
  bool valid = false;

  // Room for size bytes (what was held is dropped when it must move); false when out of memory.
  [[nodiscard]] bool reserve(mion::allocator& allocator, std::uint64_t size) noexcept;
  void release(mion::allocator& allocator) noexcept;
};

// A LOB as a public handle reads it: from a 1-based position, or on from
// where its last read ended (position 0). written: the bytes the read put in
// the buffer (a text read stops before a character that does not fit).
class LOBPieceSource {
 public:
  virtual VELQOR_Retcode read(void* buffer, std::int64_t size, std::int64_t position, std::int64_t& written) = 0;
  // The handle's code into the statement's error state; 1 to go on.
  virtual int map(VELQOR_Retcode rc) = 0;
  // The LOB's length as its handle tells it: bytes, characters of an NCLOB
  // (each half of a surrogate pair counts); negative when unknown.
  virtual std::int64_t length() = 0;

 protected:
  ~LOBPieceSource() = default;
};

// One piece of a LOB from byte offset into buffer (room bytes, at most
// INT_MAX), through the window. The bytes of the piece, or -1 with the
// statement's error state set.
[[nodiscard]] int readLOBPiece(kintar_stmt& statement, LOBPieceSource& source, bool text, std::uint64_t offset,
                               PieceWindow& window, void* buffer, std::uint64_t room);

// One piece from offset of what the window holds, which must reach offset
// unless it ended. A piece that leaves some of the value reports a
// truncation (an error when truncationIsError).
[[nodiscard]] int cutPiece(kintar_stmt& statement, const PieceWindow& window, bool text, std::uint64_t offset,
                           void* buffer, std::uint64_t room, bool truncationIsError);

}  // namespace kintar
