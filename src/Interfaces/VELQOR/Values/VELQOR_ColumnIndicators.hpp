#pragma once
// What a call interface shows of each fetched value besides its data, written
// by the fill with the value (no pass over the row set afterwards): a NULL
// flag per row (1 NULL, else 0), the length, and for text a terminator of
// terminatorSize zero bytes after the value where they fit in its `size`
// bytes of `text`. A value that fitted shows its length; a cut one the bytes
// the converter wrote (whole characters, `size` when it did not say).
// Null members are not written. With firstIndicatorOnly the caller reads
// the binding's own length/indicator array back for row 0 alone: the fill may
// then leave the other rows' indicators in `lengths` only, cut there in place.

#include <cstdint>

namespace VELQOR {

struct VELQOR_ColumnIndicators {
  // The indicator of a LOB value whose whole length is not known.
  static constexpr std::int64_t NoTotal = -4;

  std::int32_t* nullFlags = nullptr;
  std::int64_t* lengths = nullptr;
  char* text = nullptr;
  std::int64_t size = 0;
  std::int64_t terminatorSize = 1;  // 2 for UCS-2 text
  bool firstIndicatorOnly = false;

  [[nodiscard]] bool any() const noexcept { return nullFlags != nullptr || lengths != nullptr || text != nullptr; }

  // The length shown for a value of this indicator (-1 NULL, NoTotal for a
  // cut LOB) of which delivered bytes were written when it was cut.
  [[nodiscard]] std::int64_t shownLength(std::int64_t indicator, std::int64_t delivered) const noexcept {
    if (indicator > size || indicator == NoTotal) {
      return delivered >= 0 && delivered <= size ? delivered : size;
    }
    return indicator;
  }

  // Where the terminator of a value shown with this length fits.
  [[nodiscard]] bool terminatorFits(std::int64_t length) const noexcept {
    return length >= 0 && length <= size - terminatorSize;
  }

  // Row k's entries from its length/indicator and what was written of it
  // (no terminator after a NULL).
  void show(std::int64_t k, std::int64_t indicator, std::int64_t delivered = -1) const noexcept {
    if (nullFlags != nullptr) nullFlags[k] = indicator == -1 ? 1 : 0;
    const std::int64_t length = shownLength(indicator, delivered);
    if (lengths != nullptr) lengths[k] = length;
    if (text != nullptr && terminatorFits(length)) terminate(text + k * size + length);
  }

  void terminate(char* at) const noexcept {
    at[0] = '\0';
    if (terminatorSize == 2) at[1] = '\0';
  }
};

}  // namespace VELQOR
