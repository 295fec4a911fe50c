#pragma once
// What a call interface shows of each fetched value besides its data, written
// by the fill with the value (no pass over the row set afterwards): a NULL
// flag per row (1 NULL, else 0), the length cut to `size`, and for text a
// terminator after a value that left room in its `size` bytes of `text`.
// Null members are not written. With firstIndicatorOnly the caller reads
// the binding's own length/indicator array back for row 0 alone: the fill may
// then leave the other rows' indicators in `lengths` only, cut there in place.

#include <cstdint>

namespace VELQOR {

struct VELQOR_ColumnIndicators {
  std::int32_t* nullFlags = nullptr;
  std::int64_t* lengths = nullptr;
  char* text = nullptr;
  std::int64_t size = 0;
  bool firstIndicatorOnly = false;

  [[nodiscard]] bool any() const noexcept { return nullFlags != nullptr || lengths != nullptr || text != nullptr; }

  // Row k's entries from its length/indicator (-1 NULL, -4 no total; no
  // terminator after a negative one).
  void show(std::int64_t k, std::int64_t indicator) const noexcept {
    if (nullFlags != nullptr) nullFlags[k] = indicator == -1 ? 1 : 0;
    if (lengths != nullptr) lengths[k] = indicator < size ? indicator : size;
    if (text != nullptr && std::uint64_t(indicator) < std::uint64_t(size)) text[k * size + indicator] = '\0';
  }
};

}  // namespace VELQOR
